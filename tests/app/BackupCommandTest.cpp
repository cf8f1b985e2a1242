// The backup command against the real server, on the headless window.
#include "testsupport/CommandTest.h"

#include "app/Commands.h"
#include "app/OutputPane.h"

namespace cmdtest {
namespace {

class BackupCommandTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        // The folder gets a trailing separator so that every expected path below is the folder
        // plus the file name, as in BackupFolder + "SLV_Backup_240619_2217.fbk".
        BackupFolder += "/";
    }

    // A window whose settings name a fresh database and the backup folder.
    app::TmainForm& Prepare(const std::string& server = "127.0.0.1") {
        // Each call starts from a fresh database file in the data folder, so no test sees what an
        // earlier one did to it. The server string goes into the settings unchanged, so a test can
        // point the form at an address where the connection fails.
        Database = FreshDatabase(DataFolder + "/SOLVANE.FDB");
        WriteIni(server, Database, BackupFolder);
        return CreateForm();
    }
};

TEST_F(BackupCommandTest, ClickBacksUpListsTheFileAndWritesTheEndLines) {
    SLV_REQUIRE_SERVER();
    app::TmainForm& form = Prepare();
    auto& bar = dynamic_cast<app::THeadlessProgressBar&>(*form.PBar);
    auto& memo = dynamic_cast<app::THeadlessMemo&>(*form.Memo1);
    // The name carries the headless clock's fixed time. The second-backup test moves the minute to
    // 18 and gets ..._2218.fbk instead.
    const std::string file = BackupFolder + "SLV_Backup_240619_2217.fbk";

    // The click runs the whole backup before it returns, so this span bounds how many repaints the
    // throttle may allow below.
    const auto started = std::chrono::steady_clock::now();
    form.btnBackupDB->Click();
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // The streamed text is only evaluated when the assertion fails, which is when a box exists, so
    // Boxes[0] is valid there.
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), 0u);
    EXPECT_EQ(form.fbBackup->Items(), std::vector<std::string>{"SLV_Backup_240619_2217.fbk"});

    const std::vector<std::string> lines = form.Memo1->Lines();
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "====== 백업 시작 ======");
    // The last eight lines are gbak's closing line, the empty final read, the done line, the
    // source line, a single space, the backup file line, an empty line and a space.
    const std::vector<std::string> end(lines.end() - 8, lines.end());
    EXPECT_NE(end[0].find("gbak:closing file, committing, and finishing"), std::string::npos)
        << end[0];
    EXPECT_EQ(end[1], "");
    EXPECT_EQ(end[2], "====== 백업 완료 ======");
    EXPECT_EQ(end[3], "백업 원본파일: " + Database);
    EXPECT_EQ(end[4], " ");
    EXPECT_EQ(end[5], "백업파일: " + file);
    EXPECT_EQ(end[6], "");
    EXPECT_EQ(end[7], " ");

    // The two lines after the start line give the server being connected to and the version it
    // reports.
    EXPECT_EQ(lines[1], "서버에 연결하는 중입니다: 127.0.0.1");
    // The server's version, as it states it to any client.
    std::string version;
    ASSERT_EQ(slvtest::RunFbsvcmgr({"info_server_version"}, &version), 0) << version;
    // Strips the version prefix from the memo line and compares what is left with the first line
    // fbsvcmgr prints. For example, a memo line of prefix plus "X" must match "Server version:
    // X\n".
    EXPECT_EQ("Server version: " + lines[2].substr(std::string("DB서버 버전: ").size()) + "\n",
              version.substr(0, version.find('\n') + 1))
        << lines[2];
    EXPECT_EQ(lines[2].rfind("DB서버 버전: ", 0), 0u) << lines[2];
    // One step per output line, the final empty read too; the box and the
    // bar painted together at a bounded rate, and once at the end.
    const int outputLines = static_cast<int>(lines.size()) - 3 - 6;
    // The bar's position stops at Max, so a long gbak output leaves it at Max rather than at the
    // line count.
    EXPECT_EQ(bar.Position(), std::min(outputLines, app::IProgressBar::Max));
    EXPECT_GE(memo.RepaintCount(), 1);
    // This allows at most one paint per whole throttle interval, plus the first paint and the
    // final one. For example, an elapsed time of 3.5 intervals counts as 3 and allows 5 paints.
    EXPECT_LE(memo.RepaintCount(), 2 + elapsed / app::TRepaintThrottle::DefaultInterval);
    EXPECT_EQ(bar.RepaintCount(), memo.RepaintCount());
    // After the run the window is back at rest. The failure test repeats these checks after a
    // failed run.
    EXPECT_FALSE(bar.Visible());
    EXPECT_TRUE(form.btnBackupDB->Enabled());
    EXPECT_FALSE(form.pFIBBackupService1->Active());
    EXPECT_EQ(Headless.Cursor(), app::TCursor::Default);

    // The click stores both the database path and the backup folder, with its separator, in
    // Environment.ini.
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBPathDB"), Database);
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSSETUP", "DBBackPOS"), BackupFolder);
    EXPECT_EQ(form.BackupPath(), BackupFolder);

    // The backup is a real one: restored, it holds the same data.
    const std::string check = DataFolder + "/check.fdb";
    std::string output;
    // Restoring into a separate file proves the backup is usable. The restored data's fingerprint
    // must match the demo's.
    ASSERT_EQ(slvtest::RestoreDatabase(file, check, &output), 0) << output;
    EXPECT_EQ(slvtest::DatabaseFingerprint(check), Demo().Fingerprint);
}

