// The make-server command: stop the suite's programs, move the database
// aside, restore the chosen backup in its place on this computer's server,
// point Environment.ini at this computer and start the programs again.
//
// Everything the command needs is proven before anything is stopped: the
// backup, the database and its folder, the aside name, the settings file,
// the folder of the command's record, the right to end the programs, and
// this computer's server, which must answer with the suite's account (which
// also proves that the client library loads). The database is moved only on
// the server's word that nothing has it in use; the server is never let
// overwrite a database; a failed or stopped restore puts the database back
// before the one message says what happened.
//
// The command keeps a record of where it stands (MakeServerJournal.h), on
// the disk before each step that cannot be undone, so that a start of the
// tool after the command was killed puts things right (MakeServerRecovery).
#include "app/MainForm.h"

#include <cerrno>
#include <exception>
#include <optional>

#include "CommandSupport.h"
#include "app/Commands.h"
#include "app/DatabaseInUse.h"
#include "app/MakeServerJournal.h"
#include "app/ProcessOps.h"
#include "app/Settings.h"
#include "platform/Durable.h"
#include "platform/Files.h"
#include "platform/Host.h"

#include <unistd.h>

namespace app {

namespace {

constexpr const char* ConfirmCloseCaption = "종료확인";
constexpr const char* ChangeCancelledCaption = "변경취소";
constexpr const char* CloseSolvaneText = "실행 중인 솔바네를 종료합니다";
constexpr const char* InUseSuffix = " 파일이 사용 중입니다";
constexpr const char* AsideExistsSuffix = " 파일이 이미 있습니다";
constexpr const char* NotMovedText = "DB파일은 옮기지 않았습니다.";
constexpr const char* ChangeCancelledText = "서버로 만들기를 중단했습니다.";

// Pause of the command while stopped programs let go of files.
constexpr int SettleMilliseconds = 1000;
// How long ended programs may take to go away.
constexpr int ProgramEndMilliseconds = 5000;

std::string TimeText(const TDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second);
    return text;
}

// What the settings file holds now, as bytes; nullopt when it is missing.
std::optional<std::string> SettingsBytes() {
    std::string bytes;
    if (platform::ReadWholeFile(ToolFolder() + SettingsFile, bytes)) {
        return bytes;
    }
    return std::nullopt;
}

} // namespace

void TmainForm::btnChangeServerClick(IWidget* /*Sender*/) {
    TCommandScope scope(*this);
    MakeServer();
}

