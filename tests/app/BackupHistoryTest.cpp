// The history's text: records survive any value, a damaged record hides no
// other, and what the window says of the last verified backup.
#include <gtest/gtest.h>

#include "app/BackupHistory.h"

namespace {

// Builds a record whose Started equals Ended, with a fixed Korean file path. Origin defaults to
// Window, which matters to the warning rows below.
app::TBackupRecord Record(app::TBackupOutcome outcome, app::TDateTime ended,
                          app::TBackupOrigin origin = app::TBackupOrigin::Window) {
    app::TBackupRecord record;
    record.Origin = origin;
    record.Started = ended;
    record.Ended = ended;
    record.Outcome = outcome;
    record.File = "/백업/SLV_Backup_240619_2217.fbk";
    return record;
}

TEST(BackupHistory, RecordsKeepEveryValueAndADamagedOneHidesNoOther) {
    app::TBackupRecord odd = Record(app::TBackupOutcome::Unverified, {2024, 6, 19, 22, 17, 5});
    odd.VerifyAsked = true;
    odd.Size = 123456789012ULL;
    // Why holds a newline, a backslash, a tab, a CR and a control byte, so the format must escape
    // each of them to read back the same text.
    odd.Why = "'검증용 복원' 단계에서 검증 실패:\nline\\two\tcheck=0\r\x01";
    // Lines include an empty one and key=value text. LinesOmitted, a Size beyond 32 bits and a
    // removal are set too, so every field takes part in the round trip.
    odd.Lines = {"====== 백업 시작 ======", "", "SolvaneDBMaint backup record 1", "x=y"};
    odd.LinesOmitted = 7;
    odd.Removals = {{"/b/SLV_Backup_240101_0000.fbk", true, "보관 개수 초과"}};
    const app::TBackupRecord last = Record(app::TBackupOutcome::Verified, {2024, 6, 20, 1, 0, 0},
                                           app::TBackupOrigin::CommandLine);

    const std::string first = app::FormatBackupRecord(odd);
    std::string edited = app::FormatBackupRecord(last);
    // Changing the case of the outcome word makes this record unreadable, which is the first
    // damaged record.
    edited.replace(edited.find("verified"), 8, "Verified");
    // A record cut by a crash, then the next one appended on a line of its own.
    const std::string cut = first.substr(0, first.size() / 2) + "\n";
    size_t damaged = 0;
    const auto records =
        app::ParseBackupHistory(first + cut + edited + app::FormatBackupRecord(last), &damaged);
    EXPECT_EQ(damaged, 2u);
    ASSERT_EQ(records.size(), 2u);
    // Field-by-field equality: any value lost in the round trip fails here.
    EXPECT_EQ(records[0], odd);
    EXPECT_EQ(records[1], last);
    // Returns a pointer into the vector, here to the later verified record.
    EXPECT_EQ(app::LastVerifiedBackup(records), &records[1]);
    EXPECT_TRUE(app::ParseBackupHistory("").empty());
}

TEST(BackupHistory, StatusSaysHowOldTheLastVerifiedBackupIsAndWarns) {
    using O = app::TBackupOutcome;
    const app::TDateTime now{2024, 6, 20, 12, 0, 0};
    const auto window = app::TBackupOrigin::Window;
    const auto scheduled = app::TBackupOrigin::CommandLine;
    struct TRow {
        std::vector<app::TBackupRecord> Records;
        std::string Text;
        bool Warn;
    };
    // A 30-second-old backup reads as just now, and 08:59 is 3 hours 1 minute back and shows 3
    // hours. A failed Window run does not warn. 49 hours shows 2 days and warns. A failed
    // scheduled run warns even after a newer verified Window backup, and the text names the
    // failure time.
    const TRow rows[] = {
        {{}, "검증된 백업이 아직 없습니다", true},
        {{Record(O::Unverified, {2024, 6, 20, 11, 0, 0})}, "검증된 백업이 아직 없습니다", true},
        {{Record(O::Verified, {2024, 6, 20, 11, 59, 30})},
         "마지막 검증된 백업: 2024-06-20 11:59 (방금)",
         false},
        {{Record(O::Verified, {2024, 6, 20, 8, 59, 0}), Record(O::Failed, {2024, 6, 20, 10, 0, 0})},
         "마지막 검증된 백업: 2024-06-20 08:59 (3시간 전)",
         false},
        // Older than twice the daily interval.
        {{Record(O::Verified, {2024, 6, 18, 11, 0, 0})},
         "마지막 검증된 백업: 2024-06-18 11:00 (2일 전)",
         true},
        // The last scheduled run failed, though an older one verified.
        {{Record(O::Verified, {2024, 6, 20, 2, 0, 0}, scheduled),
          Record(O::Failed, {2024, 6, 20, 11, 50, 0}, scheduled),
          Record(O::Verified, {2024, 6, 20, 11, 55, 0}, window)},
         "마지막 검증된 백업: 2024-06-20 11:55 (5분 전) - 마지막 자동 백업 실패 (2024-06-20 11:50)",
         true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        const app::TBackupStatus status = app::BackupStatus(row.Records, now);
        EXPECT_EQ(status.Text, row.Text);
        EXPECT_EQ(status.Warn, row.Warn);
    }
}

} // namespace
