// The window's three commands: backup, restore and make-server.
//
// Every command cleans up however it ends (buttons enabled again, bars and
// the restore output hidden, the pointer reset, nothing left attached). An
// error from the server ends the command at the standard error display with
// the server's own text; nothing is reported as complete unless it is.
//
// Nothing is lost: the server writes backups and restores under a name of
// their own, and the finished file takes its final name only once it is
// complete, so a failed run never replaces an earlier file. Make-server
// checks everything it needs before it stops or moves anything, never lets
// the server overwrite a database, and puts the old database back before it
// says that something failed.
//
// The server's output is read in batches and painted at a bounded rate; the
// window handles its events between batches (it can be moved and redrawn,
// and the user may ask to stop), its controls disabled and other input
// dropped. A command stops where stopping leaves the user's database as it
// was: a backup at once (the server's backup is ended, its file removed), a
// restore beside the database by removing its half-made file, make-server
// by letting the server end its restore (the server does not stop a restore
// it has begun), removing what it made and putting the database back.
#include "app/MainForm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "CommandSupport.h"
#include "app/Commands.h"
#include "app/OutputPane.h"
#include "app/ProcessOps.h"
#include "app/RKSysUtils.h"
#include "app/ServerDatabase.h"
#include "app/ServerMessages.h"
#include "app/Settings.h"
#include "app/WorkFiles.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "services/DatabaseHeader.h"

