// The claim on the tool's folder.
#include "app/SingleCopy.h"

#include <memory>

#include "app/Settings.h"

namespace app {

namespace {

// One claim per process, held in a function-local static. It is made by the first ClaimToolFolder
// and lives until ReleaseToolFolderClaim or the end of the process.
std::unique_ptr<platform::TFolderClaim>& Claim() {
    static std::unique_ptr<platform::TFolderClaim> claim;
    return claim;
}

} // namespace

platform::TFolderClaim::TState ClaimToolFolder() {
    // Only the first call, or the first after a release, makes a claim. Later calls report the
    // state of the existing one without claiming again.
    if (!Claim()) {
        Claim() = std::make_unique<platform::TFolderClaim>(ToolFolder(), ToolClaimName);
    }
    return Claim()->State();
}

bool ToolFolderClaimed() {
    return Claim() && Claim()->State() == platform::TFolderClaim::TState::Ours;
}

std::uint32_t ToolFolderHolder() {
    // 0 when no claim object exists, before the first claim or after release.
    return Claim() ? Claim()->Holder() : 0;
}

// Destroys the claim object; the next ClaimToolFolder makes a new one.
void ReleaseToolFolderClaim() {
    Claim().reset();
}

std::string AlreadyRunningText(std::uint32_t holder) {
    std::string text = "이 프로그램이 " + ToolFolder() + " 폴더에서 이미 실행 중입니다";
    if (holder != 0) {
        text += " (프로세스 " + std::to_string(holder) + ")";
    }
    return text + ". 열려 있는 창을 쓰세요.";
}

} // namespace app
