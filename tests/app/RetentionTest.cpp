// Retention against the real server: after a verified backup, only the
// tool's own backups beyond the rules go; never the newest verified one,
// never a name of another shape, never after a failed backup.
#include "testsupport/CommandTest.h"

#include "app/BackupHistory.h"
#include "app/Retention.h"

namespace cmdtest {
namespace {

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RetentionTest : public CommandsTest {};

TEST_F(RetentionTest, OnlyTheToolsOwnBackupsBeyondTheRulesGoAndOnlyAfterASuccess) {
    SLV_REQUIRE_SERVER();
    Database = FreshDatabase(Database);
    WriteIni("127.0.0.1", Database, BackupFolder + "/");
    WriteFile(Tool + "SolvaneDBMaint.ini", "[BACKUP]\nVerify=1\nKeepLast=5\nKeepDays=30\n");
    // Now is 2024-06-19 22:17. Due: beyond the newest five, or older than
    // 30 days; kept whatever their age: the newest verified backup, and
    // every name not of the tool's shape (a folder of that shape too).
    const std::vector<std::string> kept{
        "SLV_Backup_240618_2217.fbk",      "SLV_Backup_240610_0100.fbk",
        "SLV_Backup_240101_0000.fbk",      "slv_backup_230101_0000.fbk",
        "SLV_Backup_230101_0000.FBK",      "SLV_Backup_230101_0000.fbk.bak",
        "SLV_Backup_230101_000.fbk",       "SLV_Backup_231301_0000.fbk",
        "SLV_Backup_230101_0000.fbk.part", "old.fbk"};
    const std::vector<std::string> due{"SLV_Backup_240515_0000.fbk", "SLV_Backup_231201_0000.fbk"};
    for (const auto& names : {kept, due}) {
        for (const std::string& name : names) {
            WriteFile(BackupFolder + "/" + name, "x");
        }
    }
    fs::create_directory(BackupFolder + "/SLV_Backup_230102_0000.fbk");
    app::TBackupRecord verified;
    verified.Outcome = app::TBackupOutcome::Verified;
    verified.Started = verified.Ended = {2024, 1, 1, 0, 5, 0};
    verified.File = BackupFolder + "/SLV_Backup_240101_0000.fbk";
    std::string why;
    ASSERT_TRUE(app::AppendBackupRecord(Tool + app::BackupHistoryFile, verified, why)) << why;

    app::TmainForm& form = CreateForm();
    form.btnBackupDB->Click();
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    std::vector<std::string> expected = kept;
    expected.push_back("SLV_Backup_230102_0000.fbk");
    expected.push_back("SLV_Backup_240619_2217.fbk");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(BackupFolder), expected);

    std::vector<app::TBackupRecord> history;
    ASSERT_TRUE(app::ReadBackupHistory(Tool + app::BackupHistoryFile, history, why)) << why;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].Outcome, app::TBackupOutcome::Verified) << history[1].Why;
    EXPECT_EQ(history[1].Removals,
              (std::vector<app::TRetentionRemoval>{
                  {BackupFolder + "/" + due[0], true, "보관 기간 초과 (30일)"},
                  {BackupFolder + "/" + due[1], true, "보관 개수 초과 (최근 5개만 보관)"}}));
    EXPECT_TRUE(AnyLineContains(form.Memo1->Lines(),
                                "오래된 백업을 지웠습니다: " + BackupFolder + "/" + due[0]));

    // A backup that fails removes nothing, however strict the rules.
    WriteFile(Tool + "SolvaneDBMaint.ini", "[BACKUP]\nKeepLast=1\nKeepDays=1\n");
    CloseForm();
    WriteIni("127.0.0.1/1", Database, BackupFolder + "/");
    CreateForm().btnBackupDB->Click();
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(NamesIn(BackupFolder), expected);
}

} // namespace
} // namespace cmdtest