void TmainForm::MakeServer() {
    const auto refuse = [](const std::string& text) {
        ShowError(text + "\n" + NothingChangedText, ChangeFailedCaption);
    };

    // A make-server that was interrupted is put right first.
    if (!ResolveInterruptedMakeServer()) {
        return;
    }

    // Everything the command needs is checked before anything is stopped
    // or moved. A path this program cannot look at is never taken for a
    // missing one.
    const std::string chosen = lbBackupFN->Caption();
    if (rtl::Trim(chosen).empty()) {
        ShowError(NoBackupFileText, ErrorCaption);
        return;
    }
    if (!platform::FileExists(chosen)) {
        ShowError(BadFileNameText, ErrorCaption);
        return;
    }
    // The database path as the restore will write it.
    const std::string database = rtl::Trim(txtDBFN->Text());
    const std::string aside = AsideDatabasePath(database);
    const std::string folder = platform::FolderOf(database);

    const platform::TPathProbe databaseProbe = platform::ProbePath(database);
    switch (databaseProbe.Kind) {
    case platform::TPathKind::Unknown:
        refuse(database + " 파일을 확인할 수 없습니다 (" + databaseProbe.Reason + ").");
        return;
    case platform::TPathKind::Folder:
    case platform::TPathKind::Other:
        refuse(database + " 자리에 DB파일이 아닌 것(폴더나 링크)이 있습니다.");
        return;
    case platform::TPathKind::Missing:
    case platform::TPathKind::File:
        break;
    }
    const bool haveDatabase = databaseProbe.Kind == platform::TPathKind::File;

    const platform::TPathProbe asideProbe = platform::ProbePath(aside);
    switch (asideProbe.Kind) {
    case platform::TPathKind::Missing:
        break;
    case platform::TPathKind::File:
        if (!haveDatabase) {
            refuse(database + " 자리에 DB파일이 없고, 이전 DB파일로 보이는 " + aside +
                   " 파일만 있습니다. 그 파일이 이 PC의 DB라면 " + database +
                   "(으)로 되돌려 놓은 뒤 다시 하세요. 그 파일을 지우지 마세요.");
        } else {
            refuse(aside + AsideExistsSuffix +
                   ".\n이 파일은 전에 '서버로 만들기'가 옮겨 둔 이전 DB파일입니다. 지우지 말고, "
                   "필요 없다고 확인되면 다른 폴더로 옮기거나 이름을 바꾼 뒤 다시 하세요.");
        }
        return;
    case platform::TPathKind::Folder:
    case platform::TPathKind::Other:
        refuse(aside + " 자리에 폴더나 링크가 있어 DB파일을 그 이름으로 옮길 수 없습니다. 그것을 "
                       "옮기거나 지운 뒤 다시 하세요.");
        return;
    case platform::TPathKind::Unknown:
        refuse(aside + " 파일을 확인할 수 없습니다 (" + asideProbe.Reason + ").");
        return;
    }

    std::string reason;
    if (haveDatabase && !platform::CanChangeFolder(folder, reason)) {
        refuse(database + " 파일을 옮길 권한이 없습니다 (" + folder + ": " + reason + ").");
        return;
    }
    if (!CanWriteIniFile(SettingsFile, reason)) {
        refuse(ToolFolder() + SettingsFile + " 파일에 쓸 수 없습니다 (" + reason + ").");
        return;
    }
    if (!platform::CanChangeFolder(ToolFolder(), reason)) {
        refuse(ToolFolder() + " 폴더에 작업 기록(" + MakeServerJournalFile +
               ")을 쓸 수 없습니다 (" + reason + ").");
        return;
    }
    for (const char* program : {SolvaneExe, SLVServerExe}) {
        if (!ProgramsBeyondReach(program).empty()) {
            refuse(std::string("실행 중인 ") + program +
                   "을(를) 종료할 권한이 없습니다. 직접 종료한 뒤 다시 하세요.");
            return;
        }
    }
    // This computer's server must answer with the suite's account before
    // anything is stopped: it restores the backup, and it alone can say
    // whether the database is in use. (Its question also loads the client
    // library with every entry point the restore needs.)
    std::string serverError;
    bool serverAnswers = false;
    try {
        serverAnswers = QueryServerDatabases(LocalServer, &serverError).has_value();
    } catch (const std::exception& error) {
        serverError = error.what();
    }
    if (!serverAnswers) {
        refuse(std::string("이 PC의 DB서버(") + LocalServer + ")에 연결할 수 없습니다 (" +
               serverError + ").");
        return;
    }

    const bool solvaneRuns = IsProgramRunning(SolvaneExe);
    if (solvaneRuns && RKSys->DlgUtils->ConfirmMsg(CloseSolvaneText, ConfirmCloseCaption,
                                                   MB_YESNO_QUESTION) == IDNO) {
        return;
    }

    // The record, on the disk before the first change.
    TMakeServerRecord record;
    record.Process = static_cast<std::uint32_t>(::getpid());
    record.Computer = platform::ThisComputerName();
    record.Started = TimeText(Clock().Now());
    record.ToolFolder = ToolFolder();
    record.Database = database;
    record.Aside = aside;
    record.Original = haveDatabase ? platform::FileIdentity(database) : std::string();
    record.Backup = ChosenBackupPath();
    record.Server = LocalServer;
    if (solvaneRuns) {
        record.Stopped.push_back(SolvaneExe);
    }
    if (IsProgramRunning(SLVServerExe)) {
        record.Stopped.push_back(SLVServerExe);
    }
    record.Settings = {
        {SystemSection, SvrIPKey, LocalServer},
        {SystemSection, DBSvrIPKey, LocalServer},
        {SystemSection, DBPathDBKey, database},
    };
    // A backup folder box left empty (its folder was missing at start)
    // keeps the suite's own setting.
    const std::string backupFolder = rtl::Trim(txtBackupPath->Text());
    if (!backupFolder.empty()) {
        record.Settings.push_back({SetupSection, DBBackPOSKey, backupFolder});
    }
    const std::optional<std::string> before = SettingsBytes();
    record.SettingsExisted = before.has_value();
    record.SettingsBefore = before.value_or(std::string());
    if (haveDatabase && record.Original.empty()) {
        refuse(database + " 파일을 확인할 수 없습니다 (" + platform::ErrorText(errno) + ").");
        return;
    }

    TMakeServerJournal journal(ToolFolder() + MakeServerJournalFile);
    std::string why;
    if (!journal.Begin(record, why)) {
        refuse(journal.Path() + " 파일(서버로 만들기의 작업 기록)을 쓸 수 없습니다 (" + why +
               "). 이 프로그램이 이 폴더에서 또 실행 중인지 확인하세요.");
        return;
    }
    // The record goes once the user has been told how the command ended;
    // should the database stay where the user must move it, the record stays
    // too and the next start puts things right.
    bool keepRecord = false;
    TCleanup endRecord([&journal, &keepRecord] {
        std::string ignored;
        if (!keepRecord) {
            static_cast<void>(journal.End(ignored));
        }
    });
    bool movedAside = false;
    const auto steps = [&] {
        const std::string stoppedNote = record.Stopped.empty() ? std::string() : StillStoppedText;
        const auto tellStopped = [&](const std::string& text) {
            journal.Advance(TMakeServerStep::PutBack);
            ShowError(stoppedNote.empty() ? text : text + "\n" + stoppedNote, ChangeFailedCaption);
        };

        if (solvaneRuns) {
            TerminateProgram(SolvaneExe);
        }
        if (IsProgramRunning(SLVServerExe)) {
            TerminateProgram(SLVServerExe);
        }
        // Second copies are never started beside programs that did not end.
        for (const char* program : {SolvaneExe, SLVServerExe}) {
            if (!WaitUntilProgramEnded(program, ProgramEndMilliseconds)) {
                journal.Advance(TMakeServerStep::PutBack);
                ShowError(std::string(program) + "이(가) 끝나지 않았습니다. " + NotMovedText +
                              "\n" + StillStoppedText,
                          ChangeFailedCaption);
                return;
            }
        }

        Events().ProcessMessages();
        Events().Sleep(SettleMilliseconds);

        // Move the database aside, but only on the server's word that nobody
        // holds it open: a file in use, or one nobody can vouch for, stays
        // where it is and nothing is deleted.
        journal.Advance(TMakeServerStep::MovingAside);
        const std::string inUseText = txtDBFN->Text() + InUseSuffix;
        const auto useText = [&](TFileUse use, const std::string& cause) {
            return use == TFileUse::CannotTell
                       ? database +
                             " 파일을 쓰고 있는 곳이 있는지 DB서버에 물었지만 답을 받지 "
                             "못했습니다 (" +
                             cause + "). " + NotMovedText
                       : inUseText + "\n" + NotMovedText;
        };
        if (haveDatabase) {
            std::string cause;
            const TFileUse use = DatabaseFileUse(database, {}, &cause);
            if (use != TFileUse::Free) {
                tellStopped(useText(use, cause));
                return;
            }
            if (!platform::RenameFileDurably(database, aside)) {
                const int error = errno;
                tellStopped(error == EEXIST
                                ? aside + AsideExistsSuffix + ". " + NotMovedText
                                : database + " 파일을 " + aside + "(으)로 옮기지 못했습니다 (" +
                                      platform::ErrorText(error) + "). " + NotMovedText);
                return;
            }
            movedAside = true;
            // Opened in the moment before the move: put it back.
            const TFileUse late = DatabaseFileUse(aside, database, &cause);
            if (late != TFileUse::Free) {
                if (!platform::RenameFileDurably(aside, database)) {
                    keepRecord = true;
                    ShowError(useText(late, cause) + "\n" + database + " 파일을 " + aside +
                                  "에서 원래 자리로 되돌려 놓지 못했습니다 (" +
                                  platform::ErrorText(errno) + "). 이전 DB파일은 " + aside +
                                  " 에 있습니다.",
                              ChangeFailedCaption);
                    return;
                }
                tellStopped(useText(late, cause));
                return;
            }
        }

        Events().ProcessMessages();
        Events().Sleep(SettleMilliseconds);

        if (platform::ProbePath(database).Kind != platform::TPathKind::Missing) {
            // Something made a new file at the database path meanwhile; the
            // aside copy stays for the user.
            ShowError(movedAside ? inUseText + "\n이전 DB파일은 " + aside + " 에 있습니다."
                                 : inUseText + "\n" + NotMovedText,
                      ChangeFailedCaption);
            return;
        }

        // The database goes back first; then one message says it all: what
        // happened (`text`), where the database is, and that the programs stay
        // stopped.
        bool restoreAsked = false;
        const auto putBackAndTell = [&](std::string text, const char* caption, bool asError) {
            text += "\n\n";
            // What a failed restore left at the database path is its own
            // (the path was free right before the server was asked): it
            // goes, through the server when this program may not remove it,
            // before the database comes back.
            if (restoreAsked &&
                platform::ProbePath(database).Kind != platform::TPathKind::Missing &&
                (!movedAside || platform::FileIdentity(database) != record.Original)) {
                std::string left;
                if (!RemoveServersFile(LocalServer, database, true, left)) {
                    text +=
                        database + " 자리에 복원하던 파일을 지우지 못했습니다 (" + left + ").\n";
                }
            }
            if (movedAside) {
                if (platform::RenameFileDurably(aside, database)) {
                    journal.Advance(TMakeServerStep::PutBack);
                    text += "이전 DB파일을 원래 자리(" + database + ")에 되돌려 놓았습니다.";
                } else {
                    asError = true;
                    keepRecord = true;
                    text += "이전 DB파일을 원래 자리로 되돌려 놓지 못했습니다 (" +
                            platform::ErrorText(errno) + "). 이전 DB파일은 " + aside +
                            " 에 있습니다. 이 프로그램을 다시 시작하면 되돌려 놓기를 다시 "
                            "합니다.";
                }
            } else {
                journal.Advance(TMakeServerStep::PutBack);
                text += "DB파일은 처음부터 없었으므로 되돌릴 것이 없습니다.";
            }
            text += "\n";
            text += StillStoppedText;
            if (asError) {
                ShowError(text, caption);
            } else if (!CloseRequested()) {
                ShowInformation(text, caption);
            }
        };

        // The last moment to stop before the server is asked to restore.
        Events().ProcessMessages();
        if (StopWanted(StopMakeServerText)) {
            putBackAndTell(ChangeCancelledText, ChangeCancelledCaption, false);
            return;
        }

        journal.Advance(TMakeServerStep::Restoring);
        restoreAsked = true;
        TRestoreRun run;
        try {
            run = RunRestore(true);
        } catch (...) {
            run.End = TRestoreRun::Failed;
            run.Error = std::current_exception();
        }
        if (run.End == TRestoreRun::Stopped) {
            // Stopped at one of its own messages, before the server was asked.
            if (movedAside && !platform::RenameFileDurably(aside, database)) {
                keepRecord = true;
                ShowError(database + " 파일을 " + aside +
                              "에서 원래 자리로 되돌려 놓지 못했습니다 (" +
                              platform::ErrorText(errno) + ").",
                          ChangeFailedCaption);
                return;
            }
            journal.Advance(TMakeServerStep::PutBack);
            return;
        }
        if (run.End == TRestoreRun::Cancelled) {
            std::string text = ChangeCancelledText;
            if (!run.Note.empty()) {
                text += "\n" + run.Note;
            }
            putBackAndTell(text, ChangeCancelledCaption, !run.Note.empty());
            return;
        }
        if (run.End != TRestoreRun::Complete) {
            std::string text = run.End == TRestoreRun::Failed
                                   ? ErrorDisplayText(ErrorTextOf(run.Error))
                                   : std::string(IncompleteRestoreText);
            if (!run.Note.empty()) {
                text += "\n" + run.Note;
            }
            putBackAndTell(text, ChangeFailedCaption, true);
            return;
        }

        journal.Advance(TMakeServerStep::Restored);
        std::string written;
        std::string notWritten;
        for (const TSettingValue& setting : record.Settings) {
            std::string& list =
                WriteIniValue(SettingsFile, setting.Section, setting.Key, setting.Value)
                    ? written
                    : notWritten;
            list += (list.empty() ? "" : ", ") + setting.Key;
        }
        const std::string asideNote = movedAside ? "\n이전 DB파일: " + aside : std::string();
        if (!notWritten.empty()) {
            // The programs would still look for the old server: they stay
            // stopped, and the user learns exactly where things stand.
            ShowError("새 DB를 " + database + " 에 복원했지만 " + ToolFolder() + SettingsFile +
                          " 파일에 쓰지 못했습니다.\n쓰지 못한 값: " + notWritten +
                          (written.empty() ? std::string() : "\n쓴 값: " + written) + asideNote +
                          "\n솔바네와 SLVServer는 시작하지 않았습니다.",
                      ChangeFailedCaption);
            return;
        }

        journal.Advance(TMakeServerStep::StartingPrograms);
        StartSuitePrograms({SLVServerExe, SolvaneExe});
        journal.Advance(TMakeServerStep::Finished);

        ShowInformation("이 PC를 서버로 만들었습니다.\n새 DB파일: " + database + asideNote,
                        ChangeDoneCaption);
    };
    try {
        steps();
    } catch (...) {
        // An error no step expected (the record could not be written, the
        // disk is full, ...): the database goes back where it was, and the
        // record stays unless it did.
        const std::exception_ptr error = std::current_exception();
        std::string text = ErrorDisplayText(ErrorTextOf(error));
        const bool asideThere = platform::ProbePath(aside).Kind == platform::TPathKind::File;
        if (movedAside && asideThere &&
            platform::ProbePath(database).Kind == platform::TPathKind::Missing &&
            platform::RenameFileDurably(aside, database)) {
            text += "\n이전 DB파일을 원래 자리(" + database + ")에 되돌려 놓았습니다.";
        } else if (movedAside && asideThere) {
            // What is at the database path, and what to do, is for the
            // recovery to sort out, which the record lets it do.
            keepRecord = true;
            text += "\n이전 DB파일은 " + aside +
                    " 에 있습니다. 이 프로그램을 다시 시작하거나 '서버로 만들기'를 다시 누르면 "
                    "이어서 정리합니다.";
        }
        ShowError(text + "\n" + StillStoppedText, ChangeFailedCaption);
    }
}

} // namespace app
