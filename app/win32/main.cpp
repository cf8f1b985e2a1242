// Solvane Database Maintenance on Windows: start-up of the process.
#include <string>
#include <vector>

#include "app/BackupCommandLine.h"
#include "app/MainForm.h"
#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "app/SingleCopy.h"
#include "win32gui/Win32Views.h"

int main(int argc, char* argv[]) {
    // "--backup [--verify]": a backup without a window, for the scheduler.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (app::IsBackupCommandLine(args)) {
        return app::RunBackupCommandLine(args);
    }
    win32gui::InstallWin32MessageBoxPresenter();
    // One copy per suite folder: a second start brings the first one's
    // window forward (or says that it runs) and ends.
    if (app::ClaimToolFolder() == platform::TFolderClaim::TState::Another) {
        if (!platform::BringOtherCopyForward(app::ToolFolder(), win32gui::MainWindowClassName)) {
            app::RKSys->DlgUtils->MsgBox(app::AlreadyRunningText(app::ToolFolderHolder()),
                                         app::ApplicationTitle, app::MB_OK_INFORMATION);
        }
        app::SetMessageBoxPresenter(nullptr);
        return 0;
    }
    int result = 0;
    {
        win32gui::TWin32Host host;
        // The window belongs to an application component, as its service
        // component belongs to the window.
        rtl::TComponent owner(nullptr);
        auto* mainForm = new app::TmainForm(&owner, host.Host());
        // Requests to end the program (another program's WM_CLOSE, the end
        // of the session) go through the window's logic, which stops a
        // running command first; the user's own close and Esc reach it
        // through the form's close query and Esc handling.
        host.OnCloseRequest = [mainForm] { return mainForm->RequestClose(); };
        mainForm->Show();
        // An interrupted make-server is put right before anything else.
        mainForm->RecoverAtStart();
        result = host.Run();
    } // the window and its components go here
    app::SetMessageBoxPresenter(nullptr);
    return result;
}
