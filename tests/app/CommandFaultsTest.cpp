// The fault matrix: the three commands under the faults users meet, against
// the real server. One group per fault, each checked afterwards by one
// checker (TNothingLost): the live database by content, every backup that
// was there before, the settings file byte for byte.
#include "testsupport/CommandTest.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include "testsupport/Faults.h"
#include "testsupport/Process.h"

namespace cmdtest {
namespace {

using slvtest::GrowthScript;
using slvtest::TScopedTmpfs;
using slvtest::TSilentListener;

bool IsRoot() {
    return ::geteuid() == 0;
}

#define SLV_REQUIRE_ROOT(why)                                                                      \
    do {                                                                                           \
        if (!IsRoot()) {                                                                           \
            GTEST_SKIP() << "needs root: " << why;                                                 \
        }                                                                                          \
    } while (0)

uint64_t FreeBytes(const std::string& folder) {
    struct statvfs st {};
    return ::statvfs(folder.c_str(), &st) == 0 ? uint64_t(st.f_bavail) * st.f_frsize : 0;
}

// A stand-in of the suite's programs started as another user (uid 1), which
// an ordinary user cannot end.
class TForeignProgram {
public:
    explicit TForeignProgram(const std::string& program) {
        FPid = ::fork();
        if (FPid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(1) != 0 || ::setuid(1) != 0) {
                ::_exit(90);
            }
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(91);
        }
    }
    ~TForeignProgram() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
    }
    TForeignProgram(const TForeignProgram&) = delete;
    TForeignProgram& operator=(const TForeignProgram&) = delete;
    bool Running() const {
        const char state = slvtest::ProcessState(FPid);
        return state != 0 && state != 'Z';
    }

private:
    pid_t FPid = -1;
};

// --- the commands run by an ordinary user -----------------------------------

