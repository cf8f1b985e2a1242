// Retention of the backups of a folder.
#include "app/Retention.h"

#include <algorithm>
#include <cerrno>

#include "app/Commands.h"
#include "app/Settings.h"
#include "app/ToolSettings.h"
#include "platform/Files.h"

namespace app {

namespace {

// Gives 0, which turns the rule off because PlanRetention only applies rules above 0, for a value
// that is empty, longer than six characters or holds anything but digits, so signs, spaces and
// "-5" all count as unset. The six-digit limit keeps std::stoi far from overflow: "30" gives 30,
// "1234567" gives 0.
int PositiveSetting(const char* key) {
    const std::string text = ReadIniValue(ToolSettingsFile, ToolBackupSection, key);
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(text);
}

} // namespace

// Reads both keys again on each call; each rule is off on its own when its key is missing or bad.
TRetentionRules RetentionSetting() {
    TRetentionRules rules;
    rules.KeepLast = PositiveSetting(KeepLastKey);
    rules.KeepDays = PositiveSetting(KeepDaysKey);
    return rules;
}

// Accepts only names exactly as long as Shape, with a digit wherever Shape has 'd' and the same
// character everywhere else. The two-digit year is read as 20yy, and ParseRecordTime refuses
// impossible dates such as month 13.
bool ParseBackupName(const std::string& name, TDateTime& time) {
    // SLV_Backup_yymmdd_hhmm.fbk
    static constexpr const char* Shape = "SLV_Backup_dddddd_dddd.fbk";
    if (name.size() != std::char_traits<char>::length(Shape)) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (Shape[i] == 'd' ? !digit : name[i] != Shape[i]) {
            return false;
        }
    }
    // The offsets skip the '_' at index 17: "SLV_Backup_240619_2217.fbk" becomes "2024-06-19
    // 22:17:00".
    const std::string stamp = "20" + name.substr(11, 2) + "-" + name.substr(13, 2) + "-" +
                              name.substr(15, 2) + " " + name.substr(18, 2) + ":" +
                              name.substr(20, 2) + ":00";
    return ParseRecordTime(stamp, time);
}

// Names not of the backup shape never take part, so other files are never planned for removal.
// Once sorted newest first, index i is the number of newer backups. A kept name still takes its
// place in that count, so it uses up one of KeepLast's places.
std::vector<TRetentionRemoval> PlanRetention(const std::vector<std::string>& names,
                                             const std::vector<std::string>& kept,
                                             const TRetentionRules& rules, const TDateTime& now) {
    struct TBackup {
        std::string Name;
        TDateTime Time;
    };
    std::vector<TBackup> backups;
    for (const std::string& name : names) {
        TDateTime time;
        if (ParseBackupName(name, time)) {
            backups.push_back({name, time});
        }
    }
    // The names' order is their times' order.
    std::sort(backups.begin(), backups.end(),
              [](const TBackup& a, const TBackup& b) { return a.Name > b.Name; });
    std::vector<TRetentionRemoval> due;
    for (size_t i = 0; i < backups.size(); ++i) {
        const TBackup& backup = backups[i];
        if (std::find(kept.begin(), kept.end(), backup.Name) != kept.end()) {
            continue;
        }
        std::string why;
        // With KeepLast 3 and five backups, indexes 3 and 4 are due. This reason is chosen over
        // the age reason when both hold.
        if (rules.KeepLast > 0 && i >= static_cast<size_t>(rules.KeepLast)) {
            why = "보관 개수 초과 (최근 " + std::to_string(rules.KeepLast) + "개만 보관)";
        } else if (rules.KeepDays > 0 &&
                   SecondsBetween(backup.Time, now) > std::int64_t{rules.KeepDays} * 86400) {
            why = "보관 기간 초과 (" + std::to_string(rules.KeepDays) + "일)";
        }
        if (!why.empty()) {
            // Only a plan: Removed stays false until ApplyRetention has deleted the file.
            due.push_back({backup.Name, false, why});
        }
    }
    return due;
}

// Returns false, having removed nothing, only when the folder cannot be listed to the end.
// Otherwise it returns true even when some deletions fail; each failure stays in `removals` with
// the error added to Why.
bool ApplyRetention(const std::string& folder, const std::vector<std::string>& kept,
                    const TRetentionRules& rules, const TDateTime& now,
                    std::vector<TRetentionRemoval>& removals, std::string& refused) {
    removals.clear();
    std::vector<std::string> names;
    if (!platform::ListFolderNames(folder, names)) {
        refused = folder + " 폴더를 끝까지 읽을 수 없어 오래된 백업을 지우지 않았습니다 (" +
                  platform::ErrorText(errno) + ")";
        return false;
    }
    for (TRetentionRemoval& removal : PlanRetention(names, kept, rules, now)) {
        removal.File = JoinFolder(folder, removal.File);
        const platform::TPathProbe probe = platform::ProbePath(removal.File);
        // Entries that are not plain files are left on the disk and do not appear in `removals` at
        // all.
        if (probe.Kind != platform::TPathKind::File) {
            continue; // a folder or a link of that name is no backup
        }
        removal.Removed = platform::RemoveFile(removal.File);
        if (!removal.Removed) {
            removal.Why += "; 지우지 못했습니다: " + platform::ErrorText(errno);
        }
        removals.push_back(std::move(removal));
    }
    return true;
}

} // namespace app
