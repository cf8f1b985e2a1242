// Make-server of the Windows window ended by TerminateProcess at a step,
// then the tool started again: the next start puts the database back byte
// for byte, Environment.ini as it was, and starts the suite's programs. And
// one copy per folder: a second start while the first runs ends at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "WinTestUtil.h"
#include "app/MainForm.h"
#include "app/MakeServerJournal.h"
#include "app/ProcessOps.h"
#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "app/SingleCopy.h"
#include "platform/Files.h"
#include "platform/win32/Text.h"
#include "win32gui/Win32Views.h"

namespace {

using wintest::WinPath;

// The gtest filter that makes a copy of this program run only the child test below; StartChild
// pairs it with --gtest_also_run_disabled_tests, so ordinary runs skip that test.
constexpr const char* ChildFilter = "WindowsCrashChild.DISABLED_Run";
// The exit code TerminateProcess gives the killed child, and the one a
// second copy ends with.
constexpr int KilledCode = 9;
constexpr int SecondCopyCode = 75;

// The environment in UTF-16, as Korean paths need it.
std::string Env(const char* name) {
    const std::wstring wide = platform::win32::Widen(name);
    // A first call with no buffer returns the length needed, terminating null included; 0 means
    // the variable is unset or empty, and both give an empty string.
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    // The second call returns the characters copied without the null, so resize drops it: "ab"
    // gives size 3, then a length of 2.
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), size));
    return platform::win32::Narrow(value);
}

// An empty value passes null, which removes the variable instead of setting it empty; StartChild
// relies on this, so SLV_CRASH_HOLD is absent when no hold is given.
void SetEnv(const char* name, const std::string& value) {
    SetEnvironmentVariableW(platform::win32::Widen(name).c_str(),
                            value.empty() ? nullptr : platform::win32::Widen(value).c_str());
}

std::string DataRoot() {
    const std::string root = Env("SLV_TEST_DATA");
    return (root.empty() ? std::string("/var/tmp/slv-test") : root) + "/" E2E_FOLDER;
}