// Run as "nobody" by the tests below: one command (SLV_FAULT_BUTTON:
// backup, restore or server) on a headless window over the tool folder
// SLV_FAULT_TOOL, with the database SLV_FAULT_DATABASE and the backup
// SLV_FAULT_BACKUP chosen. Passes when exactly one box was shown, of the
// caption SLV_FAULT_CAPTION, holding SLV_FAULT_EXPECT.
TEST(CommandAsOrdinaryUser, DISABLED_Run) {
    UseUtf8Locale();
    const char* tool = std::getenv("SLV_FAULT_TOOL");
    const char* database = std::getenv("SLV_FAULT_DATABASE");
    const char* backup = std::getenv("SLV_FAULT_BACKUP");
    const char* button = std::getenv("SLV_FAULT_BUTTON");
    const char* caption = std::getenv("SLV_FAULT_CAPTION");
    const char* expect = std::getenv("SLV_FAULT_EXPECT");
    ASSERT_TRUE(tool && database && backup && button && caption && expect);
    app::SetToolFolderOverride(tool);
    std::vector<TShownBox> boxes;
    app::SetMessageBoxPresenter(
        [&](const std::string& text, const std::string& boxCaption, int flags) {
            boxes.push_back({text, boxCaption, flags});
            return 1;
        });
    {
        app::THeadlessHost host;
        host.UseFixedNow = true;
        host.FixedNow = {2024, 6, 19, 22, 17, 5, 0};
        rtl::TComponent owner(nullptr);
        auto* form = new app::TmainForm(&owner, host.Host());
        form->txtDBFN->SetText(database);
        const std::string name = fs::path(backup).filename().string();
        const auto& items = form->fbBackup->Items();
        const auto found = std::find(items.begin(), items.end(), name);
        ASSERT_NE(found, items.end());
        form->fbBackup->UserSelected(static_cast<int>(found - items.begin()));
        // A backup folder typed into the box (one the list could not show).
        if (const char* folder = std::getenv("SLV_FAULT_BACKUP_FOLDER")) {
            form->txtBackupPath->SetText(folder);
        }
        const std::string which = button;
        (which == "backup"    ? form->btnBackupDB
         : which == "restore" ? form->btnRestoreDB
                              : form->btnChangeServer)
            ->Click();
    }
    app::SetMessageBoxPresenter(nullptr);
    for (const auto& box : boxes) {
        std::cerr << "[ box ] " << box.Caption << ": " << box.Text << "\n";
    }
    // An empty caption: the command ends without any box.
    ASSERT_EQ(boxes.size(), *caption == '\0' ? 0u : 1u);
    if (boxes.empty()) {
        return;
    }
    EXPECT_NE(boxes[0].Text.find(expect), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(boxes[0].Caption, caption);
}

class MakeServerFaultTest : public MakeServerTest {
protected:
    // A command run as "nobody" by a copy of this program; make-server
    // unless another button is named.
    int RunAsNobody(const std::string& expect, const std::string& button = "server",
                    const std::string& caption = "변경실패",
                    const std::string& backupFolderText = "") {
        ::chmod(Ini().c_str(), 0666);
        ::chmod(StandInLog.c_str(), 0666);
        std::vector<std::string> environment = {"SLV_FAULT_TOOL=" + Tool,
                                                "SLV_FAULT_DATABASE=" + Database,
                                                "SLV_FAULT_BACKUP=" + BackupFolder + "/" +
                                                    BackupName,
                                                "SLV_FAULT_BUTTON=" + button,
                                                "SLV_FAULT_CAPTION=" + caption,
                                                "SLV_FAULT_EXPECT=" + expect,
                                                "SLV_STANDIN_LOG=" + StandInLog};
        if (!backupFolderText.empty()) {
            environment.push_back("SLV_FAULT_BACKUP_FOLDER=" + backupFolderText);
        }
        return slvtest::RunTestAsNobody("CommandAsOrdinaryUser.DISABLED_Run", environment);
    }

    // The live database and the settings, ready for the command.
    void PrepareLive() {
        PlaceBackup(BackupFolder, BackupName);
        MakeLiveDatabase();
        WriteFile(Ini(), "[SYSTEM]\r\nDBSvrIP=127.0.0.1/3050\r\nDBPathDB=" + Database +
                             "\r\n[SYSSETUP]\r\nDBBackPOS=" + BackupFolder + "/\r\n");
        WriteFile(StandInLog, "");
        ::chmod(StandInLog.c_str(), 0666);
    }
};

// Fault 1 (and the misleading in-use text of fault 8): the tool, run as an
// ordinary user, cannot look into the database folder (firebird:firebird
// 0770, the usual data folder), or may see the database but not move it.
// Either way nothing is stopped, moved or restored, and the message says
// why. Before, the first case let the server overwrite the live database.
TEST_F(MakeServerFaultTest, OrdinaryUserWhoCannotInspectOrMoveTheDatabaseChangesNothing) {
    SLV_REQUIRE_SERVER();
    SLV_REQUIRE_ROOT("runs the tool as another user");
    struct TCase {
        const char* Name;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
        const char* Expect;
    };
    const passwd* firebird = ::getpwnam("firebird");
    ASSERT_NE(firebird, nullptr);
    const TCase cases[] = {
        {"firebird 0770", firebird->pw_uid, firebird->pw_gid, 0770, "파일을 확인할 수 없습니다"},
        {"root 0755", 0, 0, 0755, "파일을 옮길 권한이 없습니다"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PrepareLive();
        WatchEverything();
        ASSERT_EQ(::chown(DataFolder.c_str(), c.Owner, c.Group), 0);
        ASSERT_EQ(::chmod(DataFolder.c_str(), c.Mode), 0);

        EXPECT_EQ(RunAsNobody(c.Expect), 0);

        ::chmod(DataFolder.c_str(), 0777);
        EXPECT_FALSE(fs::exists(Aside));
        ExpectDatabaseIntact();
        fs::remove(Database);
    }
}

// Fault 7: the suite's programs run as another user, whom the tool's user
// cannot end. Before, the tool asked, failed to end them, said nothing, went
// on and started second copies.
TEST_F(MakeServerFaultTest, ProgramsThatCannotBeEndedStopTheCommandBeforeAnything) {
    SLV_REQUIRE_SERVER();
    SLV_REQUIRE_ROOT("runs programs as other users");
    PrepareLive();
    std::vector<std::unique_ptr<TForeignProgram>> programs;
    for (const char* name : SuitePrograms) {
        programs.push_back(std::make_unique<TForeignProgram>(PlaceStandIn(name)));
    }
    ASSERT_TRUE(WaitFor([this] { return StartedFromTool().size() >= 2; }));
    BeforeCommand = StartedFromTool().size();
    WatchEverything();

    EXPECT_EQ(RunAsNobody("을(를) 종료할 권한이 없습니다"), 0);

    EXPECT_TRUE(programs[0]->Running() && programs[1]->Running());
    EXPECT_FALSE(fs::exists(Aside));
    ExpectDatabaseIntact(); // no second copies either
}

// The restore beside the database and the backup, by an ordinary user who
// cannot see into the server's folders (firebird:firebird 0770). The
// restore cannot use a work name there: the server creates the new file
// itself, never over an existing one, and a partial file is dropped through
// the server. A backup into a folder the tool cannot see goes straight to
// its final name (nothing here could rename a work file there).
TEST_F(MakeServerFaultTest, OrdinaryUserInFoldersOnlyTheServerSees) {
    SLV_REQUIRE_SERVER();
    SLV_REQUIRE_ROOT("runs the tool as another user");
    const passwd* firebird = ::getpwnam("firebird");
    ASSERT_NE(firebird, nullptr);
    const std::string target = DataFolder + "/SOLVANE복원.fdb";
    const std::string earlier = "an earlier complete restore";
    // A backup folder only the server may look into.
    const std::string closed = OpenFolder(Root + "/closed");
    ASSERT_EQ(::chown(closed.c_str(), firebird->pw_uid, firebird->pw_gid), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0770), 0);
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        const char* Button;
        const char* Caption;
        std::string Expect;
        std::function<void()> Check;
    };
    const size_t size = fs::file_size(Demo().Backup);
    const TCase cases[] = {
        {"restore", [] {}, "restore", "복원완료", "복원이 완료되었습니다",
         [&] { EXPECT_EQ(slvtest::DatabaseFingerprint(target), Demo().Fingerprint); }},
        {"restore over an earlier one", [&] { WriteFile(target, earlier); }, "restore",
         app::ApplicationTitle, "그 이름의 파일이 이미 있으면 DB서버는 그 파일을 덮어쓰지 않습니다",
         [&] { EXPECT_EQ(ReadFile(target), earlier) << "the earlier file is kept"; }},
        {"cut backup", [&] { PlaceCutBackup(BackupFolder, BackupName, size * 3 / 4); }, "restore",
         "에러", "복원이 완료되지 않았습니다",
         [&] { EXPECT_FALSE(fs::exists(target)) << "the partial database is dropped"; }},
        {"backup into a folder the tool cannot see", [] {}, "backup", "", "",
         [&] {
             EXPECT_TRUE(WorkFilesIn(closed).empty());
             EXPECT_TRUE(fs::exists(closed + "/SLV_Backup_240619_2217.fbk"));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PrepareLive();
        c.Arrange();
        WatchEverything();
        ASSERT_EQ(::chown(DataFolder.c_str(), firebird->pw_uid, firebird->pw_gid), 0);
        ASSERT_EQ(::chmod(DataFolder.c_str(), 0770), 0);

        const bool backup = std::string(c.Button) == "backup";
        EXPECT_EQ(RunAsNobody(c.Expect, c.Button, c.Caption, backup ? closed + "/" : ""), 0);

        ::chmod(DataFolder.c_str(), 0777);
        c.Check();
        EXPECT_TRUE(WorkFilesIn(DataFolder).empty());
        if (backup) {
            // The box's folder is stored, as by every backup.
            WriteFile(Ini(), std::regex_replace(ReadFile(Ini()), std::regex("DBBackPOS=.*\r"),
                                                "DBBackPOS=" + BackupFolder + "/\r"));
        }
        Guard.Check();
        std::error_code ignored;
        fs::remove(target, ignored);
        fs::remove(Database, ignored);
    }
}

// --- make-server refusing before anything, as root ---------------------------

// Faults 2 and 8, and the sound left-over aside file: what stands in the
// way is found before anything is stopped, and each cause has its own text.
TEST_F(MakeServerFaultTest, EachObstacleIsNamedBeforeAnythingIsStopped) {
    SLV_REQUIRE_SERVER();
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        std::string Expect;
    };
    const TCase cases[] = {
        {"aside name taken by a file", [this] { WriteFile(Aside, "an older copy"); },
         " 파일이 이미 있습니다"},
        {"aside name taken by a folder", [this] { fs::create_directory(Aside); },
         "자리에 폴더나 링크가 있어"},
        {"aside name taken by a dangling link",
         [this] { fs::create_symlink(Root + "/nowhere", Aside); }, "자리에 폴더나 링크가 있어"},
        {"settings file read-only", [this] { ::chmod(Ini().c_str(), 0444); },
         "Environment.ini 파일에 쓸 수 없습니다"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PrepareLive();
        app::TmainForm& form = Prepare();
        StartSuite();
        c.Arrange();
        WatchEverything();
        Boxes.clear();

        form.btnChangeServer->Click();

        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].Text.find(c.Expect), std::string::npos) << Boxes[0].Text;
        EXPECT_NE(Boxes[0].Text.find("아무것도 바꾸지 않았습니다."), std::string::npos)
            << Boxes[0].Text;
        EXPECT_EQ(Boxes[0].Caption, "변경실패");
        EXPECT_EQ(Boxes[0].Flags, 16);
        EXPECT_TRUE(SuiteRunning()) << "nothing is stopped";
        ExpectDatabaseIntact();

        // Ready for the next case.
        ::chmod(Ini().c_str(), 0666);
        std::error_code ignored;
        fs::remove_all(Aside, ignored);
        fs::remove(Database);
        Suite.clear();
        CloseForm();
    }
}

