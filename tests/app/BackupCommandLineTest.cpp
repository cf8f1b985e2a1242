// "SolvaneDBMaint --backup [--verify]" against the real server: the program
// itself, run as a scheduler runs it (no display), in a tool folder of its
// own. Its exit code says what happened, its log holds the backup box's
// lines, and the history gets one record per run.
#include "testsupport/CommandTest.h"

#include <spawn.h>
#include <sys/wait.h>

#include "app/BackupCommandLine.h"
#include "app/BackupHistory.h"
#include "platform/Host.h"

namespace cmdtest {
namespace {

#ifdef TOOL_EXE
class BackupCommandLineTest : public CommandsTest {
protected:
    // Runs the tool's copy in the tool folder without a display; its exit
    // code (-1 when it did not end normally).
    int Run(const std::vector<std::string>& args) {
        const std::string program = Tool + "SolvaneDBMaint";
        if (!fs::exists(program)) {
            fs::copy_file(TOOL_EXE, program);
        }
        std::vector<std::string> text{program};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : text) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
                env.push_back(entry);
            }
        }
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            return -1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<app::TBackupRecord> History() {
        std::vector<app::TBackupRecord> records;
        std::string why;
        EXPECT_TRUE(app::ReadBackupHistory(Tool + app::BackupHistoryFile, records, why)) << why;
        return records;
    }
};

TEST_F(BackupCommandLineTest, ExitCodesLogAndHistoryOfEachRun) {
    SLV_REQUIRE_SERVER();
    Database = FreshDatabase(Database);

    // A verified backup: exit 0, the file, the box's lines in the log; the
    // work file a killed run left is cleared first, as the window does.
    WriteIni("127.0.0.1", Database, BackupFolder + "/");
    const std::string leftOver = BackupFolder + "/SLV_Backup_240101_0000.fbk." +
                                 platform::ThisComputerName() + "-999999-1.part";
    WriteFile(leftOver, "x");
    ASSERT_EQ(Run({"--backup", "--verify"}), app::BackupExitDone)
        << ReadFile(Tool + app::BackupLogFile);
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(BackupFolder)) {
        backups.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(backups.size(), 1u) << backups[0];
    EXPECT_EQ(backups[0].rfind("SLV_Backup_", 0), 0u);
    const std::string log = ReadFile(Tool + app::BackupLogFile);
    for (const char* line : {"====== 백업 시작 ======\n", "====== 백업 완료 ======\n",
                             "====== 백업 검증 완료 ======\n", "끝 (종료 코드 0) ======\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    std::vector<app::TBackupRecord> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Origin, app::TBackupOrigin::CommandLine);
    EXPECT_EQ(history[0].Outcome, app::TBackupOutcome::Verified) << history[0].Why;
    EXPECT_EQ(history[0].File, BackupFolder + "/" + backups[0]);
    // The suite's settings file is left as the window would leave it.
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBPathDB"), Database);

    // The server is not there: no backup, exit 4, recorded as failed.
    WriteIni("127.0.0.1/1", Database, BackupFolder + "/");
    EXPECT_EQ(Run({"--backup"}), app::BackupExitFailed);
    // The backup folder is missing: refused before the server is asked.
    WriteIni("127.0.0.1", Database, Root + "/gone/");
    EXPECT_EQ(Run({"--backup"}), app::BackupExitNotStarted);
    EXPECT_EQ(fs::directory_iterator(BackupFolder)->path().filename(), backups[0]);
    history = History();
    ASSERT_EQ(history.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(history[i].Outcome, app::TBackupOutcome::Failed);
        EXPECT_EQ(history[i].Origin, app::TBackupOrigin::CommandLine);
        EXPECT_FALSE(history[i].Why.empty());
    }
    EXPECT_NE(history[1].Why.find("127.0.0.1"), std::string::npos) << history[1].Why;
    EXPECT_EQ(history[2].Why, "백업할 폴더를 먼저 정하세요");
    // The window then warns that the last scheduled run failed.
    EXPECT_TRUE(app::BackupStatus(history, history[2].Ended).Warn);

    // A wrong command line does nothing.
    EXPECT_EQ(Run({"--backup", "--now"}), app::BackupExitUsage);
    EXPECT_EQ(History().size(), 3u);
}
#endif

} // namespace
} // namespace cmdtest
