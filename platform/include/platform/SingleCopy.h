// One running copy of a program per folder: a claim that a process holds
// for as long as it runs, released by the system however the process ends
// (a crash, a forced end, a power cut included).
//
// On POSIX the claim is an exclusive lock (flock) on the file
// "<folder>/<name>.lock", which holds the id of the process that holds the
// lock; the file stays when the process ends and means nothing then. On
// Windows it is a named mutex in the global namespace, named after `name`
// and the folder (letter case not significant), so that copies started by
// other users of the computer count too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class TFolderClaim {
public:
    enum class TState {
        Ours,    // this process holds the claim
        Another, // another process holds it
        Unknown, // no claim can be made here (Reason says why)
    };

    // Claims `folder` (a folder path, with or without a trailing separator)
    // for this process.
    TFolderClaim(const std::string& folder, const std::string& name);
    ~TFolderClaim();
    TFolderClaim(const TFolderClaim&) = delete;
    TFolderClaim& operator=(const TFolderClaim&) = delete;

    TState State() const noexcept { return FState; }
    // The id of the process that holds the claim, when another does and it
    // is known (0 otherwise).
    std::uint32_t Holder() const noexcept { return FHolder; }
    const std::string& Reason() const noexcept { return FReason; }

private:
    TState FState = TState::Unknown;
    std::uint32_t FHolder = 0;
    std::string FReason;
    std::intptr_t FHandle = -1;
#if defined(_WIN32)
    std::intptr_t FFile = -1; // the lock file beside the mutex
#endif
};

// Brings the main window of the other copy that runs from `folder` to the
// front: a top-level window of the window class `windowClass` whose program
// file lies in that folder. True when one was found and shown. On POSIX,
// where a program cannot raise another one's window, always false.
[[nodiscard]] bool BringOtherCopyForward(const std::string& folder, const std::string& windowClass);

} // namespace platform