// The database held open: by an attachment through the server, and by a
// plain process on this computer. Nothing is moved; what was stopped stays
// stopped.
TEST_F(MakeServerFaultTest, DatabaseHeldOpenIsNotMoved) {
    SLV_REQUIRE_SERVER();
    for (const bool byServer : {true, false}) {
        SCOPED_TRACE(byServer ? "attachment" : "plain process");
        PrepareLive();
        app::TmainForm& form = Prepare();
        StartSuite();
        WatchEverything();
        std::unique_ptr<TAttachedSession> session;
        int fd = -1;
        if (byServer) {
            session = std::make_unique<TAttachedSession>(Database);
            ASSERT_TRUE(WaitFor([this] { return ServerHasInUse(Database); }));
        } else {
            fd = ::open(Database.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
        }
        Answers = {app::IDYES};
        Boxes.clear();

        form.btnChangeServer->Click();

        ASSERT_EQ(Boxes.size(), 2u);
        EXPECT_EQ(Boxes[0].Text, ConfirmText);
        EXPECT_EQ(Boxes[1].Text, Database + " 파일이 사용 중입니다\nDB파일은 옮기지 않았습니다.\n"
                                            "솔바네와 SLVServer는 멈춘 채로 있습니다.");
        EXPECT_EQ(Boxes[1].Caption, "변경실패");
        EXPECT_FALSE(fs::exists(Aside));
        EXPECT_TRUE(WaitFor([this] { return SuiteStopped(); }));
        session.reset();
        if (fd >= 0) {
            ::close(fd);
        }
        ASSERT_TRUE(WaitFor([this] { return !ServerHasInUse(Database); }));
        ExpectDatabaseIntact();
        fs::remove(Database);
        Suite.clear();
        CloseForm();
    }
}

// A failed or incomplete restore (a foreign file, a cut backup): the
// database is back at its path before the one message says so (fault 8),
// and the programs stay stopped.
TEST_F(MakeServerFaultTest, FailedRestorePutsTheDatabaseBackBeforeTheMessage) {
    SLV_REQUIRE_SERVER();
    const size_t size = fs::file_size(Demo().Backup);
    const std::vector<std::pair<std::string, size_t>> backups = {{"foreign.fbk", 0},
                                                                 {"cut.fbk", size * 3 / 4}};
    for (const auto& [name, cut] : backups) {
        SCOPED_TRACE(name);
        PrepareLive();
        if (cut == 0) {
            WriteFile(BackupFolder + "/" + name, std::string(20000, 'x'));
            ::chmod((BackupFolder + "/" + name).c_str(), 0666);
        } else {
            PlaceCutBackup(BackupFolder, name, cut);
        }
        app::TmainForm& form = Prepare(name);
        StartSuite();
        WatchEverything();
        Answers = {app::IDYES};
        Boxes.clear();
        bool backWhenShown = false;
        OnBox = [&](const TShownBox& box) {
            if (box.Caption == "변경실패") {
                backWhenShown = fs::exists(Database) && !fs::exists(Aside);
            }
        };

        form.btnChangeServer->Click();
        OnBox = nullptr;

        ASSERT_EQ(Boxes.size(), 2u);
        EXPECT_EQ(Boxes[1].Caption, "변경실패");
        EXPECT_NE(
            Boxes[1].Text.find("이전 DB파일을 원래 자리(" + Database + ")에 되돌려 놓았습니다."),
            std::string::npos)
            << Boxes[1].Text;
        EXPECT_NE(Boxes[1].Text.find("솔바네와 SLVServer는 멈춘 채로 있습니다."),
                  std::string::npos);
        EXPECT_TRUE(backWhenShown) << "the database is back before the message";
        EXPECT_FALSE(AnyLineContains(form.Memo2->Lines(), "복원 완료"));
        EXPECT_TRUE(WaitFor([this] { return SuiteStopped(); }));
        ExpectDatabaseIntact();
        fs::remove(Database);
        Suite.clear();
        CloseForm();
    }
}

// Fault 5: a command never starts inside another. Clicks given whenever
// make-server (and its restore) lets the window handle its pending
// messages do nothing.
TEST_F(MakeServerFaultTest, ClicksDuringTheCommandStartNothing) {
    SLV_REQUIRE_SERVER();
    PrepareLive();
    app::TmainForm& form = Prepare();
    int clicks = 0;
    Headless.OnProcessMessages = [&] {
        ++clicks;
        form.btnChangeServer->Click();
        form.btnBackupDB->Click();
        form.btnRestoreDB->Click();
    };

    form.btnChangeServer->Click();
    Headless.OnProcessMessages = nullptr;

    EXPECT_GE(clicks, 2);
    ASSERT_NO_FATAL_FAILURE(ExpectSuccessBox("변경완료", Database));
    EXPECT_TRUE(form.Memo1->Lines().empty()) << "no backup ran";
    EXPECT_EQ(slvtest::DatabaseFingerprint(Aside), LiveFingerprint);
    EXPECT_EQ(slvtest::DatabaseFingerprint(Database), Demo().Fingerprint);
    EXPECT_TRUE(form.btnChangeServer->Enabled());
    EXPECT_TRUE(form.btnBackupDB->Enabled());
}

// The server dies in the middle of make-server's restore. Run by
// server_killed_test.sh inside its own namespaces, where the server on
// 127.0.0.1 is a private one that may be killed (its guardian starts it
// again); never against a shared server.
TEST_F(MakeServerFaultTest, DISABLED_ServerKilledMidRestore) {
    SLV_REQUIRE_SERVER();
    ASSERT_NE(std::getenv("SLV_PRIVATE_SERVER"), nullptr) << "only on a private server";
    MakeLiveDatabase();
    // A backup big enough to take a while to restore.
    const std::string big = DataFolder + "/big.fdb";
    ASSERT_NO_FATAL_FAILURE(MakeMarkedDatabase(big));
    std::string output;
    ASSERT_EQ(slvtest::RunIsql(big, GrowthScript(300000), &output), 0) << output;
    ASSERT_EQ(slvtest::BackupDatabase(big, BackupFolder + "/" + BackupName, &output), 0) << output;
    ::chmod((BackupFolder + "/" + BackupName).c_str(), 0666);
    fs::remove(big);
    app::TmainForm& form = Prepare();
    WatchEverything();

    // Once the restore writes the new database, the server is killed.
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        if (!WaitFor(
                [&] {
                    return fs::exists(Aside) && fs::exists(Database) &&
                           fs::file_size(Database) > 1000000;
                },
                std::chrono::seconds(60))) {
            return;
        }
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string comm = ReadFile(entry.path().string() + "/comm");
            if (comm == "firebird\n") {
                killed = ::kill(std::stoi(entry.path().filename().string()), SIGKILL) == 0;
            }
        }
    });
    form.btnChangeServer->Click();
    killer.join();

    ASSERT_TRUE(killed) << "the server was not killed in time";
    const auto boxes = BoxesBesidesQuestion();
    ASSERT_EQ(boxes.size(), 1u);
    std::cout << "[ message ] " << boxes[0].Text << "\n";
    EXPECT_EQ(boxes[0].Caption, "변경실패");
    EXPECT_NE(boxes[0].Text.find("에 되돌려 놓았습니다."), std::string::npos) << boxes[0].Text;
    EXPECT_FALSE(fs::exists(Aside));
    // The server is started again; then the data is checked.
    const char* restart = std::getenv("SLV_PRIVATE_SERVER_RESTART");
    ASSERT_NE(restart, nullptr);
    ASSERT_EQ(std::system(restart), 0);
    ASSERT_TRUE(WaitFor([] { return slvtest::RunFbsvcmgr({"info_server_version"}, nullptr) == 0; },
                        std::chrono::seconds(60)));
    ExpectDatabaseIntact();
}