TEST_F(BackupCommandTest, SecondBackupInTheSameRunGetsItsOwnFile) {
    SLV_REQUIRE_SERVER();
    app::TmainForm& form = Prepare();
    form.btnBackupDB->Click();
    // Moving the clock one minute gives the second backup a different name, so it lists as a
    // second file instead of replacing the first.
    Headless.FixedNow.Minute = 18;
    form.btnBackupDB->Click();

    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_EQ(form.fbBackup->Items(), (std::vector<std::string>{"SLV_Backup_240619_2217.fbk",
                                                                "SLV_Backup_240619_2218.fbk"}));
    const auto lines = form.Memo1->Lines();
    EXPECT_EQ(lines.front(), "====== 백업 시작 ======");
    // Third from the end is the backup file line, the same as end[5] in the first test.
    EXPECT_EQ(lines[lines.size() - 3], "백업파일: " + BackupFolder + "SLV_Backup_240619_2218.fbk");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "====== 백업 시작 ======"), 1)
        << "the second backup clears the first one's output";
}

TEST_F(BackupCommandTest, KoreanDatabasePathAndBackupFolder) {
    SLV_REQUIRE_SERVER();
    // Folder, database and backup folder names are Korean, one with a space. They must reach the
    // server and the settings unchanged.
    const std::string folder = OpenFolder(Root + "/데이터");
    const std::string backup = OpenFolder(Root + "/백업 폴더") + "/";
    Database = FreshDatabase(folder + "/솔바네.fdb");
    WriteIni("127.0.0.1", Database, backup);
    app::TmainForm& form = CreateForm();

    form.btnBackupDB->Click();

    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_TRUE(fs::exists(backup + "SLV_Backup_240619_2217.fbk"));
    // Fifth from the end is the source-file line, end[3] in the first test.
    EXPECT_EQ(form.Memo1->Lines()[form.Memo1->Lines().size() - 5], "백업 원본파일: " + Database);
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBPathDB"), Database);
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSSETUP", "DBBackPOS"), backup);
}

TEST_F(BackupCommandTest, FolderTypedWithoutItsSeparatorStillGetsTheFileInside) {
    SLV_REQUIRE_SERVER();
    app::TmainForm& form = Prepare();
    // The typed text has leading and trailing spaces and no trailing separator. The click must
    // trim it and still place the file inside the folder, which BackupFolder names with its
    // separator.
    const std::string typed = "  " + Root + "/backup  ";
    form.txtBackupPath->SetText(typed);

    form.btnBackupDB->Click();

    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    EXPECT_TRUE(fs::exists(BackupFolder + "SLV_Backup_240619_2217.fbk"));
    // If the path were joined without a separator, the file would land next to the folder under a
    // run-together name.
    EXPECT_FALSE(fs::exists(Root + "/backupSLV_Backup_240619_2217.fbk"));
    // The setting keeps the folder as typed (trimmed).
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSSETUP", "DBBackPOS"), Root + "/backup");
    EXPECT_EQ(form.BackupPath(), Root + "/backup");
}

TEST_F(BackupCommandTest, EmptyFolderAsksForOneAndTouchesNothing) {
    // These settings name a database but no backup folder, and the field is then set to spaces
    // only, which counts as empty.
    WriteFile(Ini(), "[SYSTEM]\nDBPathDB=/nowhere/x.fdb\n");
    app::TmainForm& form = CreateForm();
    form.txtBackupPath->SetText("   ");
    // This text is compared after the click, because a refused click writes no setting.
    const std::string before = IniText();

    form.btnBackupDB->Click();

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "백업할 폴더를 먼저 정하세요");
    EXPECT_EQ(Boxes[0].Caption, "에러");
    // This is the same flags value the server error boxes below are checked for.
    EXPECT_EQ(Boxes[0].Flags, 16);
    EXPECT_EQ(IniText(), before);
    EXPECT_TRUE(form.Memo1->Lines().empty());
    EXPECT_TRUE(form.btnBackupDB->Enabled());
}

