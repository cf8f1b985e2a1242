// Putting right an interrupted make-server from its record.
#include "app/MakeServerRecovery.h"

#include <cerrno>
#include <exception>

#include "CommandSupport.h"
#include "app/Commands.h"
#include "app/DatabaseInUse.h"
#include "app/MakeServerJournal.h"
#include "app/ProcessOps.h"
#include "app/Settings.h"
#include "platform/Durable.h"
#include "platform/Files.h"
#include "platform/Host.h"

namespace app {

namespace {

// How often recovery asks whether the server still writes the file.
constexpr int WaitStepMilliseconds = 1000;

// The phrase in Intro that says which step was interrupted. The empty string is reached only for a
// value outside the enum.
const char* StepText(TMakeServerStep step) {
    switch (step) {
    case TMakeServerStep::StoppingPrograms:
        return "솔바네와 SLVServer를 멈추던 중";
    case TMakeServerStep::MovingAside:
        return "DB파일을 옮기던 중";
    case TMakeServerStep::Restoring:
        return "백업파일을 복원하던 중";
    case TMakeServerStep::Restored:
        return "복원을 마치고 설정을 쓰기 전";
    case TMakeServerStep::StartingPrograms:
        return "설정을 쓰고 프로그램을 시작하기 전";
    case TMakeServerStep::PutBack:
        return "실패하거나 중단된 뒤";
    case TMakeServerStep::Finished:
        return "모두 마친 뒤";
    }
    return "";
}

// Joins the names with ", ": {"a", "b"} gives "a, b", and an empty list gives "".
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// One recovery run over one record.
class TRecoveryRun {
public:
    // The record is copied, but the view is held by reference and must outlive the run.
    TRecoveryRun(const std::string& journalPath, const TMakeServerRecord& record,
                 IRecoveryView& view)
        : FJournalPath(journalPath), R(record), FView(view) {}

    TRecovery Run();

private:
    // False whenever Original is empty, that is when the command found no database to move, so in
    // that case no file ever counts as the original.
    bool IsOriginal(const std::string& path) const {
        return !R.Original.empty() && platform::FileIdentity(path) == R.Original;
    }
    // Any kind other than Missing counts as present, including a folder, a link or a path that
    // cannot be probed.
    bool Exists(const std::string& path) const {
        return platform::ProbePath(path).Kind != platform::TPathKind::Missing;
    }
    std::string Intro() const;
    std::string FileState(const std::string& path) const;

    // What was interrupted and where every file is comes first, once: in
    // the first question, or else in the one message.
    bool Ask(const std::string& question) {
        // The intro describing the interruption and where the files are goes in front of the first
        // question or message only; later ones carry just their own text.
        const bool yes = FView.Ask(FIntroShown ? question : Intro() + "\n\n" + question);
        FIntroShown = true;
        return yes;
    }
    void Tell(const std::string& text, bool isError) {
        FView.Tell(FIntroShown ? text : Intro() + "\n\n" + text, isError);
        FIntroShown = true;
    }
    TRecovery Done(const std::string& text, bool isError = false);
    // Reports the text as an error and leaves the record in place, so the next start of the
    // program runs recovery again.
    TRecovery Pending(const std::string& text) {
        Tell(text + "\n\n" + NothingChangedText + " 이 프로그램을 다음에 시작하면 다시 묻습니다.",
             true);
        return TRecovery::Pending;
    }

    TRecovery StartStoppedPrograms(const std::string& where);
    TRecovery GoBack();
    TRecovery Finish();
    // Waits until the server has finished with the file at the database
    // path and removes it. False, with `failure` saying why, when it could not.
    bool RemoveRestoredFile(std::string& failure);
    // Environment.ini as it was before the command; a note when it could
    // not be put back.
    std::string PutSettingsBack() const;
    // A server that gives no answer (nullopt) counts as not online.
    bool RestoredDatabaseOnline() const;
    std::vector<std::string> ProgramsToStart(const std::vector<std::string>& programs) const;

