// Make-server killed at each of its steps, then the tool started again.
//
// The window's logic runs in a child process that is killed (SIGKILL) when
// its record reaches a step, or while the server restores; then a new
// window starts in this process, its recovery runs with the default choice
// (or the other one, where the row says so), and one checker proves that
// nothing was lost: the original database byte for byte (and by content),
// Environment.ini byte for byte, the suite's programs running again, every
// backup as it was, and no file left that the user did not make.
#include "testsupport/CommandTest.h"

#include <csignal>
#include <thread>

#include "app/MakeServerJournal.h"
#include "app/ProcessOps.h"
#include "app/SingleCopy.h"
#include "testsupport/Faults.h"
#include "platform/Host.h"

namespace cmdtest {
namespace {

constexpr const char* ChildFilter = "MakeServerCrashChild.DISABLED_Run";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// The child: the tool as a user starts it (it claims its folder, or ends
// when another copy holds it), make-server clicked with "예" to every
// question, the process killed as the row says:
//   SLV_CRASH_STEP  the step whose record ends the process ("" for none)
//   SLV_CRASH_WHEN  "at" (as soon as the record is on the disk) or
//                   "restoring" (once the server has the new database open)
// Every box it shows goes to its output.
TEST(MakeServerCrashChild, DISABLED_Run) {
    UseUtf8Locale();
    app::SetToolFolderOverride(Env("SLV_CRASH_TOOL"));
    if (app::ClaimToolFolder() == platform::TFolderClaim::TState::Another) {
        std::printf("already running\n");
        std::fflush(stdout);
        std::_Exit(75);
    }
    app::SetMessageBoxPresenter([](const std::string& text, const std::string& caption, int) {
        std::printf("[box] %s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stdout);
        return app::IDYES;
    });
    const std::string step = Env("SLV_CRASH_STEP");
    const std::string when = Env("SLV_CRASH_WHEN");
    const std::string database = Env("SLV_CRASH_DATABASE");
    app::SetJournalObserver([step, when, database](app::TMakeServerStep reached) {
        if (step != app::StepName(reached)) {
            return;
        }
        if (when != "restoring") {
            ::kill(::getpid(), SIGKILL);
        }
        std::thread([database] {
            for (;;) {
                if (app::AskServerDatabaseInUse(app::LocalServer, database) ==
                    app::TServerAnswer::InUse) {
                    ::kill(::getpid(), SIGKILL);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }).detach();
    });
    app::THeadlessHost headless;
    rtl::TComponent owner(nullptr);
    auto* form = new app::TmainForm(&owner, headless.Host());
    form->txtDBFN->SetText(database);
    const auto& items = form->fbBackup->Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == Env("SLV_CRASH_BACKUP")) {
            form->fbBackup->UserSelected(static_cast<int>(i));
        }
    }
    form->btnChangeServer->Click();
    std::printf("command ended\n");
    std::fflush(stdout);
}

// What the next start ends with.
enum class TOutcome {
    Original, // the original database at its path, the settings as before
    Restored, // the backup's data at the path, the original aside, the settings new
};

struct TCrashRow {
    const char* Step;
    const char* When;
    bool AnswerYes; // the answer to recovery's question (Yes is the default)
    TOutcome Outcome;
    const char* Fault; // what the row proves
};

class MakeServerCrashTest : public MakeServerTest {
protected:
    void TearDown() override {
        app::SetJournalObserver(nullptr);
        app::ReleaseToolFolderClaim();
        MakeServerTest::TearDown();
    }

    void WriteSettings() {
        WriteFile(Ini(), "[SYSTEM]\r\nDBSvrIP=127.0.0.1/3050\r\nDBPathDB=" + Database +
                             "\r\n[SYSSETUP]\r\nDBBackPOS=" + BackupFolder + "/\r\n");
    }

    std::string Journal() const { return Tool + app::MakeServerJournalFile; }

    // Runs the child until it ends; its signal, or -exit code.
    std::unique_ptr<slvtest::Child> StartChild(const std::string& step, const std::string& when,
                                               const std::string& backup) {
        return std::make_unique<slvtest::Child>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     std::string("--gtest_filter=") + ChildFilter},
            std::vector<std::string>{"SLV_CRASH_TOOL=" + Tool, "SLV_CRASH_DATABASE=" + Database,
                                     "SLV_CRASH_BACKUP=" + backup, "SLV_CRASH_STEP=" + step,
                                     "SLV_CRASH_WHEN=" + when});
    }

