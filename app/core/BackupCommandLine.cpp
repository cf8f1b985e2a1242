// The command line for schedulers.
#include "app/BackupCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "app/HeadlessWidgets.h"
#include "app/MainForm.h"
#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "app/SingleCopy.h"
#include "platform/Durable.h"
#include "platform/Files.h"

namespace app {

namespace {

constexpr const char* UsageText = "사용법: SolvaneDBMaint --backup [--verify]";

// Appends lines to the log as they come; a log that cannot be written is
// said once on the standard error and does not stop the backup.
class TBackupLog {
public:
    void Add(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line;
            text += '\n';
        }
        if (text.empty() || FBroken) {
            return;
        }
        if (!platform::AppendFileDurably(Path(), text)) {
            FBroken = true;
            std::fprintf(stderr, "%s: %s\n", Path().c_str(), platform::ErrorText(errno).c_str());
        }
    }
    void Add(const std::string& line) { Add(std::vector<std::string>{line}); }
    static std::string Path() { return ToolFolder() + BackupLogFile; }

private:
    bool FBroken = false;
};

std::string Stamp(const TDateTime& time) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.Year, time.Month,
                  time.Day, time.Hour, time.Minute, time.Second);
    return text;
}

} // namespace

bool IsBackupCommandLine(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--backup" || arg == "--verify") {
            return true;
        }
    }
    return false;
}

int RunBackupCommandLine(const std::vector<std::string>& args) {
    TBackupLog log;
    bool backup = false;
    bool verify = false;
    bool wrong = false;
    for (const std::string& arg : args) {
        if (arg == "--backup" && !backup) {
            backup = true;
        } else if (arg == "--verify" && !verify) {
            verify = true;
        } else {
            wrong = true;
        }
    }
    std::string command = "SolvaneDBMaint";
    for (const std::string& arg : args) {
        command += " " + arg;
    }
    log.Add("====== " + Stamp(SystemNow()) + " " + command + " ======");
    if (wrong || !backup) {
        log.Add(UsageText);
        std::fprintf(stderr, "%s\n", UsageText);
        return BackupExitUsage;
    }

    // What a box would say goes to the log; a question is answered "no".
    SetMessageBoxPresenter([&log](const std::string& text, const std::string& caption, int flags) {
        log.Add("[" + caption + "] " + text);
        return flags == MB_YESNO_QUESTION ? IDNO : 1;
    });
    // Another copy of the tool (a window) may run from this folder: the
    // backup only reads the database, and a make-server under way there is
    // found by its record before anything is backed up.
    const bool alone = ClaimToolFolder() == platform::TFolderClaim::TState::Ours;

    int exitCode = BackupExitFailed;
    {
        THeadlessHost host;
        host.RealSleep = true;
        rtl::TComponent owner(nullptr);
        auto* form = new TmainForm(&owner, host.Host());
        dynamic_cast<THeadlessMemo&>(*form->Memo1).OnAppend =
            [&log](const std::vector<std::string>& lines) { log.Add(lines); };
        form->SetBackupOrigin(TBackupOrigin::CommandLine);
        if (verify) {
            form->chkVerifyBackup->SetChecked(true);
        }
        // As the window does at its start, when no other copy runs: work
        // files of interrupted runs (a killed scheduled backup, say) go.
        if (alone) {
            form->RecoverAtStart();
        }
        TmainForm::RunEvent([form] { form->btnBackupDBClick(form->btnBackupDB.get()); });
        switch (form->LastBackupEnd()) {
        case TmainForm::TBackupEnd::NotStarted:
            exitCode = BackupExitNotStarted;
            break;
        case TmainForm::TBackupEnd::Failed:
            exitCode = BackupExitFailed;
            break;
        case TmainForm::TBackupEnd::Complete:
            exitCode = BackupExitDone;
            break;
        case TmainForm::TBackupEnd::Unverified:
            exitCode = BackupExitUnverified;
            break;
        case TmainForm::TBackupEnd::Suspect:
            exitCode = BackupExitSuspect;
            break;
        }
    } // the window and its components go here
    log.Add("====== " + Stamp(SystemNow()) + " 끝 (종료 코드 " + std::to_string(exitCode) +
            ") ======");
    SetMessageBoxPresenter(nullptr);
    return exitCode;
}

} // namespace app