// --- backup and restore ----------------------------------------------------------

class BackupRestoreFaultTest : public MakeServerTest {
protected:
    void PrepareLive(const std::string& server = "127.0.0.1") {
        MakeLiveDatabase();
        WriteIni(server, Database, BackupFolder + "/");
    }
};

// Fault 3: the backup folder is nearly full. The first backup of the minute
// succeeds; the second fails for want of space, and the first is untouched.
// Before, the server replaced the good file and then failed: the folder was
// empty.
TEST_F(BackupRestoreFaultTest, FailedBackupNeverRemovesAnEarlierOne) {
    SLV_REQUIRE_SERVER();
    SLV_REQUIRE_ROOT("mounts a small file system");
    PrepareLive();
    std::string output;
    const std::string probe = Root + "/probe.fbk";
    ASSERT_EQ(slvtest::BackupDatabase(Database, probe, &output), 0) << output;
    TScopedTmpfs disk(BackupFolder, fs::file_size(probe) + 128 * 1024);
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    app::TmainForm& form = CreateForm();

    form.btnBackupDB->Click();
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    const std::string first = BackupFolder + "/SLV_Backup_240619_2217.fbk";
    ASSERT_TRUE(fs::exists(first));

    // The database grows; its next backup no longer fits beside the first.
    ASSERT_EQ(slvtest::RunIsql(Database, GrowthScript(30000), &output), 0) << output;
    WatchEverything();
    const uint64_t freeBefore = FreeBytes(BackupFolder);

    form.btnBackupDB->Click(); // the same minute

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, app::ApplicationTitle);
    std::cout << "[ server's text ] " << Boxes[0].Text << "\n";
    EXPECT_FALSE(AnyLineContains(form.Memo1->Lines(), "====== 백업 완료 ======"));
    EXPECT_TRUE(WorkFilesIn(BackupFolder).empty()) << "the failed backup's file is removed";
    EXPECT_EQ(FreeBytes(BackupFolder), freeBefore);
    EXPECT_EQ(form.fbBackup->Items(), std::vector<std::string>{"SLV_Backup_240619_2217.fbk"});
    EXPECT_EQ(Guard.BackupCount(), 1u);
    Guard.Check();
}