    // The next start: a new window over the same folder, its recovery
    // answered with `yes`.
    void StartAgain(bool yes) {
        ASSERT_EQ(app::ClaimToolFolder(), platform::TFolderClaim::TState::Ours);
        Headless.RealSleep = true;
        Boxes.clear();
        OnBox = [this, yes](const TShownBox& box) {
            if (box.Flags == app::MB_YESNO_QUESTION) {
                Answers.push_back(yes ? app::IDYES : app::IDNO);
            }
        };
        app::TmainForm& form = CreateForm();
        form.RecoverAtStart();
        OnBox = nullptr;
    }

    // Names in a folder.
    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The one checker.
    void ExpectNothingLost(TOutcome outcome, const std::string& originalBytes,
                           const std::string& settingsBefore) {
        EXPECT_FALSE(fs::exists(Journal())) << "the record is gone once things are put right";
        if (outcome == TOutcome::Original) {
            // Byte for byte first: a look through the server would touch it.
            EXPECT_TRUE(ReadFile(Database) == originalBytes) << "the database changed";
            EXPECT_EQ(Names(DataFolder), std::set<std::string>{"SOLVANE.FDB"});
            EXPECT_EQ(IniText(), settingsBefore) << "the settings changed";
            Guard.Check();
        } else {
            EXPECT_TRUE(ReadFile(Aside) == originalBytes) << "the original database changed";
            EXPECT_EQ(Names(DataFolder), (std::set<std::string>{"SOLVANE.FDB", "SOLVANE~.fdb"}));
            EXPECT_EQ(slvtest::DatabaseFingerprint(Database), Demo().Fingerprint);
            EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBSvrIP"), "127.0.0.1");
            EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBPathDB"), Database);
        }
        // The suite's programs run again, one copy each, from the tool's
        // folder; nothing else is left in it.
        EXPECT_TRUE(WaitFor([] {
            return app::RunningProgramIds("Solvane.exe").size() == 1 &&
                   app::RunningProgramIds("SLVServer.exe").size() == 1;
        })) << "the suite's programs run again";
        EXPECT_EQ(Names(Tool), (std::set<std::string>{"Environment.ini", "SLVServer.exe",
                                                      "Solvane.exe", "SolvaneDBMaint.lock"}));
        EXPECT_TRUE(WorkFilesIn(BackupFolder).empty());
        EXPECT_TRUE(WorkFilesIn(DataFolder).empty());
    }