TEST_F(BackupCommandTest, ServerDownShowsTheClientLayersTextAndCompletesNothing) {
    SLV_REQUIRE_SERVER(); // for the demo database only
    app::TmainForm& form = Prepare("127.0.0.1/3099");

    form.btnBackupDB->Click();

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, app::ApplicationTitle);
    EXPECT_EQ(Boxes[0].Flags, 16);
    EXPECT_NE(Boxes[0].Text.find("Unable to complete network request to host"), std::string::npos)
        << Boxes[0].Text;
    EXPECT_TRUE(form.btnBackupDB->Enabled());
    // The memo stops after the connecting line: no version line and nothing after it.
    EXPECT_EQ(form.Memo1->Lines(),
              (std::vector<std::string>{"====== 백업 시작 ======",
                                        "서버에 연결하는 중입니다: 127.0.0.1/3099"}));
    EXPECT_FALSE(AnyLineContains(form.Memo1->Lines(), "완료"));
    EXPECT_FALSE(form.pFIBBackupService1->Active());
    // The settings were written before the service was asked.
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBPathDB"), Database);
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSSETUP", "DBBackPOS"), BackupFolder);
}

TEST_F(BackupCommandTest, FailureDuringTheBackupShowsTheServersErrorNotADetachError) {
    SLV_REQUIRE_SERVER();
    app::TmainForm& form = Prepare();
    // No database at the path: the server starts, then reports the failure.
    form.txtDBFN->SetText(DataFolder + "/missing.fdb");
    auto& bar = dynamic_cast<app::THeadlessProgressBar&>(*form.PBar);
    // The list's shown-count is taken now, to prove the list is read again after the failure.
    const int listShown = dynamic_cast<app::THeadlessFileList&>(*form.fbBackup).ItemsShownCount();

    form.btnBackupDB->Click();

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, app::ApplicationTitle);
    // The box must show the server's own error naming the missing file, not a later error from the
    // detached service.
    EXPECT_EQ(Boxes[0].Text.find("service is not attached"), std::string::npos) << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find("missing.fdb"), std::string::npos) << Boxes[0].Text;
    EXPECT_FALSE(AnyLineContains(form.Memo1->Lines(), "====== 백업 완료 ======"));
    EXPECT_FALSE(AnyLineContains(form.Memo1->Lines(), "백업파일: "));
    EXPECT_FALSE(bar.Visible());
    EXPECT_TRUE(form.btnBackupDB->Enabled());
    EXPECT_FALSE(form.pFIBBackupService1->Active());
    EXPECT_EQ(Headless.Cursor(), app::TCursor::Default);
    EXPECT_GT(dynamic_cast<app::THeadlessFileList&>(*form.fbBackup).ItemsShownCount(), listShown)
        << "the list is read again";

    // The window is usable again: the next backup works.
    Boxes.clear();
    form.txtDBFN->SetText(Database);
    form.btnBackupDB->Click();
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(form.Memo1->Lines()[form.Memo1->Lines().size() - 6], "====== 백업 완료 ======");
}

// A database that is shut down (as a restore that never finished leaves it:
// single-user maintenance, or full shutdown) still backs up, but its backup
// never passes for a good one: the end line and a message say so.
TEST_F(BackupCommandTest, AShutDownDatabaseIsNeverReportedAsBackedUp) {
    SLV_REQUIRE_SERVER();
    // Each mode gets a new form and a fresh database, put into that shutdown mode with fbsvcmgr
    // before the click, with a force-shutdown value of 0.
    for (const char* mode : {"prp_sm_single", "prp_sm_full"}) {
        SCOPED_TRACE(mode);
        app::TmainForm& form = Prepare();
        std::string output;
        ASSERT_EQ(slvtest::RunFbsvcmgr({"action_properties", "dbname", Database,
                                        "prp_shutdown_mode", mode, "prp_force_shutdown", "0"},
                                       &output),
                  0)
            << output;
        // Clears any box left from the previous mode, so the count below is this click's alone.
        Boxes.clear();

        form.btnBackupDB->Click();

        const std::vector<std::string> lines = form.Memo1->Lines();
        EXPECT_FALSE(AnyLineContains(lines, "====== 백업 완료 ======"));
        // Backed up (single-user maintenance lets the server's backup in) or
        // refused (full shutdown): either way the one message says why.
        ASSERT_EQ(Boxes.size(), 1u) << (Boxes.size() > 1 ? Boxes[1].Text : "");
        // The message differs between a backup that ran and one that was refused, so it is printed
        // and only the shutdown phrase is asserted.
        std::cout << "[ message ] " << Boxes[0].Text << "\n";
        EXPECT_EQ(Boxes[0].Flags, 16);
        EXPECT_NE(Boxes[0].Text.find("닫힌(shutdown) 상태입니다"), std::string::npos)
            << Boxes[0].Text;
        // When the run reached its end line, the memo itself must also say that the database is
        // shut down.
        if (AnyLineContains(lines, "====== 백업 끝")) {
            EXPECT_TRUE(AnyLineContains(lines, "DB가 닫힌(shutdown) 상태입니다"));
        }
        // Closing the form and recreating an empty backup folder lets the next mode start the way
        // the first one did.
        CloseForm();
        fs::remove_all(BackupFolder);
        OpenFolder(BackupFolder);
    }
}

} // namespace
} // namespace cmdtest