// Fault 4: a restore beside the database on a full disk leaves no partial
// database under the final name, keeps an earlier complete one, and gives
// the space back. Before, a partial file replaced the complete one and kept
// the disk full.
TEST_F(BackupRestoreFaultTest, FailedRestoreLeavesNoPartialAndKeepsTheEarlierOne) {
    SLV_REQUIRE_SERVER();
    SLV_REQUIRE_ROOT("mounts a small file system");
    PlaceBackup(BackupFolder, BackupName);
    const uint64_t databaseSize = fs::file_size(Demo().Database);
    TScopedTmpfs disk(DataFolder, databaseSize * 2 + databaseSize / 3);
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    PrepareLive();
    const std::string earlier = DataFolder + "/SOLVANE복원.fdb";
    CopyForServer(Database, earlier);
    const std::string earlierBytes = ReadFile(earlier);
    app::TmainForm& form = CreateForm();
    Choose(BackupName);
    WatchEverything();
    const uint64_t freeBefore = FreeBytes(DataFolder);

    form.btnRestoreDB->Click();

    ASSERT_EQ(Boxes.size(), 1u);
    std::cout << "[ message ] " << Boxes[0].Text << "\n";
    EXPECT_FALSE(AnyLineContains(form.Memo2->Lines(), "====== 복원 완료 ======"));
    EXPECT_TRUE(ReadFile(earlier) == earlierBytes) << "the earlier complete restore is kept";
    EXPECT_TRUE(WorkFilesIn(DataFolder).empty()) << "no partial database is left";
    EXPECT_EQ(FreeBytes(DataFolder), freeBefore);
    Guard.Check();
}

