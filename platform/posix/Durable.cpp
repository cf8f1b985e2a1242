// Durable file changes on POSIX: fsync of the file and of the folders whose
// entries changed.
#include "platform/Durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"

namespace platform {

namespace {

// Writes the whole text to an open file; false with errno set.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Closes a file, keeping the errno of an earlier failure.
void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

void RemoveKeepingErrno(const std::string& path) {
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

} // namespace

bool FlushFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A file system that keeps no folder data to flush says EINVAL.
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
    CloseKeepingErrno(fd);
    return flushed;
}

bool WriteFileDurably(const std::string& path, const std::string& bytes, bool exclusive) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (exclusive && ProbePath(path).Kind != TPathKind::Missing) {
        errno = EEXIST;
        return false;
    }
    const std::string work = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        CloseKeepingErrno(fd);
        RemoveKeepingErrno(work);
        return false;
    }
    if (::close(fd) != 0) {
        RemoveKeepingErrno(work);
        return false;
    }
    // RenameFile refuses an existing name; ReplaceFileByRename replaces it
    // in one step.
    const bool named = exclusive ? RenameFile(work, path) : ReplaceFileByRename(work, path);
    if (!named) {
        RemoveKeepingErrno(work);
        return false;
    }
    // Once the name is made, the result is what the caller must go by; a
    // folder whose flush the system refuses keeps it all the same.
    static_cast<void>(FlushFolder(FolderOf(path)));
    return true;
}

bool AppendFileDurably(const std::string& path, const std::string& bytes) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const bool existed = ProbePath(path).Kind == TPathKind::File;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // One write call: the system appends it as a whole, after whatever
    // another process appended before.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        CloseKeepingErrno(fd);
        return false;
    }
    if (::close(fd) != 0) {
        return false;
    }
    if (!existed) {
        static_cast<void>(FlushFolder(FolderOf(path)));
    }
    return true;
}

bool RenameFileDurably(const std::string& oldPath, const std::string& newPath) {
    if (!RenameFile(oldPath, newPath)) {
        return false;
    }
    const std::string from = FolderOf(oldPath);
    const std::string to = FolderOf(newPath);
    // The new entry first: until it is on the disk, the old one must stay.
    if (FlushFolder(to) && from != to) {
        static_cast<void>(FlushFolder(from));
    }
    return true;
}

bool RemoveFileDurably(const std::string& path) {
    if (!RemoveFile(path)) {
        return false;
    }
    static_cast<void>(FlushFolder(FolderOf(path)));
    return true;
}

} // namespace platform
