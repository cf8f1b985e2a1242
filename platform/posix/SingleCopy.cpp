// One running copy per folder on POSIX: an exclusive flock on a file in the
// folder. The system drops the lock when the process ends, however it ends.
#include "platform/SingleCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"

namespace platform {

namespace {

std::string LockFile(const std::string& folder, const std::string& name) {
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') {
        path += '/';
    }
    return path + name + ".lock";
}

std::uint32_t ReadHolder(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return end != text && value <= 0xFFFFFFFFUL ? static_cast<std::uint32_t>(value) : 0;
}

} // namespace

TFolderClaim::TFolderClaim(const std::string& folder, const std::string& name) {
    const std::string path = LockFile(folder, name);
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // Another user's lock file, or a folder closed to writing: a lock
        // needs no write right to the file.
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        FReason = path + ": " + ErrorText(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            FState = TState::Another;
            FHolder = ReadHolder(fd);
        } else {
            FReason = path + ": " + ErrorText(error);
        }
        ::close(fd);
        return;
    }
    FState = TState::Ours;
    FHandle = fd;
    if (writable) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        }
    }
}

TFolderClaim::~TFolderClaim() {
    if (FHandle >= 0) {
        ::close(static_cast<int>(FHandle)); // drops the lock
    }
}

bool BringOtherCopyForward(const std::string& /*folder*/, const std::string& /*windowClass*/) {
    return false;
}

} // namespace platform
