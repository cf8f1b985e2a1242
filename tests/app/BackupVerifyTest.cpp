// Verification of a backup against the real server: a good backup is
// restored, validated and its scratch database removed; a damaged backup
// is kept as it is and reported unverified; a stopped verification keeps
// the backup; none leaves a scratch behind.
#include "testsupport/CommandTest.h"

#include "app/BackupHistory.h"
#include "app/Commands.h"
#include "app/DatabaseInUse.h"
#include "app/Settings.h"
#include "app/ToolSettings.h"

namespace cmdtest {
namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BackupVerifyTest : public CommandsTest {};

// The online validation's lines, as a 3.0 server writes them for a
// database with two bad data pages: only the errors fail the check.
TEST(ValidationOutput, OnlyTheLinesThatReportErrorsFailTheCheck) {
    const std::pair<const char*, bool> lines[] = {
        {"10:57:40.71 Validation started", false},
        {"10:57:40.71 Relation 128 (T)", false},
        {"10:57:40.71   process pointer page    0 of    1", false},
        {"10:57:40.71 Error: Data page 200 {sequence 8}, line 19 is bad", true},
        {"10:57:40.71 Index 1 (RDB$PRIMARY1)", false},
        {"10:57:40.71 Relation 128 (T) : 2 ERRORS found", true},
        {"10:57:40.71 Relation 129 (U) : 1 WARNINGS found", false},
        {"10:57:40.71 Validation finished", false},
    };
    for (const auto& [line, error] : lines) {
        EXPECT_EQ(fib::TpFIBValidationService::LineFindsErrors(line), error) << line;
    }
}

TEST_F(BackupVerifyTest, AGoodBackupVerifiesADamagedOneIsKeptUnverifiedAndNoScratchStays) {
    SLV_REQUIRE_SERVER();
    Database = FreshDatabase(Database);
    WriteIni("127.0.0.1", Database, BackupFolder + "/");
    app::TmainForm& form = CreateForm();
    ASSERT_FALSE(form.chkVerifyBackup->Checked()) << "off unless the user turns it on";

    // The choice is kept in the tool's own file, never in the suite's.
    form.chkVerifyBackup->Click();
    EXPECT_EQ(app::ReadIniValue(app::ToolSettingsFile, "BACKUP", "Verify"), "1");
    EXPECT_EQ(IniText().find("Verify"), std::string::npos) << IniText();
    EXPECT_TRUE(app::VerifyBackupsSetting());

    form.btnBackupDB->Click();
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    const std::string name = "SLV_Backup_240619_2217.fbk";
    EXPECT_EQ(FilesIn(BackupFolder), std::vector<std::string>{name});
    EXPECT_EQ(form.fbBackup->Items(), std::vector<std::string>{name});
    std::vector<std::string> lines = form.Memo1->Lines();
    const auto done = std::find(lines.begin(), lines.end(), "====== 백업 완료 ======");
    const auto start = std::find(lines.begin(), lines.end(), app::VerifyStartLine);
    EXPECT_LT(done, start);
    ASSERT_NE(start, lines.end());
    EXPECT_EQ(lines.back(), app::VerifyDoneLine);
    EXPECT_FALSE(form.PBar->Visible());
    EXPECT_TRUE(form.chkVerifyBackup->Enabled());

    // One record in the history, and the window says when it was made.
    std::vector<app::TBackupRecord> history;
    std::string why;
    ASSERT_TRUE(app::ReadBackupHistory(Tool + app::BackupHistoryFile, history, why)) << why;
    ASSERT_EQ(history.size(), 1u);
    const app::TBackupRecord& record = history[0];
    EXPECT_EQ(record.Outcome, app::TBackupOutcome::Verified) << record.Why;
    EXPECT_EQ(record.Origin, app::TBackupOrigin::Window);
    EXPECT_TRUE(record.VerifyAsked);
    EXPECT_EQ(record.File, BackupFolder + "/" + name);
    EXPECT_EQ(record.Size, fs::file_size(record.File));
    EXPECT_EQ(record.Database, Database);
    EXPECT_EQ(app::FormatRecordTime(record.Started), "2024-06-19 22:17:05");
    ASSERT_FALSE(record.Lines.empty());
    EXPECT_EQ(record.Lines.front(), "====== 백업 시작 ======");
    EXPECT_EQ(record.Lines.back(), app::VerifyDoneLine);
    EXPECT_EQ(record.Lines.size() + record.LinesOmitted, lines.size());
    auto& status = dynamic_cast<app::THeadlessLabel&>(*form.lbBackupStatus);
    EXPECT_TRUE(status.Visible());
    // (The end and the age come from the system's clock.)
    EXPECT_EQ(status.Caption(), "마지막 검증된 백업: " +
                                    app::FormatRecordTime(record.Ended).substr(0, 16) + " (방금)");
    EXPECT_FALSE(status.FontColor().has_value());

    // A damaged backup (4 KiB overwritten in its middle; not cut short:
    // the 3.0 server's restore of a cut file closes a handle twice, which
    // can hurt other attachments of a busy server): the verification's
    // restore fails, the file stays exactly as it was, the user is told the
    // step, and nothing else stays.
    const std::string whole = BackupFolder + "/" + name;
    const std::string cutName = "SLV_Backup_240619_2218.fbk";
    std::string damaged = ReadFile(whole);
    ASSERT_GT(damaged.size(), 3 * 4096u);
    damaged.replace(damaged.size() / 2, 4096, std::string(4096, 'Z'));
    const std::string cut = BackupFolder + "/" + cutName;
    WriteFile(cut, damaged);
    ::chmod(cut.c_str(), 0666);
    const std::string before = ReadFile(cut);
    const app::TmainForm::TVerification result = form.VerifyBackup(cut);
    EXPECT_FALSE(result.Verified);
    EXPECT_FALSE(result.Stopped);
    EXPECT_EQ(result.Step, app::VerifyRestoreStep);
    EXPECT_FALSE(result.Error.empty());
    EXPECT_TRUE(result.ScratchLeft.empty()) << result.ScratchWhy;
    EXPECT_EQ(ReadFile(cut), before);
    EXPECT_EQ(FilesIn(BackupFolder), (std::vector<std::string>{name, cutName}));
    lines = form.Memo1->Lines();
    EXPECT_EQ(lines.back(), "====== 백업 검증 실패: 검증용 복원 ======");
    const std::string text = result.Text(cut);
    EXPECT_NE(text.find("백업파일은 남겨 두었지만 검증하지 못했습니다. '검증용 복원' 단계에서"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(cut), std::string::npos) << text;
}

// Esc during the verification's restore, Yes: the backup stays byte for
// byte, the scratch goes, and none comes back once the server has finished
// on its own.
TEST_F(BackupVerifyTest, AStoppedVerificationKeepsTheBackupAndLeavesNoScratch) {
    SLV_REQUIRE_SERVER();
    WriteIni("127.0.0.1", Database, BackupFolder + "/");
    const std::string backup = BackupFolder + "/SLV_Backup_240619_2217.fbk";
    CopyForServer(ManyTablesDemo().Backup, backup);
    const std::string before = ReadFile(backup);
    app::TmainForm& form = CreateForm();

    bool pressed = false;
    Headless.OnProcessMessages = [&] {
        // Once the server has made the scratch database.
        const auto lines = form.Memo1->Lines();
        if (!pressed && std::any_of(lines.begin(), lines.end(), app::IsDatabaseCreatedLine)) {
            pressed = true;
            form.Form().PressEscape();
        }
    };
    std::vector<std::string> during;
    OnBox = [&](const TShownBox&) { during = FilesIn(BackupFolder); };
    Answers = {app::IDYES};
    app::TmainForm::TVerification result;
    {
        app::TmainForm::TCommandScope scope(form);
        result = form.VerifyBackup(backup);
    }
    Headless.OnProcessMessages = nullptr;

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "백업 검증을 중단할까요?\n백업파일은 그대로 남겨 둡니다.");
    ASSERT_EQ(during.size(), 2u) << "asked while the server was restoring";
    EXPECT_TRUE(result.Stopped);
    EXPECT_FALSE(result.Verified);
    EXPECT_TRUE(result.ScratchLeft.empty()) << result.ScratchWhy;
    EXPECT_EQ(form.Memo1->Lines().back(), "====== 백업 검증 중단 ======");
    EXPECT_EQ(FilesIn(BackupFolder), std::vector<std::string>{"SLV_Backup_240619_2217.fbk"});
    const std::string scratch =
        BackupFolder + "/" + (during[0] == "SLV_Backup_240619_2217.fbk" ? during[1] : during[0]);
    EXPECT_TRUE(WaitFor(
        [&] {
            return app::AskServerDatabaseInUse(app::LocalServer, scratch) ==
                   app::TServerAnswer::NotInUse;
        },
        120s));
    EXPECT_EQ(FilesIn(BackupFolder), std::vector<std::string>{"SLV_Backup_240619_2217.fbk"});
    EXPECT_EQ(ReadFile(backup), before);
}

} // namespace
} // namespace cmdtest