    // Kills the command as the row says, starts the tool again and checks.
    void RunRow(const TCrashRow& row, const std::string& backup) {
        WriteSettings();
        StartSuite();
        WatchEverything();
        const std::string originalBytes = ReadFile(Database);
        const std::string settingsBefore = IniText();

        auto child = StartChild(row.Step, row.When, backup);
        int exitCode = 0;
        ASSERT_TRUE(child->Wait(std::chrono::seconds(120), &exitCode)) << child->Output();
        ASSERT_EQ(child->Signal(), SIGKILL) << "the command was not killed:\n" << child->Output();
        ASSERT_TRUE(fs::exists(Journal())) << "a killed command leaves its record";

        ASSERT_NO_FATAL_FAILURE(StartAgain(row.AnswerYes));

        // Before anything else the window says what was interrupted, naming
        // the files by their full paths, and ends with one message.
        ASSERT_FALSE(Boxes.empty());
        EXPECT_EQ(Boxes.front().Caption, "작업 복구");
        const std::string& last = Boxes.back().Text;
        EXPECT_NE(last.find(Database), std::string::npos) << last;
        if (std::string(row.Step) != "finished") {
            EXPECT_NE(Boxes.front().Text.find(Aside), std::string::npos) << Boxes.front().Text;
        }
        for (const auto& box : Boxes) {
            std::cout << "[box] " << box.Caption << ": " << box.Text << "\n";
        }
        ExpectNothingLost(row.Outcome, originalBytes, settingsBefore);
    }
};

const TCrashRow CrashRows[] = {
    {"stopping-programs", "at", true, TOutcome::Original, "killed before the programs stopped"},
    {"moving-aside", "at", true, TOutcome::Original,
     "programs stopped, nothing moved: they are started again"},
    {"restoring", "at", true, TOutcome::Original,
     "moved aside, the restore not begun: the path was empty, the only copy aside"},
    {"restoring", "restoring", true, TOutcome::Original,
     "killed while the server restores; it finishes on its own"},
    {"restored", "at", true, TOutcome::Original, "restored, settings not written: go back"},
    {"restored", "at", false, TOutcome::Restored,
     "restored, settings not written: keep the restored database"},
    {"starting-programs", "at", true, TOutcome::Restored, "settings written, programs not started"},
    {"finished", "at", true, TOutcome::Restored, "everything done, the message not seen"},
};

class MakeServerKilledTest : public MakeServerCrashTest,
                             public ::testing::WithParamInterface<TCrashRow> {};

TEST_P(MakeServerKilledTest, TheNextStartLosesNothing) {
    SLV_REQUIRE_SERVER();
    const TCrashRow& row = GetParam();
    SCOPED_TRACE(std::string(row.Step) + "/" + row.When + ": " + row.Fault);
    // The restore must last long enough to be killed in its middle.
    const TDemo& demo = std::string(row.When) == "restoring" ? ManyTablesDemo() : Demo();
    CopyForServer(demo.Backup, BackupFolder + "/" + BackupName);
    ASSERT_NO_FATAL_FAILURE(MakeMarkedDatabase(Database, demo.Database));
    RunRow(row, BackupName);
}

INSTANTIATE_TEST_SUITE_P(Steps, MakeServerKilledTest, ::testing::ValuesIn(CrashRows));

// Fault 3: killed while the server restores onto a nearly full disk. The
// server's own restore then fails and leaves a half-made database, shut
// down, at the path. The next start waits until the server is done with it,
// removes it and puts the database back.
TEST_F(MakeServerCrashTest, KilledDuringARestoreOnANearlyFullDisk) {
    SLV_REQUIRE_SERVER();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: mounts a small file system";
    }
    // A backup that restores into far more than the disk has left.
    const std::string big = OpenFolder(Root + "/big") + "/big.fdb";
    ASSERT_NO_FATAL_FAILURE(MakeMarkedDatabase(big));
    std::string output;
    ASSERT_EQ(slvtest::RunIsql(big, slvtest::GrowthScript(200000), &output), 0) << output;
    ASSERT_EQ(slvtest::BackupDatabase(big, BackupFolder + "/" + BackupName, &output), 0) << output;
    ::chmod((BackupFolder + "/" + BackupName).c_str(), 0666);
    const uint64_t bigSize = fs::file_size(big);
    fs::remove(big);

    const uint64_t liveSize = fs::file_size(Demo().Database);
    slvtest::TScopedTmpfs disk(DataFolder, liveSize + bigSize / 3);
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    ASSERT_NO_FATAL_FAILURE(MakeMarkedDatabase(Database));

    RunRow({"restoring", "restoring", true, TOutcome::Original, "disk full"}, BackupName);
}

// Fault 6: the tool started twice from the same folder, make-server
// answered in both at once. The second start ends at once; the first one's
// command runs as it would alone.
TEST_F(MakeServerCrashTest, TwoCopiesAtOnce) {
    SLV_REQUIRE_SERVER();
    PlaceBackup(BackupFolder, BackupName);
    MakeLiveDatabase();
    WriteSettings();
    StartSuite();
    const std::string originalBytes = ReadFile(Database);

    auto first = StartChild("", "", BackupName);
    auto second = StartChild("", "", BackupName);
    int firstCode = -1;
    int secondCode = -1;
    ASSERT_TRUE(first->Wait(std::chrono::seconds(120), &firstCode)) << first->Output();
    ASSERT_TRUE(second->Wait(std::chrono::seconds(120), &secondCode)) << second->Output();
    // One of them ran the command to its success; the other said that the
    // tool runs already and did nothing.
    EXPECT_EQ(std::min(firstCode, secondCode), 0);
    EXPECT_EQ(std::max(firstCode, secondCode), 75);
    const std::string& ran = firstCode == 0 ? first->Output() : second->Output();
    EXPECT_NE(ran.find("[box] 변경완료: 이 PC를 서버로 만들었습니다."), std::string::npos) << ran;
    EXPECT_NE((firstCode == 75 ? first : second)->Output().find("already running"),
              std::string::npos);

    EXPECT_TRUE(ReadFile(Aside) == originalBytes);
    EXPECT_EQ(slvtest::DatabaseFingerprint(Database), Demo().Fingerprint);
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_TRUE(WaitFor([] {
        return app::RunningProgramIds("Solvane.exe").size() == 1 &&
               app::RunningProgramIds("SLVServer.exe").size() == 1;
    }));
}