    const std::string FJournalPath;
    const TMakeServerRecord R;
    IRecoveryView& FView;
    // Set by the first Ask or Tell, so the intro is shown once per run.
    bool FIntroShown = false;
};

// Folder and Other fall through to the "not a file" text after the switch.
std::string TRecoveryRun::FileState(const std::string& path) const {
    const platform::TPathProbe probe = platform::ProbePath(path);
    switch (probe.Kind) {
    case platform::TPathKind::Missing:
        return "없음";
    case platform::TPathKind::Unknown:
        return "확인할 수 없음 (" + probe.Reason + ")";
    case platform::TPathKind::File:
        return IsOriginal(path) ? "원래 DB파일" : "다른 파일 (복원으로 만든 파일일 수 있음)";
    case platform::TPathKind::Folder:
    case platform::TPathKind::Other:
        break;
    }
    return "파일이 아님";
}

std::string TRecoveryRun::Intro() const {
    return "'서버로 만들기'가 끝나기 전에 중단되었습니다 (" + R.Started + "에 시작, " +
           StepText(R.Step) + ").\n\nDB파일 자리: " + R.Database + " - " + FileState(R.Database) +
           "\n이전 DB파일 자리: " + R.Aside + " - " + FileState(R.Aside) +
           "\n복원할 백업파일: " + R.Backup;
}

// Keeps only the programs not running now, so a program the user has already started again is not
// started a second time.
std::vector<std::string>
TRecoveryRun::ProgramsToStart(const std::vector<std::string>& programs) const {
    std::vector<std::string> stopped;
    for (const std::string& program : programs) {
        if (!IsProgramRunning(program)) {
            stopped.push_back(program);
        }
    }
    return stopped;
}

// The record is removed before the closing message. If it cannot be removed and is still there,
// the message becomes an error and Pending is returned, so the next start finds the record and
// asks again.
TRecovery TRecoveryRun::Done(const std::string& text, bool isError) {
    if (!platform::RemoveFileDurably(FJournalPath) && Exists(FJournalPath)) {
        Tell(text + "\n\n" + FJournalPath + " 파일(작업 기록)을 지우지 못했습니다 (" +
                 platform::ErrorText(errno) + ").",
             true);
        return TRecovery::Pending;
    }
    Tell(text, isError);
    return TRecovery::Done;
}

// Asks only when some recorded program is not running. Either answer ends in Done, which removes
// the record.
TRecovery TRecoveryRun::StartStoppedPrograms(const std::string& where) {
    const std::vector<std::string> stopped = ProgramsToStart(R.Stopped);
    std::string text = where;
    if (!stopped.empty()) {
        if (Ask(where + "\n멈춘 프로그램(" + Listed(stopped) + ")을 다시 시작할까요?")) {
            StartSuitePrograms(stopped);
            text += "\n" + Listed(stopped) + "을(를) 다시 시작했습니다.";
        } else {
            text += "\n" + Listed(stopped) + "은(는) 멈춘 채로 있습니다.";
        }
    }
    return Done(text);
}

// Asks the server once per WaitStepMilliseconds; `seconds` counts those steps for the progress
// text. There is no upper limit: the loop ends when the file is free, when the server cannot tell,
// or when the view's Wait returns false. Only then is the file removed, through the server.
bool TRecoveryRun::RemoveRestoredFile(std::string& failure) {
    for (int seconds = 0;; ++seconds) {
        std::string why;
        const TFileUse use = DatabaseFileUse(R.Database, {}, &why);
        if (use == TFileUse::Free) {
            break;
        }
        if (use == TFileUse::CannotTell) {
            failure = "DB서버가 " + R.Database + " 파일을 다 썼는지 알 수 없습니다 (" + why +
                      "). DB서버가 돌아가는지 확인하세요.";
            return false;
        }
        FView.Progress("DB서버가 " + R.Database + " 파일을 다 쓸 때까지 기다리는 중입니다... (" +
                       std::to_string(seconds) + "초)");
        if (!FView.Wait(WaitStepMilliseconds)) {
            failure = "DB서버를 기다리다가 그만두었습니다.";
            return false;
        }
    }
    std::string reason;
    if (!RemoveServersFile(R.Server, R.Database, true, reason)) {
        failure = R.Database + " 자리의 복원하던 파일을 지우지 못했습니다 (" + reason + ").";
        return false;
    }
    return true;
}

// Returns an empty note when the file already matches its state before the command: the same bytes
// if it existed then, or absent if it did not. Otherwise it writes the saved bytes back, or
// removes a file the command created; for example SettingsExisted = false with a file present now
// means the file is removed.
std::string TRecoveryRun::PutSettingsBack() const {
    const std::string ini = ToolFolder() + SettingsFile;
    std::string now;
    const bool exists = platform::ReadWholeFile(ini, now);
    if (R.SettingsExisted ? (exists && now == R.SettingsBefore) : !exists) {
        return {};
    }
    const bool put = R.SettingsExisted ? platform::WriteFileDurably(ini, R.SettingsBefore)
                                       : platform::RemoveFileDurably(ini);
    return put ? std::string("\n" + ini +
                             " 파일을 '서버로 만들기' 전의 내용으로 되돌려 놓았습니다.")
               : "\n" + ini + " 파일을 되돌려 놓지 못했습니다 (" + platform::ErrorText(errno) +
                     "). 설정을 확인하세요.";
}

// Relies on the enum's order: steps from Restoring onward mean the server was asked to restore. It
// removes the restore's file, brings the original back from the aside name if there was one,
// restores the settings and starts the stopped programs without asking, unlike
// StartStoppedPrograms.
TRecovery TRecoveryRun::GoBack() {
    // A file at the database path is the restore's when the server was
    // asked to restore there: the command found the path free right before.
    if (R.Step >= TMakeServerStep::Restoring && Exists(R.Database) && !IsOriginal(R.Database)) {
        std::string failure;
        if (!RemoveRestoredFile(failure)) {
            return Pending(failure);
        }
    }
    std::string text;
    if (!R.Original.empty()) {
        // This is checked after any removal, so a file still here is one recovery did not make and
        // will not delete.
        if (Exists(R.Database)) {
            return Pending(R.Database + " 자리에 다른 파일이 있어 이전 DB파일(" + R.Aside +
                           ")을 되돌려 놓을 수 없습니다. 그 파일을 확인하세요.");
        }
        if (!platform::RenameFileDurably(R.Aside, R.Database)) {
            return Pending("이전 DB파일(" + R.Aside + ")을 원래 자리(" + R.Database +
                           ")로 되돌려 놓지 못했습니다 (" + platform::ErrorText(errno) + ").");
        }
        text = "이전 DB파일을 원래 자리(" + R.Database + ")에 되돌려 놓았습니다.";
    } else {
        text = R.Database + " 자리의 복원하던 파일을 지웠습니다. 이 자리에는 처음부터 DB파일이 "
                            "없었습니다.";
    }
    text += PutSettingsBack();
    const std::vector<std::string> stopped = ProgramsToStart(R.Stopped);
    StartSuitePrograms(stopped);
    if (!stopped.empty()) {
        text += "\n" + Listed(stopped) + "을(를) 다시 시작했습니다.";
    }
    return Done(text);
}

// Writes every recorded setting again, so values the command already wrote are simply written once
// more. Any failure leaves the record for the next start; otherwise both programs are started,
// SLVServer first.
TRecovery TRecoveryRun::Finish() {
    std::string notWritten;
    for (const TSettingValue& setting : R.Settings) {
        if (!WriteIniValue(SettingsFile, setting.Section, setting.Key, setting.Value)) {
            notWritten += (notWritten.empty() ? "" : ", ") + setting.Key;
        }
    }
    if (!notWritten.empty()) {
        return Pending(ToolFolder() + SettingsFile +
                       " 파일에 쓰지 못했습니다 (쓰지 못한 값: " + notWritten + "). 새 DB파일은 " +
                       R.Database + ", 이전 DB파일은 " + R.Aside + " 에 있습니다.");
    }
    StartSuitePrograms({SLVServerExe, SolvaneExe});
    return Done("이 PC를 서버로 만들었습니다.\n새 DB파일: " + R.Database +
                (R.Original.empty() ? std::string() : "\n이전 DB파일: " + R.Aside));
}

bool TRecoveryRun::RestoredDatabaseOnline() const {
    std::string detail;
    return DatabaseOnline(R.Server, R.Database, detail).value_or(false);
}

// Checks run in a fixed order: the computer, a finished record, probes of both paths, where the
// original is, the nothing-moved case, then each step. Any refusal before a change returns Pending
// and keeps the record.
TRecovery TRecoveryRun::Run() {
    // The recorded paths and server belong to the computer that wrote the record, so nothing is
    // touched here.
    if (R.Computer != platform::ThisComputerName()) {
        Tell("이 기록은 다른 컴퓨터(" + R.Computer +
                 ")의 것입니다. 그 컴퓨터에서 이 프로그램을 시작하세요. " + NothingChangedText,
             true);
        return TRecovery::Pending;
    }
    // A finished command left only its record behind; Done removes it and repeats the result.
    if (R.Step == TMakeServerStep::Finished) {
        return Done("이전 '서버로 만들기'는 끝까지 마쳤습니다.\n새 DB파일: " + R.Database +
                    (R.Original.empty() ? std::string() : "\n이전 DB파일: " + R.Aside));
    }
    // A path that cannot be probed could hide the original, so recovery stops before changing
    // anything.
    for (const std::string& path : {R.Database, R.Aside}) {
        const platform::TPathProbe probe = platform::ProbePath(path);
        if (probe.Kind == platform::TPathKind::Unknown) {
            Tell(path + " 파일을 확인할 수 없습니다 (" + probe.Reason + "). " + NothingChangedText,
                 true);
            return TRecovery::Pending;
        }
    }
    const bool originalAtPath = IsOriginal(R.Database);
    const bool originalAside = IsOriginal(R.Aside);
    // When the original's identity is known but it is at neither path, neither file is touched and
    // the user is pointed to the record.
    if (!R.Original.empty() && !originalAtPath && !originalAside) {
        Tell("원래 DB파일을 기록된 두 자리 어디에서도 찾을 수 없습니다. " +
                 std::string(NothingChangedText) +
                 " 두 자리의 파일을 직접 확인하세요. 작업 기록: " + FJournalPath,
             true);
        return TRecovery::Pending;
    }

    // Nothing moved yet, or the database is back already.
    if (originalAtPath || (R.Original.empty() && R.Step <= TMakeServerStep::MovingAside) ||
        (R.Original.empty() && R.Step == TMakeServerStep::PutBack)) {
        // Only restarting stopped programs is left. For example, Original empty and step
        // MovingAside means nothing was moved and nothing restored; which message is shown depends
        // only on whether the original is at the database path.
        return StartStoppedPrograms(
            originalAtPath ? "DB파일은 원래 자리(" + R.Database + ")에 그대로 있습니다."
                           : R.Database + " 자리에는 처음부터 DB파일이 없었습니다.");
    }

    // The original is known to be at the aside name here unless Original is empty.
    switch (R.Step) {
    // Restoring and writing the settings both finished. Declining still removes the record and
    // leaves the two files as they are.
    case TMakeServerStep::StartingPrograms:
        if (Ask("복원과 설정은 끝났습니다. 솔바네와 SLVServer를 시작해 "
                "'서버로 만들기'를 마칠까요?")) {
            return Finish();
        }
        return Done("새 DB파일은 " + R.Database + ", 이전 DB파일은 " + R.Aside +
                    " 에 있습니다. 솔바네와 SLVServer는 멈춘 채로 있습니다.");
    case TMakeServerStep::Restored:
        // With no original to return, finishing needs both the server's word that the restored
        // database is online and the user's yes; otherwise the general path below removes the
        // restored file.
        if (R.Original.empty()) {
            if (RestoredDatabaseOnline() &&
                Ask("복원은 끝났습니다. 설정을 쓰고 솔바네와 SLVServer를 "
                    "시작해 '서버로 만들기'를 마칠까요?")) {
                return Finish();
            }
            break;
        }
        // Yes goes back to the original. No finishes with the restored database, but only when the
        // server reports it online; otherwise the record stays.
        if (!Ask(std::string("복원은 끝났지만 설정을 쓰기 전에 중단되었습니다.\n") +
                 "예: 이전 DB파일을 원래 자리로 되돌려 놓습니다 (권장). 복원된 파일은 "
                 "지웁니다.\n아니요: 복원된 DB를 쓰고 '서버로 만들기'를 마칩니다.")) {
            if (RestoredDatabaseOnline()) {
                return Finish();
            }
            return Pending(R.Database + " 의 복원된 DB를 DB서버가 쓸 수 있는 상태가 아니어서 "
                                        "'서버로 만들기'를 마칠 수 없습니다.");
        }
        return GoBack();
    case TMakeServerStep::MovingAside:
        // The original sits at the aside name, so whatever is at the database path blocks putting
        // it back.
        if (Exists(R.Database)) {
            return Pending(R.Database + " 자리에 다른 파일이 있어 이전 DB파일(" + R.Aside +
                           ")을 되돌려 놓을 수 없습니다. 그 파일을 확인하세요.");
        }
        break;
    default:
        break;
    }
    // When a file stands at the database path, the question says it will be waited for and removed
    // first; the rest depends on whether there is an original to return.
    const std::string question =
        Exists(R.Database)
            ? "DB서버가 " + R.Database +
                  " 자리의 파일(복원하던 백업의 사본)을 다 쓸 때까지 기다린 뒤 그 파일을 지우고, " +
                  (R.Original.empty() ? std::string("멈춘 프로그램을 다시 시작할까요?")
                                      : "이전 DB파일을 원래 자리로 되돌려 놓을까요?")
            : std::string("이전 DB파일을 원래 자리로 되돌려 놓을까요?");
    // Declining leaves every file and the record as they are.
    if (!Ask(question)) {
        return Pending("이전 DB파일은 " + R.Aside + " 에 있습니다.");
    }
    return GoBack();
}

} // namespace

// No record returns NoRecord silently. An unreadable record is reported and left in place, so
// nothing is guessed from it; only a valid record goes on to a recovery run.
TRecovery RecoverMakeServer(const std::string& journalPath, IRecoveryView& view) {
    TMakeServerRecord record;
    std::string why;
    switch (ReadMakeServerJournal(journalPath, record, why)) {
    case TJournalRead::None:
        return TRecovery::NoRecord;
    case TJournalRead::Unreadable:
        view.Tell(journalPath +
                      " 파일은 끝나지 않은 '서버로 만들기'의 작업 기록인데 읽을 수 "
                      "없습니다 (" +
                      why + ").\n" + NothingChangedText +
                      " DB파일이 제자리에 있는지, 이름 끝이 ~.fdb인 이전 DB파일이 있는지 "
                      "직접 확인한 뒤 이 기록 파일을 다른 곳으로 옮기세요.",
                  true);
        return TRecovery::Pending;
    case TJournalRead::Valid:
        break;
    }
    return TRecoveryRun(journalPath, record, view).Run();
}

} // namespace app