// Chooses an entry of the window's backup list as the user would.
bool Choose(app::TmainForm& form, const std::string& name) {
    const auto& items = form.fbBackup->Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == name) {
            // Selects the entry by index, as a click would; a name not found exactly gives false,
            // which the child asserts.
            form.fbBackup->UserSelected(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

// The tool started by a user: it claims its folder (or ends as a second
// copy), runs make-server with "예" to every question, and is ended by
// TerminateProcess once its record reaches SLV_CRASH_STEP.
TEST(WindowsCrashChild, DISABLED_Run) {
    app::SetToolFolderOverride(Env("SLV_CRASH_TOOL"));
    // Another means a running copy holds the claim on the same tool folder: this copy prints
    // "already running" and ends with SecondCopyCode without doing any work.
    if (app::ClaimToolFolder() == platform::TFolderClaim::TState::Another) {
        std::printf("already running\n");
        std::fflush(stdout);
        ExitProcess(SecondCopyCode);
    }
    // Every box is written to standard output, which StartChild sends to the child's log, so a
    // failed run shows its boxes.
    app::SetMessageBoxPresenter([](const std::string& text, const std::string& caption, int flags) {
        std::printf("[box] %s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stdout);
        return flags == app::MB_YESNO_QUESTION ? IDYES : IDOK;
    });
    const std::string step = Env("SLV_CRASH_STEP");
    // Called as the journal records each step; when the step's name equals SLV_CRASH_STEP the
    // process ends itself at once with KilledCode, leaving the journal on disk.
    app::SetJournalObserver([step](app::TMakeServerStep reached) {
        if (step == app::StepName(reached)) {
            TerminateProcess(GetCurrentProcess(), KilledCode);
        }
    });
    // A second copy started now finds this one running.
    std::printf("claimed\n");
    // Flushed at once, because the parent polls the log file for "claimed" while this copy still
    // runs.
    std::fflush(stdout);
    // With a hold, this copy only keeps its claim for that many milliseconds and exits with 0,
    // without opening the window.
    if (!Env("SLV_CRASH_HOLD").empty()) {
        Sleep(static_cast<DWORD>(std::atoi(Env("SLV_CRASH_HOLD").c_str())));
        ExitProcess(0);
    }
    win32gui::TWin32Host host;
    rtl::TComponent owner(nullptr);
    auto* form = new app::TmainForm(&owner, host.Host());
    form->txtDBFN->SetText(Env("SLV_CRASH_DATABASE"));
    form->txtBackupPath->SetText(Env("SLV_CRASH_FOLDER"));
    // The folder goes into both the box and the list, so that the list holds the backup that
    // Choose looks for.
    form->fbBackup->ApplyFilePath(Env("SLV_CRASH_FOLDER"));
    ASSERT_TRUE(Choose(*form, Env("SLV_CRASH_BACKUP")));
    // Make-server runs inside this call; "command ended" is printed only when no step matched
    // SLV_CRASH_STEP.
    form->btnChangeServer->Click();
    std::printf("command ended\n");
    std::fflush(stdout);
}

class CrashRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Data = WinPath(DataRoot()) + "\\한글 자료\\";
        Folder = Data + "백업4\\";
        // Each test gets its own tool folder, holding the copied programs, Environment.ini, the
        // journal and the children's logs.
        Tool = wintest::MakeScratchFolder("crash-tool") + "\\";
        if (!platform::FileExists(Data + "원본.fdb")) {
            if (Env("SLV_REQUIRE_SERVER") == "1") {
                FAIL() << "end_to_end.sh prepare has not made " << Data << "원본.fdb";
            }
            GTEST_SKIP() << "no prepared database (run through ctest)";
        }
        for (const char* program : {"Solvane.exe", "SLVServer.exe"}) {
            ASSERT_TRUE(wintest::CopyFileTo(WinPath(STANDIN_DIR "/") + program, Tool + program));
        }
        // Claims, settings and the journal all go under Tool until TearDown sets the override back
        // to "".
        app::SetToolFolderOverride(Tool);
        app::SetMessageBoxPresenter(
            [this](const std::string& text, const std::string& caption, int flags) {
                Boxes.push_back(caption + ": " + text);
                return flags == app::MB_YESNO_QUESTION ? IDYES : IDOK;
            });
    }
    void TearDown() override {
        app::ReleaseToolFolderClaim();
        app::TerminateProgram("Solvane.exe");
        app::TerminateProgram("SLVServer.exe");
        app::SetMessageBoxPresenter(nullptr);
        app::SetToolFolderOverride("");
        // The current directory moves off Tool first, since Windows will not remove a folder that
        // is the current directory.
        SetCurrentDirectoryW(L"C:\\");
        wintest::RemoveTree(Tool);
    }

    // A backup of the original through the window's own command.
    std::string MakeBackup() {
        rtl::TComponent owner(nullptr);
        auto* form = new app::TmainForm(&owner, Host.Host());
        form->txtDBFN->SetText(Data + "원본.fdb");
        form->txtBackupPath->SetText(Folder);
        form->fbBackup->ApplyFilePath(Folder);
        form->btnBackupDB->Click();
        // Any box at all means the backup did not work.
        EXPECT_TRUE(Boxes.empty()) << (Boxes.empty() ? "" : Boxes[0]);
        for (const std::string& name : form->fbBackup->Items()) {
            // rfind from position 0 matches only names that begin with the prefix.
            if (name.rfind("SLV_Backup_", 0) == 0) {
                return name;
            }
        }
        ADD_FAILURE() << "no backup in " << Folder;
        return {};
    }

    std::unique_ptr<wintest::TChild> StartChild(const std::string& step,
                                                const std::string& hold = {}) {
        // The child inherits this process's environment, so these variables are how the settings
        // reach it.
        SetEnv("SLV_CRASH_TOOL", Tool);
        SetEnv("SLV_CRASH_DATABASE", Database);
        SetEnv("SLV_CRASH_FOLDER", Folder);
        SetEnv("SLV_CRASH_BACKUP", BackupName);
        SetEnv("SLV_CRASH_STEP", step);
        SetEnv("SLV_CRASH_HOLD", hold);
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        return std::make_unique<wintest::TChild>(
            self,
            std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                     std::string("--gtest_filter=") + ChildFilter},
            Tool + "child-" + step + ".log");
    }

    std::string Data, Folder, Tool, Database, BackupName;
    win32gui::TWin32Host Host;
    std::vector<std::string> Boxes;
};

