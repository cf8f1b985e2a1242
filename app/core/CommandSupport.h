// What the window's commands and the recovery of an interrupted make-server
// share: their boxes and texts, clean-up on every way out, and removing what
// a failed run of the server made. Private to the application core.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/RKSysUtils.h"

namespace fib {
class TpFIBCustomService;
}

namespace app {

class IFileList;

inline constexpr const char* ErrorCaption = "에러";
inline constexpr const char* ChangeFailedCaption = "변경실패";
inline constexpr const char* ChangeDoneCaption = "변경완료";
inline constexpr const char* NothingChangedText = "아무것도 바꾸지 않았습니다.";
inline constexpr const char* StillStoppedText = "솔바네와 SLVServer는 멈춘 채로 있습니다.";
inline constexpr const char* NoBackupFileText = "복원할 백업파일을 먼저 선택하세요";
inline constexpr const char* BadFileNameText = "파일이름이 올바르지 않습니다";
inline constexpr const char* IncompleteRestoreText =
    "복원이 완료되지 않았습니다. 백업파일을 확인하세요";
inline constexpr const char* StopMakeServerText =
    "서버로 만들기를 중단할까요?\n이전 DB파일을 원래 자리에 되돌려 놓습니다.";
inline constexpr const char* SolvaneExe = "Solvane.exe";
inline constexpr const char* SLVServerExe = "SLVServer.exe";

// Runs a clean-up step when the scope is left, unless it was run already.
// Whatever the step raises while an error is on its way out is dropped, so
// the first error stays the one the user sees.
class TCleanup {
public:
    explicit TCleanup(std::function<void()> step) : FStep(std::move(step)) {}
    ~TCleanup() {
        if (FStep) {
            try {
                FStep();
            } catch (...) {
            }
        }
    }
    TCleanup(const TCleanup&) = delete;
    TCleanup& operator=(const TCleanup&) = delete;

    // Runs the step now; what it raises goes to the caller.
    void Run() {
        auto step = std::exchange(FStep, nullptr);
        if (step) {
            step();
        }
    }

private:
    std::function<void()> FStep;
};

void ShowError(const std::string& text, const std::string& caption);
void ShowInformation(const std::string& text, const std::string& caption);
// A Yes/No question; true for Yes.
bool AskYes(const std::string& text, const std::string& caption);

// The text of the error `error` holds.
std::string ErrorTextOf(const std::exception_ptr& error);

// Closes a service connection that is still open, without letting a failing
// close hide the error that ended the command.
void DetachQuietly(fib::TpFIBCustomService& service) noexcept;
// Rereads a file list after a command; a folder that cannot be read now
// must not hide how the command ended.
void UpdateQuietly(IFileList& list) noexcept;

// Removes a file the server made for a run that failed. The tool deletes it
// when it can; a database the tool cannot see or may not delete is dropped
// through the server that made it. True when nothing is left; `reason` says
// why otherwise.
bool RemoveServersFile(const std::string& server, const std::string& path, bool isDatabase,
                       std::string& reason);

// Whether the database at `path` on `server` is online, from its header
// page: false with what the header says in `detail`, or nullopt with why it
// could not be read. Callers count both as not online: a database nobody
// can vouch for is no complete restore.
std::optional<bool> DatabaseOnline(const std::string& server, const std::string& path,
                                   std::string& detail);

// Starts those of the suite's programs `programs` (file names) that do not
// run, from the tool's folder, as the shell's "open" does.
void StartSuitePrograms(const std::vector<std::string>& programs);

} // namespace app
