// The tool's own settings.
#include "app/ToolSettings.h"

#include "app/Settings.h"

namespace app {

bool VerifyBackupsSetting() {
    // Only the exact text "1" turns verification on; a missing key or any other value means off.
    return ReadIniValue(ToolSettingsFile, ToolBackupSection, VerifyBackupKey) == "1";
}

bool SetVerifyBackupsSetting(bool on, std::string& why) {
    // Checked first so that `why` carries CanWriteIniFile's own reason; only a failure of the
    // write itself gets the text below.
    if (!CanWriteIniFile(ToolSettingsFile, why)) {
        return false;
    }
    if (!WriteIniValue(ToolSettingsFile, ToolBackupSection, VerifyBackupKey, on ? "1" : "0")) {
        why = ToolFolder() + ToolSettingsFile + " 파일에 쓸 수 없습니다";
        return false;
    }
    return true;
}

} // namespace app
