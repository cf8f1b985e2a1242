// Retention: after a successful backup (verified, when verification is on),
// the backups of the folder beyond "keep the last N" or older than D days
// are removed. Never the newest verified backup, never the backup just
// made, never a file whose name is not exactly "SLV_Backup_yymmdd_hhmm.fbk"
// (the tool's own names; the age is the one the name states), never after a
// failed backup, never in a folder the tool cannot list completely. Each
// removal, and each one that failed, goes into the backup's record.
//
// The rules are the tool's own settings (SolvaneDBMaint.ini):
//   [BACKUP]
//   KeepLast=N   keep the newest N backups (0 or none: no limit)
//   KeepDays=D   keep the backups of the last D days (0 or none: no limit)
#pragma once

#include <string>
#include <vector>

#include "app/BackupHistory.h"

namespace app {

inline constexpr const char* KeepLastKey = "KeepLast";
inline constexpr const char* KeepDaysKey = "KeepDays";

struct TRetentionRules {
    int KeepLast = 0;
    int KeepDays = 0;
    bool Any() const { return KeepLast > 0 || KeepDays > 0; }
};

// The rules of the tool's settings; a value that is not a whole number
// from 1 up counts as none.
TRetentionRules RetentionSetting();

// The time a backup's name states; false for any name but
// "SLV_Backup_yymmdd_hhmm.fbk" with a real date and time (years 2000-2099).
bool ParseBackupName(const std::string& name, TDateTime& time);

// Which of `names` (a folder's entries) are due under `rules` at `now`,
// newest first by their names' times; none of `kept`.
std::vector<TRetentionRemoval> PlanRetention(const std::vector<std::string>& names,
                                             const std::vector<std::string>& kept,
                                             const TRetentionRules& rules, const TDateTime& now);

// Lists `folder` completely and removes what is due (only plain files).
// False (with `refused`) when the folder could not be listed to its end:
// nothing is removed then.
bool ApplyRetention(const std::string& folder, const std::vector<std::string>& kept,
                    const TRetentionRules& rules, const TDateTime& now,
                    std::vector<TRetentionRemoval>& removals, std::string& refused);

} // namespace app
