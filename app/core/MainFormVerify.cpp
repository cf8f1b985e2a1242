// Verification of a backup just made: the backup is restored through the
// same server into a scratch database beside it, the server validates that
// database, and the scratch goes again through the server. The backup
// counts as verified only when each of these steps succeeded; whatever
// happens, the backup file stays, and the scratch database never does.
//
// The scratch has a work name (app/WorkFiles.h): no file list shows it, and
// should the tool be killed meanwhile, the next start clears it away with
// the other work files that interrupted runs left.
//
// Validation: the service manager's online validation (the validate
// action): every table's pages and records and every index of the scratch,
// read only. It is made to run on a server in use, beside other
// attachments, as a user's production server is; its findings come as
// output lines, which the box shows as the step's progress. (The repair
// action's full validation takes the database to itself inside the server;
// a verification keeps to what a live server is made for.)
#include "app/MainForm.h"

#include <exception>

#include "CommandSupport.h"
#include "app/Commands.h"
#include "app/OutputPane.h"
#include "app/ServerDatabase.h"
#include "app/WorkFiles.h"
#include "platform/Files.h"

namespace app {

namespace {

constexpr const char* StopVerifyText = "백업 검증을 중단할까요?\n백업파일은 그대로 남겨 둡니다.";
constexpr const char* ServerFinishesLine =
    "DB서버는 시작한 작업을 중간에 멈추지 않습니다. 끝나면 검증용 DB를 지웁니다...";
constexpr int RunningPollMilliseconds = 25;

template <typename Service> void Prepare(Service& service, const std::string& server) {
    service.SetProtocol(fib::TProtocol::TCP);
    service.SetServerName(server);
    service.SetLoginPrompt(false);
    service.Params().Clear();
    AddServiceAccount(service.Params());
}

} // namespace

std::string VerificationScratchPath(const std::string& backupFile) {
    return WorkInProgressPath(backupFile + ".verify.fdb");
}

TmainForm::TVerification TmainForm::VerifyBackup(const std::string& backupFile) {
    TVerification result;
    const std::string server = FDBSvrIP;
    const std::string scratch = VerificationScratchPath(backupFile);

    Memo1->Append(" ");
    Memo1->Append(VerifyStartLine);
    PBar->SetPosition(0);
    PBar->Show();
    Screen().SetCursor(TCursor::HourGlass);
    TCleanup tidy([this] {
        PBar->Hide();
        Screen().SetCursor(TCursor::Default);
    });
    TOutputPane pane(*Memo1, *PBar);
    const auto fail = [&result](const char* step, const std::string& error) {
        if (result.Step.empty()) {
            result.Step = step;
            result.Error = error;
        }
    };

    // 1. The backup restored into the scratch database, never over a file.
    bool created = false;
    {
        fib::TpFIBRestoreService restore(nullptr);
        Prepare(restore, server);
        restore.SetVerbose(true);
        restore.SetOptions({fib::TRestoreOption::CreateNewDB, fib::TRestoreOption::UseAllSpace});
        restore.SetPageSize(0);
        restore.BackupFile().Add(backupFile);
        restore.DatabaseName().Add(scratch);
        bool finished = false;
        const auto look = [&](const std::vector<std::string>& lines) {
            for (const std::string& line : lines) {
                created = created || IsDatabaseCreatedLine(line);
                finished = finished || IsRestoreClosingLine(line);
            }
        };
        try {
            restore.Attach();
            restore.ServiceStart();
            TOutputReader reader(restore);
            bool removedAtOnce = false;
            if (!FollowOutput(reader, &pane, StopVerifyText, look)) {
                // Where the system lets the scratch go while the server
                // writes it, it goes now and the server's work with it;
                // otherwise the server is let finish first.
                result.Stopped = true;
                removedAtOnce = platform::RemoveFile(scratch);
                if (!removedAtOnce) {
                    pane.Add({ServerFinishesLine});
                    pane.Flush();
                    FollowOutput(reader, nullptr, nullptr, look);
                }
            }
            reader.Stop();
            while (!removedAtOnce && restore.IsRunning()) {
                Events().ProcessMessages();
                Events().Sleep(RunningPollMilliseconds);
            }
            restore.Detach();
            std::string state;
            if (result.Stopped) {
                // Nothing to judge: the user stopped it.
            } else if (!finished) {
                fail(VerifyRestoreStep, "DB서버의 복원 출력이 끝까지 오지 않았습니다");
            } else if (!DatabaseOnline(server, scratch, state)) {
                fail(VerifyRestoreStep, "복원된 DB를 쓸 수 있는 상태가 아닙니다 (" + state + ")");
            }
        } catch (...) {
            fail(VerifyRestoreStep, ErrorTextOf(std::current_exception()));
            DetachQuietly(restore);
        }
    }

    // 2. The server's full validation of the scratch database.
    if (result.Step.empty() && !result.Stopped) {
        pane.Add({" ", "DB서버가 복원된 DB를 검사하는 중입니다..."});
        fib::TpFIBValidationService validation(nullptr);
        Prepare(validation, server);
        validation.SetDatabaseName(scratch);
        try {
            validation.Attach();
            validation.ServiceStart();
            TOutputReader reader(validation);
            std::string found;
            const auto look = [&found](const std::vector<std::string>& lines) {
                for (const std::string& line : lines) {
                    if (found.empty() && fib::TpFIBValidationService::LineFindsErrors(line)) {
                        found = line;
                    }
                }
            };
            if (!FollowOutput(reader, &pane, StopVerifyText, look)) {
                // The server checks on to the end; its verdict still counts.
                result.Stopped = true;
                pane.Add({ServerFinishesLine});
                pane.Flush();
                FollowOutput(reader, nullptr, nullptr, look);
            }
            reader.Stop();
            validation.Detach();
            if (!found.empty()) {
                fail(VerifyValidateStep, "DB서버가 복원된 DB에서 오류를 찾았습니다: " + found);
            }
        } catch (...) {
            fail(VerifyValidateStep, ErrorTextOf(std::current_exception()));
            DetachQuietly(validation);
        }
    }
    pane.Flush();

    // 3. The scratch database goes, through the server that made it; a
    // restore that never created it has nothing to remove.
    std::string reason;
    bool removed = DropDatabaseThroughServer(server, scratch, reason);
    if (!removed) {
        std::string more;
        removed = RemoveServersFile(server, scratch, true, more);
        if (!removed && created) {
            reason += "; " + more;
        }
        removed = removed || !created;
    }
    if (!removed) {
        fail(VerifyRemoveStep, reason);
        result.ScratchLeft = scratch;
        result.ScratchWhy = reason;
    }

    result.Verified = result.Step.empty() && !result.Stopped;
    if (result.Verified) {
        Memo1->Append(VerifyDoneLine);
    } else if (!result.Step.empty()) {
        Memo1->Append("====== 백업 검증 실패: " + result.Step + " ======");
    } else {
        Memo1->Append("====== 백업 검증 중단 ======");
    }
    return result;
}

std::string TmainForm::TVerification::Text(const std::string& backupFile) const {
    std::string text;
    if (Verified) {
        return text;
    }
    if (!Step.empty()) {
        text = "백업파일은 남겨 두었지만 검증하지 못했습니다. '" + Step +
               "' 단계에서 실패했습니다:\n" + Error;
    } else {
        text = "백업 검증을 중단했습니다. 백업파일은 남겨 두었지만 검증되지 않았습니다.";
    }
    text += "\n백업파일: " + backupFile;
    if (!ScratchLeft.empty()) {
        text += "\n검증용 DB " + ScratchLeft + " 을(를) 지우지 못했습니다 (" + ScratchWhy +
                "). 이 프로그램을 다음에 시작할 때 다시 지웁니다.";
    }
    return text;
}

} // namespace app
