// The tool's own settings: "SolvaneDBMaint.ini" in the tool's folder, beside
// the suite's Environment.ini, which the suite's other programs read and
// which never holds what only this tool needs.
//
//   [BACKUP]
//   Verify=1          each backup is restored and validated (default: off)
#pragma once

#include <string>

namespace app {

inline constexpr const char* ToolSettingsFile = "SolvaneDBMaint.ini";
inline constexpr const char* ToolBackupSection = "BACKUP";
inline constexpr const char* VerifyBackupKey = "Verify";

// Whether each backup is verified ("1"; anything else, or nothing: no).
bool VerifyBackupsSetting();
// Stores the choice; false (with `why`) when the file could not be written.
bool SetVerifyBackupsSetting(bool on, std::string& why);

} // namespace app