// A copy that does not hold the folder's claim (it could not be taken)
// never touches a make-server that another running copy has in hand: the
// record names a process that runs.
TEST_F(MakeServerCrashTest, ARunningCopysRecordIsLeftAlone) {
    SLV_REQUIRE_SERVER();
    PlaceBackup(BackupFolder, BackupName);
    MakeLiveDatabase();
    app::TmainForm& form = Prepare();
    StartSuite();
    WatchEverything();
    app::TMakeServerRecord record;
    record.Step = app::TMakeServerStep::Restoring;
    record.Process = static_cast<std::uint32_t>(Suite[0]->Pid());
    record.Computer = platform::ThisComputerName();
    record.ToolFolder = Tool;
    record.Database = Database;
    record.Aside = Aside;
    const std::string text = app::FormatMakeServerRecord(record);
    WriteFile(Journal(), text);

    form.btnChangeServer->Click();
    form.btnBackupDB->Click();

    ASSERT_EQ(Boxes.size(), 2u);
    for (const auto& box : Boxes) {
        EXPECT_NE(box.Text.find("다른 창(프로세스 " + std::to_string(Suite[0]->Pid())),
                  std::string::npos)
            << box.Text;
        EXPECT_NE(box.Text.find("아무것도 바꾸지 않았습니다."), std::string::npos) << box.Text;
    }
    EXPECT_EQ(ReadFile(Journal()), text);
    EXPECT_TRUE(SuiteRunning());
    ExpectDatabaseIntact();
}

// Fault 7: this computer's server takes the connection and never answers.
// Run by private_network_test.sh in a network of its own, where 127.0.0.1
// is a silent listener: make-server names the cause within about ten
// seconds, before anything is stopped or moved.
TEST_F(MakeServerCrashTest, DISABLED_UnansweredServerStopsNothing) {
    ASSERT_NE(std::getenv("SLV_PRIVATE_NETWORK"), nullptr) << "only in a network of its own";
    slvtest::TSilentListener silent(3050);
    ASSERT_EQ(silent.Port(), 3050);
    // No server to make a database or a backup with: any files stand for
    // them.
    WriteFile(Database, std::string(1 << 16, 'D'));
    WriteFile(BackupFolder + "/" + BackupName, "not restored");
    app::TmainForm& form = Prepare();
    StartSuite();
    const std::string before = ReadFile(Database);
    const std::string settings = IniText();

    const auto started = std::chrono::steady_clock::now();
    form.btnChangeServer->Click();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();

    std::cout << "[ timing ] the refusal came after " << seconds << " s\n";
    const auto boxes = BoxesBesidesQuestion();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "변경실패");
    EXPECT_NE(boxes[0].Text.find("DB서버(127.0.0.1)에 연결할 수 없습니다"), std::string::npos)
        << boxes[0].Text;
    EXPECT_NE(boxes[0].Text.find("아무것도 바꾸지 않았습니다."), std::string::npos);
    EXPECT_TRUE(SuiteRunning()) << "nothing was stopped";
    EXPECT_TRUE(ReadFile(Database) == before);
    EXPECT_FALSE(fs::exists(Aside));
    EXPECT_EQ(IniText(), settings);
    EXPECT_FALSE(fs::exists(Journal()));
}

} // namespace
} // namespace cmdtest