namespace app {

namespace {

constexpr const char* RestoreDoneCaption = "복원완료";
constexpr const char* RestoreCancelledCaption = "복원취소";

constexpr const char* NoBackupFolderText = "백업할 폴더를 먼저 정하세요";

// Stopping a running command: the questions, and what is said afterwards.
constexpr const char* StopBackupText = "백업을 중단할까요?";
constexpr const char* StopRestoreText = "복원을 중단할까요?\n만들던 DB파일은 지웁니다.";
constexpr const char* ServerFinishesRestoreLine =
    "DB서버는 시작한 복원을 중간에 멈추지 않습니다. 복원이 끝나면 만든 파일을 지웁니다...";
constexpr const char* RestoreCancelledText = "복원을 중단했습니다.";
constexpr const char* WorkRemovedText = " 만들던 DB파일은 지웠습니다.";

// How often a restore asks whether the server's action still runs once its
// output has ended: the server is usually done at once or within a moment,
// and each question is one short round trip.
constexpr int RunningPollMilliseconds = 25;

std::string ConnectingLine(const std::string& server) {
    return "서버에 연결하는 중입니다: " + server;
}

template <typename Service> void SetAccount(Service& service) {
    service.Params().Clear();
    AddServiceAccount(service.Params());
}

// What stays of a failed run; a work file is named by the file it was for,
// the one the user knows.
std::string NotRemovedText(const std::string& path, const std::string& reason) {
    TWorkName work;
    if (ParseWorkName(path, work)) {
        return work.Final + " 을(를) 만들던 작업 파일을 지우지 못했습니다 (" + reason +
               "). 이 프로그램을 다음에 시작할 때 다시 지웁니다.";
    }
    return path + " 파일(실패한 작업이 남긴 파일)을 지우지 못했습니다 (" + reason + ").";
}

// What a backup says of a database that is shut down.
std::string ShutDownText(const std::string& database, const std::string& attributes) {
    return database + " DB는 닫힌(shutdown) 상태입니다 (" + attributes +
           "). 끝나지 않은 복원이 남긴 DB일 수 있습니다.";
}

} // namespace

// --- a started action's output ------------------------------------------------

namespace {
// How long the window waits for lines before it handles its events again.
constexpr std::chrono::milliseconds TakeWait = TRepaintThrottle::DefaultInterval;
} // namespace

bool TmainForm::StopRequested() const noexcept {
    return FCloseRequested || FStopAsked;
}

bool TmainForm::FollowOutput(TOutputReader& reader, TOutputPane* pane, const char* question,
                             const TLinesSeen& seen) {
    std::vector<std::string> batch;
    bool ended = false;
    while (!ended) {
        batch.clear();
        ended = !reader.Take(batch, TakeWait);
        if (seen) {
            seen(batch);
        }
        if (pane != nullptr) {
            pane->Add(std::move(batch));
        }
        if (ended) {
            break;
        }
        Events().ProcessMessages();
        if (question != nullptr && StopRequested()) {
            // The server waits while the user makes up their mind.
            reader.SetPaused(true);
            const bool stop = StopWanted(question);
            reader.SetPaused(false);
            if (stop) {
                break;
            }
        }
    }
    if (pane != nullptr) {
        pane->Flush();
    }
    return ended;
}

void TmainForm::EndBackupOnServer(fib::TpFIBBackupService& service, TOutputReader& reader,
                                  const std::vector<std::uint16_t>& servicePorts) {
    // Closing the service connection would not stop the server's backup: it
    // goes on to its end, its attachment and transaction with it. Ending
    // that attachment stops it at once; the server then removes its file
    // and reports the end ("connection shutdown") to the reader. Should the
    // attachment not be found, the backup is read to its end instead, so
    // that nothing writes the file any more once it is removed.
    std::string reason;
    static_cast<void>(
        EndServiceAttachments(service.ServerName(), service.DatabaseName(), servicePorts, reason));
    try {
        FollowOutput(reader, nullptr, nullptr, nullptr);
    } catch (...) {
        // The server's word that the backup ended early.
    }
    reader.Stop();
    DetachQuietly(service);
}

// --- backup ----------------------------------------------------------------

void TmainForm::RunBackup(TBackupRecord& record) {
    // What stops the backup before it starts is recorded as its reason.
    const auto refuse = [&record](const std::string& text) {
        record.Why = text;
        ShowError(text, ErrorCaption);
    };
    FBackupEnd = TBackupEnd::NotStarted;
    const std::string folder = rtl::Trim(txtBackupPath->Text());
    if (folder.empty()) {
        refuse(NoBackupFolderText);
        return;
    }

    TCommandScope scope(*this);
    TCleanup pointer([this] { Screen().SetCursor(TCursor::Default); });

    // A make-server that was interrupted may have left a half-made database
    // at the path: it is put right before anything is backed up.
    if (!ResolveInterruptedMakeServer()) {
        record.Why = "끝나지 않은 '서버로 만들기'를 먼저 정리해야 합니다";
        return;
    }

    fib::TpFIBBackupService& service = *pFIBBackupService1;
    service.SetLoginPrompt(false);
    service.SetProtocol(fib::TProtocol::TCP);
    service.SetServerName(FDBSvrIP);

    service.SetDatabaseName(rtl::Trim(txtDBFN->Text()));
    WriteIniValue(SettingsFile, SystemSection, DBPathDBKey, service.DatabaseName());

    SetAccount(service);

    // The backup's time, read once (its file is named after it).
    const TDateTime now = record.Started;

    FBackupPath = folder;
    WriteIniValue(SettingsFile, SetupSection, DBBackPOSKey, FBackupPath);

    // Where the server is this computer, a folder it cannot use is named
    // here instead of the server's "Cannot open backup file".
    if (platform::NamesThisComputer(ServerHost(FDBSvrIP))) {
        const platform::TPathProbe probe = platform::ProbePath(FBackupPath);
        if (!platform::DirectoryExists(FBackupPath) && probe.Kind != platform::TPathKind::Unknown) {
            refuse(FBackupPath + " 폴더가 없습니다. 백업위치를 확인하세요");
            return;
        }
        platform::TProcessUser serverUser;
        std::string where;
        if (FindDatabaseServerUser(serverUser) &&
            platform::UserMayWriteFolder(serverUser, FBackupPath, where) ==
                platform::TAccess::Denied) {
            const std::string who =
                serverUser.Name.empty() ? "uid " + std::to_string(serverUser.Uid) : serverUser.Name;
            refuse("DB서버(사용자 " + who + ")가 " + FBackupPath +
                   " 폴더에 백업파일을 쓸 수 없습니다 (" + where + "). 폴더의 권한을 확인하세요");
            return;
        }
    }

    // The server writes a file of its own; only a complete backup takes the
    // final name, so a failed one never replaces an earlier backup. That
    // needs a folder where this program may rename: a folder that only the
    // server can use (on another computer, or closed to this program's
    // user) gets the final name at once, as nothing here could rename it.
    const std::string finalName = JoinFolder(FBackupPath, BackupFileName(now));
    std::string notChangeable;
    const bool mayRename = platform::CanChangeFolder(FBackupPath, notChangeable);
    const std::string workName = mayRename ? WorkInProgressPath(finalName) : finalName;
    service.BackupFile().Clear();
    service.BackupFile().Add(workName);

    service.SetOptions({fib::TBackupOption::IgnoreLimbo, fib::TBackupOption::NonTransportable});
    service.SetVerbose(true);

    // From here on the backup runs; an error that leaves this function is
    // its failure.
    FBackupEnd = TBackupEnd::Failed;
    record.Server = FDBSvrIP;
    record.Database = service.DatabaseName();

    Memo1->Clear();
    Memo1->Append("====== 백업 시작 ======");
    Memo1->Append(ConnectingLine(FDBSvrIP));
    PBar->SetPosition(0);
    PBar->Show();
    Screen().SetCursor(TCursor::HourGlass);
    Repaint();

    // A refused connection leaves the command here with the server's text;
    // nothing was written then. The connection's port is kept: the server
    // names the backup's attachment after it, which is how a cancel finds it.
    const std::vector<std::uint16_t> servicePorts = AttachNotingPorts(service);
    Memo1->Append(ServerVersionLine(service));

    // A database that is shut down (a restore that never finished leaves it
    // so) backs up without complaint, but its backup must not pass for a
    // good one. The server answers now; should its header page not be
    // readable, the backup's own error tells why.
    std::string attributes;
    std::optional<fib::TDatabaseState> state;
    try {
        state =
            fib::ReadDatabaseState(FDBSvrIP, service.DatabaseName(), service.Params(), attributes);
    } catch (const std::exception&) {
    }
    const bool shutDown = state && *state != fib::TDatabaseState::Online;

    TOutputPane pane(*Memo1, *PBar);
    bool cancelled = false;
    try {
        service.ServiceStart();
        TOutputReader reader(service);
        cancelled = !FollowOutput(reader, &pane, StopBackupText, nullptr);
        if (cancelled) {
            EndBackupOnServer(service, reader, servicePorts);
        } else {
            reader.Stop();
            service.Detach();
        }
    } catch (...) {
        // The backup failed: no end lines, the server's error goes on to
        // the standard error display once the window is tidy again, with
        // word of a file the tool could not clear away.
        const std::exception_ptr error = std::current_exception();
        pane.Flush();
        PBar->Hide();
        DetachQuietly(service);
        Screen().SetCursor(TCursor::Default);
        std::string reason;
        const bool removed = RemoveServersFile(FDBSvrIP, workName, false, reason);
        UpdateQuietly(*fbBackup);
        // The server's text names the file the user knows; a database that
        // is shut down is named as such first.
        const std::string text = ErrorTextOf(error);
        std::string shown = WithFinalName(text, workName, finalName);
        if (shutDown) {
            shown = ShutDownText(service.DatabaseName(), attributes) + "\n" + shown;
        }
        if (removed && shown == text) {
            std::rethrow_exception(error);
        }
        throw rtl::Exception(removed ? shown : shown + "\n" + NotRemovedText(workName, reason));
    }

    PBar->Hide();
    service.SetActive(false);
    Screen().SetCursor(TCursor::Default);

    if (cancelled) {
        // Stopped by the user or by a request to end the program: nothing
        // of it stays.
        std::string reason;
        const bool removed = RemoveServersFile(FDBSvrIP, workName, false, reason);
        Memo1->Append("====== 백업 취소 ======");
        record.Why = "백업을 중단했습니다";
        UpdateQuietly(*fbBackup);
        if (!removed) {
            ShowError(NotRemovedText(workName, reason), ErrorCaption);
        }
        return;
    }

    std::string savedAs = finalName;
    std::string renameFailure;
    if (workName != finalName && !platform::ReplaceFileByRename(workName, finalName)) {
        renameFailure = platform::ErrorText(errno);
        savedAs = workName;
    }
    record.File = savedAs;
    if (!platform::FileSize(savedAs, record.Size)) {
        record.Size = 0; // a folder only the server sees
    }
    record.Outcome = TBackupOutcome::Unverified;
    FBackupEnd = shutDown || !renameFailure.empty() ? TBackupEnd::Suspect : TBackupEnd::Complete;
    if (shutDown) {
        record.Why = ShutDownText(service.DatabaseName(), attributes);
    } else if (!renameFailure.empty()) {
        record.Why = "최종 이름으로 바꾸지 못했습니다 (" + renameFailure + ")";
    }

    Memo1->Append(shutDown ? "====== 백업 끝: DB가 닫힌(shutdown) 상태입니다 ======"
                           : "====== 백업 완료 ======");
    Memo1->Append("백업 원본파일: " + service.DatabaseName());
    Memo1->Append(" ");
    Memo1->Append("백업파일: " + savedAs + "\n");
    Memo1->Append(" ");

    UpdateQuietly(*fbBackup);
    // A backup of a database that is shut down is not worth proving.
    if (record.VerifyAsked && !shutDown) {
        const TVerification verification = VerifyBackup(savedAs);
        if (verification.Verified) {
            record.Outcome = TBackupOutcome::Verified;
        } else {
            FBackupEnd = TBackupEnd::Unverified;
            record.Why =
                verification.Stopped && verification.Step.empty()
                    ? "검증을 중단했습니다"
                    : "'" + verification.Step + "' 단계에서 검증 실패: " + verification.Error;
            if (!(verification.Stopped && CloseRequested())) {
                ShowError(verification.Text(savedAs), VerifyCaption);
            }
        }
    }
    // Only after a backup that succeeded (and was verified, when asked) do
    // older ones go.
    if (FBackupEnd == TBackupEnd::Complete) {
        ApplyRetentionAfter(record);
        UpdateQuietly(*fbBackup);
    }
    if (shutDown) {
        ShowError("백업파일은 만들었지만 " + ShutDownText(service.DatabaseName(), attributes) +
                      "\n이 백업에는 데이터가 없거나 일부만 있을 수 있습니다. 이 백업을 믿지 말고 "
                      "DB를 먼저 확인하세요.\n백업파일: " +
                      savedAs,
                  ErrorCaption);
    }
    if (!renameFailure.empty()) {
        ShowError("백업은 끝났지만 " + workName + " 파일의 이름을 " + finalName +
                      "(으)로 바꾸지 못했습니다 (" + renameFailure + "). 백업은 " + workName +
                      " 파일에 있습니다",
                  ErrorCaption);
    }
}

// --- restore ---------------------------------------------------------------

TmainForm::TRestoreRun TmainForm::RunRestore(bool AsServer) {
    TRestoreRun run;
    if (rtl::Trim(lbBackupFN->Caption()).empty()) {
        ShowError(NoBackupFileText, ErrorCaption);
        return run;
    }
    // A bare file name: looked up in the current folder, the list's folder.
    if (!platform::FileExists(lbBackupFN->Caption())) {
        ShowError(BadFileNameText, ErrorCaption);
        return run;
    }

    std::string server = LocalServer;
    if (!AsServer) {
        server = ReadIniValue(SettingsFile, SystemSection, DBSvrIPKey);
        if (server.empty()) {
            server = LocalServer;
        }
    }
    const std::string target =
        AsServer ? rtl::Trim(txtDBFN->Text()) : RestoreTargetPath(txtDBFN->Text());
    run.Target = target;

    // Where the server writes. Beside the database, a name of its own that
    // takes the target's place once the restore is complete, when this
    // program may rename there; otherwise the target itself, which the
    // server then creates and never overwrites. Make-server's restore goes
    // onto the database path, which must be free by then: the server is
    // told to create, never to replace.
    std::string writeTo = target;
    fib::TRestoreOptions options{fib::TRestoreOption::CreateNewDB,
                                 fib::TRestoreOption::UseAllSpace};
    bool workFile = false;
    if (!AsServer) {
        const platform::TPathProbe probe = platform::ProbePath(target);
        if (probe.Kind == platform::TPathKind::Folder || probe.Kind == platform::TPathKind::Other) {
            ShowError(target + " 자리에 파일이 아닌 것(폴더나 링크)이 있어 복원할 수 없습니다",
                      ErrorCaption);
            return run;
        }
        const std::string folder = platform::FolderOf(target);
        std::string why;
        if (platform::DirectoryExists(folder) && platform::CanChangeFolder(folder, why)) {
            writeTo = WorkInProgressPath(target);
            workFile = true;
            options = {fib::TRestoreOption::Replace, fib::TRestoreOption::UseAllSpace};
        }
    }

    TCommandScope scope(*this);
    Screen().SetCursor(TCursor::HourGlass);
    fbBackup->Hide();
    Memo2->Clear();
    Memo2->Append(ConnectingLine(server));
    Memo2->Show();
    PBar2->Show();
    Repaint();

    // One component per run, owned by the window and freed at the end.
    auto* service = new fib::TpFIBRestoreService(this);
    TCleanup cleanup([this, service] {
        delete service;
        fbBackup->Show();
        Memo2->Hide();
        PBar2->Hide();
        Screen().SetCursor(TCursor::Default);
    });

    service->SetProtocol(fib::TProtocol::TCP);
    service->SetServerName(server);
    service->SetLoginPrompt(false);
    SetAccount(*service);
    service->SetVerbose(true);
    service->SetOptions(options);

    service->BackupFile().Clear();
    service->BackupFile().Add(ChosenBackupPath());
    service->DatabaseName().Add(writeTo);

    PBar2->SetPosition(0);
    PBar2->Show();

    bool created = false;
    bool finished = false;
    // Why a restore that finished is not complete after all.
    std::string offlineNote;
    // Stopped by the user or by a request to end the program; the half-made
    // file removed at once (the server finishes its restore on its own).
    bool cancelled = false;
    bool removedAtOnce = false;
    const auto look = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            created = created || IsDatabaseCreatedLine(line);
            finished = finished || IsRestoreClosingLine(line);
        }
    };
    try {
        service->Attach();
        // However the restore ends, an open connection is closed before the
        // clean-up; a failed start or query has closed it already.
        TCleanup detach([service] {
            if (service->Active()) {
                service->Detach();
            }
        });
        Memo2->Append(ServerVersionLine(*service));

        service->SetPageBuffers(3000);
        // No page size: the server keeps the backup's own. A database whose
        // indexes fit its pages only (8 KiB pages with a long UTF8 key)
        // cannot be restored at a smaller size.
        service->SetPageSize(0);
        service->ServiceStart();

        Memo2->Clear();
        Memo2->Append("====== 복원 시작 ======");
        Memo2->Append(" ");
        Memo2->Append("복원할 파일이름: " + rtl::Trim(lbBackupFN->Caption()));
        Memo2->Append(" ");

        TOutputPane pane(*Memo2, *PBar2);
        TOutputReader reader(*service);
        cancelled =
            !FollowOutput(reader, &pane, AsServer ? StopMakeServerText : StopRestoreText, look);
        if (cancelled) {
            // A restore goes on to its end on the server, whatever the
            // client does. Where the half-made file is this run's own work
            // file and the system lets it go while the server writes, it
            // goes now and the server's work with it; otherwise (the
            // database path of make-server, or a file only the server can
            // remove) the server is let finish first.
            Memo2->Append("====== 복원 취소 ======");
            removedAtOnce = workFile && platform::RemoveFile(writeTo);
            if (!removedAtOnce) {
                Memo2->Append(ServerFinishesRestoreLine);
                Memo2->Repaint();
                FollowOutput(reader, nullptr, nullptr, look);
            }
        }
        reader.Stop();

        while (!removedAtOnce && service->IsRunning()) {
            PBar2->Repaint();
            Events().ProcessMessages();
            Events().Sleep(RunningPollMilliseconds);
        }
        detach.Run();
        // A restore that says it finished may still leave the database
        // shut down (an index it could not build: "Database is not online
        // due to failure to activate one or more indices"), which no suite
        // program can use. Only the server's header page tells.
        if (finished && !cancelled) {
            std::string detail;
            const std::optional<bool> online = DatabaseOnline(server, writeTo, detail);
            if (online == true) {
                Memo2->Append("====== 복원 완료 ======");
                Memo2->Append("복원된 파일이름: " + target);
            } else {
                finished = false;
                offlineNote =
                    online.has_value()
                        ? "DB서버는 복원을 마쳤지만 새 DB를 쓸 수 있는 상태가 아닙니다 (" + detail +
                              "). 인덱스를 만들지 못했을 때 이렇게 됩니다. 새 DB파일은 남기지 "
                              "않았습니다."
                        : "DB서버는 복원을 마쳤지만 새 DB의 상태를 알려 주지 않았습니다 (" +
                              detail + "). 새 DB파일은 남기지 않았습니다.";
            }
        }
    } catch (...) {
        run.Error = std::current_exception();
        // The server's text names the file the user knows, not the work file.
        const std::string text = ErrorTextOf(run.Error);
        const std::string shown = WithFinalName(text, writeTo, target);
        if (shown != text) {
            run.Error = std::make_exception_ptr(rtl::Exception(shown));
        }
    }
    cleanup.Run();

    if (removedAtOnce) {
        run.End = TRestoreRun::Cancelled;
        return run;
    }
    if (!run.Error && finished && !cancelled) {
        if (workFile && !platform::ReplaceFileByRename(writeTo, target)) {
            ShowError("복원은 끝났지만 " + writeTo + " 파일의 이름을 " + target +
                          "(으)로 바꾸지 못했습니다 (" + platform::ErrorText(errno) +
                          "). 복원된 DB는 " + writeTo + " 파일에 있습니다",
                      ErrorCaption);
            run.End = TRestoreRun::Stopped;
            return run;
        }
        run.End = TRestoreRun::Complete;
        return run;
    }

    // Failed or incomplete: what this run made goes, and only that: its own
    // work name, or the file the server says it created. Anything else at
    // the target stays (a put-back then names both paths).
    run.Note = offlineNote;
    if (workFile || created) {
        std::string reason;
        if (!RemoveServersFile(server, writeTo, true, reason)) {
            if (!run.Note.empty()) {
                run.Note += '\n';
            }
            run.Note += NotRemovedText(writeTo, reason);
        }
    }
    if (!AsServer && !workFile && run.Error && !cancelled && !created && run.Note.empty() &&
        platform::ProbePath(target).Kind != platform::TPathKind::Missing) {
        run.Note = "이 프로그램은 " + platform::FolderOf(target) +
                   " 폴더에서 파일 이름을 바꿀 수 없어 " + target +
                   " 에 바로 복원하려 했습니다. 그 이름의 파일이 이미 있으면 DB서버는 그 파일을 "
                   "덮어쓰지 않습니다.";
    }
    run.End = cancelled   ? TRestoreRun::Cancelled
              : run.Error ? TRestoreRun::Failed
                          : TRestoreRun::Incomplete;
    return run;
}

