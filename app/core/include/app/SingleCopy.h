// One running copy of the tool per suite folder: the claim on the tool's
// folder that the process takes at its start (platform/SingleCopy.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/SingleCopy.h"

namespace app {

// The name the claim goes by, and the lock file's name on POSIX
// ("SolvaneDBMaint.lock" in the tool's folder).
inline constexpr const char* ToolClaimName = "SolvaneDBMaint";

// Claims the tool's folder for this process. The first call decides; later
// ones return its result.
platform::TFolderClaim::TState ClaimToolFolder();
// True once this process holds the claim: no other copy of the tool runs
// from this folder.
bool ToolFolderClaimed();
// The other copy's process id, when another copy holds the claim and it is
// known (0 otherwise).
std::uint32_t ToolFolderHolder();
// Lets go of the claim (for tests, which stand for several starts in one
// process).
void ReleaseToolFolderClaim();

// What a second start says when it cannot bring the first copy's window
// forward.
std::string AlreadyRunningText(std::uint32_t holder);

} // namespace app