TEST_F(CrashRecoveryTest, TerminatedAtAStepTheNextStartPutsTheDatabaseBack) {
    BackupName = MakeBackup();
    ASSERT_FALSE(BackupName.empty());
    // Each step works on its own copy of the original, so a failure at one step leaves the other's
    // files alone.
    for (const std::string step : {"restoring", "restored"}) {
        SCOPED_TRACE(step);
        Database = Data + "크래시-" + step + ".fdb";
        const std::string aside = Data + "크래시-" + step + "~.fdb";
        ASSERT_TRUE(wintest::CopyFileTo(Data + "원본.fdb", Database));
        const std::string before = wintest::ReadBytes(Database);
        // The settings as the backup wrote them, to be compared after the recovery.
        const std::string settings = wintest::ReadBytes(Tool + "Environment.ini");
        ASSERT_FALSE(settings.empty()) << "the backup saved its settings";
        // The programs run, so make-server has to stop them and the recovery has to start them
        // again.
        wintest::TChild solvane(Tool + "Solvane.exe", {});
        wintest::TChild server(Tool + "SLVServer.exe", {});
        ASSERT_TRUE(wintest::WaitUntil(
            [] {
                return app::IsProgramRunning("Solvane.exe") &&
                       app::IsProgramRunning("SLVServer.exe");
            },
            10000));

        auto child = StartChild(step);
        // KilledCode proves the child ended at the step rather than finishing; otherwise its log
        // is shown.
        ASSERT_EQ(child->Wait(120000), KilledCode)
            << wintest::ReadBytes(Tool + "child-" + step + ".log");
        // The journal left on disk is what the next start recovers from.
        ASSERT_TRUE(platform::FileExists(Tool + app::MakeServerJournalFile));
        EXPECT_FALSE(app::IsProgramRunning("Solvane.exe"));

        // The next start.
        ASSERT_EQ(app::ClaimToolFolder(), platform::TFolderClaim::TState::Ours);
        Boxes.clear();
        {
            rtl::TComponent owner(nullptr);
            auto* form = new app::TmainForm(&owner, Host.Host());
            form->RecoverAtStart();
        }
        app::ReleaseToolFolderClaim();
        ASSERT_FALSE(Boxes.empty());
        for (const std::string& box : Boxes) {
            std::printf("%s\n", box.c_str());
        }
        EXPECT_EQ(Boxes.front().rfind("작업 복구: ", 0), 0u) << Boxes.front();
        EXPECT_NE(Boxes.back().find(Database), std::string::npos) << Boxes.back();

        // Compared byte for byte with the copy made before the child ran.
        EXPECT_TRUE(wintest::ReadBytes(Database) == before) << "the database changed";
        // The name with "~" is where make-server set the database aside; the recovery must leave
        // none.
        EXPECT_FALSE(platform::FileExists(aside));
        EXPECT_FALSE(platform::FileExists(Tool + app::MakeServerJournalFile));
        EXPECT_EQ(wintest::ReadBytes(Tool + "Environment.ini"), settings)
            << "the settings are as they were";
        EXPECT_TRUE(wintest::WaitUntil(
            [] {
                return app::IsProgramRunning("Solvane.exe") &&
                       app::IsProgramRunning("SLVServer.exe");
            },
            10000));
        app::TerminateProgram("Solvane.exe");
        app::TerminateProgram("SLVServer.exe");
        static_cast<void>(platform::RemoveFile(Database));
    }
}

TEST_F(CrashRecoveryTest, ASecondStartEndsWhileTheFirstRuns) {
    // A hold of 20000 ms keeps the first copy and its claim alive well past the second copy's
    // start.
    auto first = StartChild("first", "20000");
    ASSERT_TRUE(wintest::WaitUntil(
        [this] {
            return wintest::ReadBytes(Tool + "child-first.log").find("claimed") !=
                   std::string::npos;
        },
        30000));
    auto second = StartChild("second");
    EXPECT_EQ(second->Wait(60000), SecondCopyCode);
    EXPECT_TRUE(first->Running()) << "the first copy runs on";
    // Killed here so the first copy does not sit out the rest of its hold.
    first->Kill();
}

} // namespace
