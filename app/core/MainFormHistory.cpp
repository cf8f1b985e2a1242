// The history of the backups in the window: every backup, however it ends,
// adds one record to "SolvaneDBMaint-history.txt" in the tool's folder, and
// the window shows, where the backup's progress bar lies while one runs,
// when the last verified backup was made.
#include "app/MainForm.h"

#include <exception>

#include "CommandSupport.h"
#include "app/BackupHistory.h"
#include "app/Retention.h"
#include "platform/Files.h"

namespace app {

void TmainForm::btnBackupDBClick(IWidget* /*Sender*/) {
    TBackupRecord record;
    record.Origin = FBackupOrigin;
    // The window's clock is read once per backup, for its name; the end
    // and the ages the window shows come from the system's clock.
    record.Started = Clock().Now();
    record.VerifyAsked = chkVerifyBackup->Checked();
    lbBackupStatus->Hide();
    // However the backup ends, its record is kept; a backup that never
    // started (no folder, say) is recorded as failed with its reason too.
    const auto keep = [this, &record] {
        record.Ended = SystemNow();
        if (record.Outcome == TBackupOutcome::Failed && record.Why.empty()) {
            record.Why = "백업이 끝나지 않았습니다";
        }
        TRecordLines lines;
        for (const std::string& line : Memo1->Lines()) {
            lines.Add(line);
        }
        lines.MoveTo(record);
        std::string why;
        if (!AppendBackupRecord(BackupHistoryPath(), record, why)) {
            Memo1->Append("백업 기록을 " + BackupHistoryPath() + " 파일에 쓰지 못했습니다 (" + why +
                          ")");
        }
        ShowBackupStatus();
    };
    try {
        RunBackup(record);
    } catch (...) {
        record.Outcome = TBackupOutcome::Failed;
        record.Why = ErrorTextOf(std::current_exception());
        keep();
        throw;
    }
    keep();
}

void TmainForm::ApplyRetentionAfter(TBackupRecord& record) {
    const TRetentionRules rules = RetentionSetting();
    if (!rules.Any()) {
        return;
    }
    const std::string folder = platform::FolderOf(record.File);
    const auto nameOf = [](const std::string& path) {
        return path.substr(platform::FolderOf(path).size() + 1);
    };
    // The backup just made, and the newest verified one of this folder.
    std::vector<std::string> kept{nameOf(record.File)};
    std::vector<TBackupRecord> records;
    std::string why;
    if (!ReadBackupHistory(BackupHistoryPath(), records, why)) {
        Memo1->Append("백업 기록을 읽을 수 없어 오래된 백업을 지우지 않았습니다 (" + why + ")");
        return;
    }
    if (const TBackupRecord* verified = LastVerifiedBackup(records);
        verified != nullptr && platform::FolderOf(verified->File) == folder) {
        kept.push_back(nameOf(verified->File));
    }
    std::string refused;
    if (!ApplyRetention(folder, kept, rules, record.Started, record.Removals, refused)) {
        Memo1->Append(refused);
        return;
    }
    for (const TRetentionRemoval& removal : record.Removals) {
        Memo1->Append(
            (removal.Removed ? "오래된 백업을 지웠습니다: " : "오래된 백업을 지우지 못했습니다: ") +
            removal.File + " (" + removal.Why + ")");
    }
}

void TmainForm::ShowBackupStatus() {
    std::vector<TBackupRecord> records;
    std::string why;
    if (!ReadBackupHistory(BackupHistoryPath(), records, why)) {
        lbBackupStatus->SetCaption("백업 기록을 읽을 수 없습니다 (" + why + ")");
        lbBackupStatus->SetFontColor(WarningColor);
        lbBackupStatus->Show();
        return;
    }
    const TBackupStatus status = BackupStatus(records, SystemNow());
    lbBackupStatus->SetCaption(status.Text);
    lbBackupStatus->SetFontColor(status.Warn ? std::optional<TColor>(WarningColor) : std::nullopt);
    lbBackupStatus->Show();
}

} // namespace app
