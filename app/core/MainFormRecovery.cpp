// What the window does at its start before anything else: an interrupted
// make-server is put right, and work files that interrupted backups and
// restores left are cleared away.
#include "app/MainForm.h"

#include <unistd.h>

#include "CommandSupport.h"
#include "app/Commands.h"
#include "app/MakeServerJournal.h"
#include "app/MakeServerRecovery.h"
#include "app/Settings.h"
#include "app/SingleCopy.h"
#include "app/WorkFiles.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/Processes.h"

namespace app {

namespace {

constexpr const char* RecoveryCaption = "작업 복구";
constexpr const char* WorkFilesCaption = "작업 파일 정리";
constexpr const char* StopWaitingText =
    "DB서버를 기다리는 것을 그만둘까요?\n아무것도 바꾸지 않고, 다음에 이 프로그램을 시작하면 "
    "다시 묻습니다.";

// Recovery in the window: its questions and messages as boxes, its progress
// in the backup output, its waits with the window handling its events (Esc
// or the close box asks whether to stop waiting).
class TWindowRecoveryView final : public IRecoveryView {
public:
    TWindowRecoveryView(TmainForm& form, std::function<bool()> stopWanted)
        : FForm(form), FStopWanted(std::move(stopWanted)) {}

    bool Ask(const std::string& text) override { return AskYes(text, RecoveryCaption); }
    void Tell(const std::string& text, bool isError) override {
        if (isError) {
            ShowError(text, RecoveryCaption);
        } else {
            ShowInformation(text, RecoveryCaption);
        }
    }
    void Progress(const std::string& line) override {
        FForm.Memo1->Append(line);
        FForm.Memo1->Repaint();
    }
    bool Wait(int milliseconds) override {
        FForm.Events().ProcessMessages();
        if (FStopWanted()) {
            return false;
        }
        FForm.Events().Sleep(milliseconds);
        return true;
    }

private:
    TmainForm& FForm;
    std::function<bool()> FStopWanted;
};

} // namespace

void TmainForm::RecoverAtStart() {
    RunEvent([this] {
        TCommandScope scope(*this);
        ResolveInterruptedMakeServer();
        ClearLeftOverWorkFiles();
    });
}

bool TmainForm::ResolveInterruptedMakeServer() {
    const std::string path = ToolFolder() + MakeServerJournalFile;
    if (platform::ProbePath(path).Kind == platform::TPathKind::Missing) {
        return true;
    }
    // The record's command must have ended: it is this process's own (its
    // command is over, as commands run one at a time), or no other copy of
    // the tool runs from this folder, or the process it names is gone.
    TMakeServerRecord record;
    std::string why;
    if (ReadMakeServerJournal(path, record, why) == TJournalRead::Valid &&
        record.Process != static_cast<std::uint32_t>(::getpid()) && !ToolFolderClaimed() &&
        record.Computer == platform::ThisComputerName() &&
        platform::ProcessRunning(record.Process)) {
        ShowError("이 프로그램의 다른 창(프로세스 " + std::to_string(record.Process) +
                      ")이 '서버로 만들기'를 하고 있습니다. 그 창에서 끝날 때까지 기다리세요.\n" +
                      NothingChangedText,
                  ChangeFailedCaption);
        return false;
    }
    TWindowRecoveryView view(*this, [this] { return StopWanted(StopWaitingText); });
    return RecoverMakeServer(path, view) != TRecovery::Pending;
}

void TmainForm::ClearLeftOverWorkFiles() {
    const bool writersAllLocal =
        platform::FileHoldSeesOtherComputers() || platform::NamesThisComputer(ServerHost(FDBSvrIP));
    std::vector<std::string> folders{fbBackup->Logic().Directory()};
    const std::string database = rtl::Trim(txtDBFN->Text());
    if (!database.empty()) {
        const std::string databaseFolder = platform::FolderOf(database);
        if (!platform::SameFile(databaseFolder, folders.front())) {
            folders.push_back(databaseFolder);
        }
    }
    std::string removed;
    std::string kept;
    for (const std::string& folder : folders) {
        for (const TLeftOverWork& work : ClearLeftOverWork(folder, writersAllLocal)) {
            if (work.Removed) {
                removed += "\n" + work.Final;
            } else {
                kept += "\n" + work.Final + " (" + work.Why + ")";
            }
        }
    }
    if (removed.empty() && kept.empty()) {
        return;
    }
    std::string text;
    if (!removed.empty()) {
        text = "끝나지 않은 백업이나 복원이 남긴 작업 파일을 지웠습니다. 지운 것은 다음 파일을 "
               "만들던 작업 파일입니다:" +
               removed;
    }
    if (!kept.empty()) {
        text += std::string(text.empty() ? "" : "\n\n") +
                "다음 파일을 만들던 작업 파일(이름 끝이 .part)은 남겨 두었습니다:" + kept;
    }
    fbBackup->Update();
    ShowInformation(text, WorkFilesCaption);
}

} // namespace app
