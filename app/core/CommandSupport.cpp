// What the window's commands and the recovery of an interrupted make-server
// share.
#include "CommandSupport.h"

#include <cerrno>

#include "app/Commands.h"
#include "app/ProcessOps.h"
#include "app/ServerMessages.h"
#include "app/ServerDatabase.h"
#include "app/Settings.h"
#include "app/Shell.h"
#include "app/Widgets.h"
#include "platform/Files.h"
#include "services/DatabaseHeader.h"
#include "services/IB_Services.h"

namespace app {

void ShowError(const std::string& text, const std::string& caption) {
    RKSys->DlgUtils->ErrorMsg(text, caption, MB_OK_ERROR);
}

void ShowInformation(const std::string& text, const std::string& caption) {
    RKSys->DlgUtils->MsgBox(text, caption, MB_OK_INFORMATION);
}

// Any answer other than IDYES counts as No.
bool AskYes(const std::string& text, const std::string& caption) {
    return RKSys->DlgUtils->ConfirmMsg(text, caption, MB_YESNO_QUESTION) == IDYES;
}

// Rethrowing recovers the error's type. std::exception goes through ExplainedErrorText; anything
// else thrown gets the fixed unknown-kind text.
std::string ErrorTextOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ExplainedErrorText(e);
    } catch (...) {
    }
    return "An error of unknown kind occurred";
}

void DetachQuietly(fib::TpFIBCustomService& service) noexcept {
    try {
        service.SetActive(false);
    } catch (...) {
    }
}

void UpdateQuietly(IFileList& list) noexcept {
    try {
        list.Update();
    } catch (...) {
    }
}

// A path already gone counts as removed. For a database, the drop through the server is tried even
// after a local failure, and `reason` joins both texts with "; ". If that drop succeeds, true is
// returned while `reason` still holds the local error.
bool RemoveServersFile(const std::string& server, const std::string& path, bool isDatabase,
                       std::string& reason) {
    reason.clear();
    const platform::TPathProbe probe = platform::ProbePath(path);
    if (probe.Kind == platform::TPathKind::Missing) {
        return true;
    }
    if (probe.Kind == platform::TPathKind::File) {
        if (platform::RemoveFile(path)) {
            return true;
        }
        reason = platform::ErrorText(errno);
    } else {
        reason = probe.Kind == platform::TPathKind::Unknown ? probe.Reason : "not a plain file";
    }
    if (isDatabase) {
        std::string why;
        if (DropDatabaseThroughServer(server, path, why)) {
            return true;
        }
        reason += "; " + why;
    }
    return false;
}

// Only std::exception is caught and turned into nullopt; other thrown types pass to the caller.
std::optional<bool> DatabaseOnline(const std::string& server, const std::string& path,
                                   std::string& detail) {
    try {
        rtl::TStringList params;
        AddServiceAccount(params);
        return fib::ReadDatabaseState(server, path, params, detail) ==
               fib::TDatabaseState::Online;
    } catch (const std::exception& error) {
        detail = error.what();
    }
    return std::nullopt;
}

// Each program is checked by name, and one already running is left alone.
void StartSuitePrograms(const std::vector<std::string>& programs) {
    for (const std::string& program : programs) {
        if (!IsProgramRunning(program)) {
            ShellOpen(ToolFolder() + program);
        }
    }
}

} // namespace app