// Fault 6: a server that takes the connection and never answers. The
// window shows at once that it is connecting (busy pointer, repaint, a
// line saying so), and the error comes within 20 seconds (before: about
// three minutes).
TEST_F(BackupRestoreFaultTest, ServerThatNeverAnswersGivesAnErrorSoon) {
    SLV_REQUIRE_SERVER();
    TSilentListener silent;
    ASSERT_GT(silent.Port(), 0);
    const std::string server = "127.0.0.1/" + std::to_string(silent.Port());
    PlaceBackup(BackupFolder, BackupName);
    PrepareLive(server);
    WatchEverything();
    app::TmainForm& form = CreateForm();
    Choose(BackupName);
    auto& window = dynamic_cast<app::THeadlessForm&>(form.Form());

    for (app::IButton* button : {form.btnBackupDB.get(), form.btnRestoreDB.get()}) {
        SCOPED_TRACE(button->Name());
        Boxes.clear();
        Headless.CursorHistory.clear();
        const int repaints = window.RepaintCount();
        bool signShown = false;
        OnBox = [&](const TShownBox&) {
            const auto& memo = button == form.btnBackupDB.get() ? form.Memo1 : form.Memo2;
            signShown = AnyLineContains(memo->Lines(), "서버에 연결하는 중입니다: " + server);
        };
        const auto start = std::chrono::steady_clock::now();

        button->Click();

        const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count() /
                             1000.0;
        OnBox = nullptr;
        std::cout << "[ no answer ] " << button->Name() << " gave its error after " << seconds
                  << " s\n";
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Caption, app::ApplicationTitle);
        EXPECT_LT(seconds, 20.0);
        EXPECT_TRUE(signShown);
        EXPECT_GT(window.RepaintCount(), repaints);
        ASSERT_FALSE(Headless.CursorHistory.empty());
        EXPECT_EQ(Headless.CursorHistory.front(), app::TCursor::HourGlass);
        EXPECT_EQ(Headless.Cursor(), app::TCursor::Default);
        EXPECT_TRUE(button->Enabled());
    }
    Guard.Check();
}