bool TmainForm::RestoreDB(bool AsServer) {
    const TRestoreRun run = RunRestore(AsServer);
    switch (run.End) {
    case TRestoreRun::Complete:
        if (!AsServer) {
            ShowInformation("복원이 완료되었습니다.\n새 DB파일: " + run.Target, RestoreDoneCaption);
        }
        return true;
    case TRestoreRun::Stopped:
        return false;
    case TRestoreRun::Incomplete:
        ShowError(run.Note.empty() ? std::string(IncompleteRestoreText)
                                   : IncompleteRestoreText + std::string("\n") + run.Note,
                  ErrorCaption);
        return false;
    case TRestoreRun::Cancelled:
        if (!CloseRequested()) {
            if (run.Note.empty()) {
                ShowInformation(RestoreCancelledText + std::string(WorkRemovedText),
                                RestoreCancelledCaption);
            } else {
                ShowError(RestoreCancelledText + std::string("\n") + run.Note,
                          RestoreCancelledCaption);
            }
        }
        return false;
    case TRestoreRun::Failed:
        break;
    }
    if (run.Note.empty()) {
        std::rethrow_exception(run.Error);
    }
    throw rtl::Exception(ErrorTextOf(run.Error) + "\n" + run.Note);
}

void TmainForm::btnRestoreDBClick(IWidget* /*Sender*/) {
    RestoreDB(false);
}

} // namespace app