// Where the server is this computer, a backup folder it cannot use is named
// before the server is asked: missing, or closed to the server's user.
TEST_F(BackupRestoreFaultTest, LocalBackupFolderProblemsAreNamed) {
    SLV_REQUIRE_SERVER();
    SLV_REQUIRE_ROOT("changes a folder's owner");
    PrepareLive();
    app::TmainForm& form = CreateForm();
    const std::string closed = OpenFolder(Root + "/closed");
    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0); // root's, closed to the server

    const std::pair<std::string, std::string> cases[] = {
        {Root + "/missing/", " 폴더가 없습니다. 백업위치를 확인하세요"},
        {closed + "/", " 폴더에 백업파일을 쓸 수 없습니다"},
    };
    for (const auto& [folder, expect] : cases) {
        SCOPED_TRACE(folder);
        form.txtBackupPath->SetText(folder);
        Boxes.clear();

        form.btnBackupDB->Click();

        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].Text.find(folder + expect), std::string::npos) << Boxes[0].Text;
        EXPECT_EQ(Boxes[0].Caption, "에러");
        EXPECT_TRUE(fs::is_empty(closed));
    }
}

// Fault 9: a database name without a four-character extension is cut by
// characters: the restore goes to a valid name beside it.
TEST_F(BackupRestoreFaultTest, KoreanNameWithoutExtensionIsCutByCharacters) {
    SLV_REQUIRE_SERVER();
    PlaceBackup(BackupFolder, BackupName);
    Database = DataFolder + "/가나";
    PrepareLive();
    app::TmainForm& form = CreateForm();
    Choose(BackupName);

    form.btnRestoreDB->Click();

    const std::string target = DataFolder + "/복원.fdb";
    ASSERT_NO_FATAL_FAILURE(ExpectSuccessBox("복원완료", target));
    EXPECT_EQ(form.Memo2->Lines().back(), "복원된 파일이름: " + target);
    EXPECT_EQ(slvtest::DatabaseFingerprint(target), Demo().Fingerprint);
}

} // namespace
} // namespace cmdtest
