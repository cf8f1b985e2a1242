// Files and folders on POSIX.
#include "platform/Files.h"
#include "platform/Processes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool FileSize(const std::string& path, std::uint64_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Uses lstat, not stat, so a symbolic link is reported as Other rather than as the kind of its
// target. Error and Reason are filled only when the call fails.
TPathProbe ProbePath(const std::string& path) {
    TPathProbe probe;
    struct stat st {};
    // An empty path names nothing: ENOENT.
    if (::lstat(path.c_str(), &st) != 0) {
        probe.Error = errno;
        probe.Reason = ErrorText(probe.Error);
        // Only "no such entry" says that nothing is there. ENOTDIR (a part
        // of the path is a file) also means the path names nothing.
        probe.Kind = (probe.Error == ENOENT || probe.Error == ENOTDIR) ? TPathKind::Missing
                                                                       : TPathKind::Unknown;
        return probe;
    }
    // Anything that is neither a regular file nor a folder (a link, device, pipe or socket) falls
    // under Other.
    probe.Kind = S_ISREG(st.st_mode)   ? TPathKind::File
                 : S_ISDIR(st.st_mode) ? TPathKind::Folder
                                       : TPathKind::Other;
    return probe;
}

// Gives the system's text for an errno value, and "error <n>" when no text comes back, e.g.
// ErrorText(5) with no text yields "error 5".
std::string ErrorText(int error) {
    char buffer[256];
    // The GNU variant returns the text, which may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error);
}

// Gives the folder part without its trailing separator: "a/b/c" gives "a/b", "/c" gives "/", and a
// bare "c" gives ".". A path ending in a slash, such as "a/b/", gives "a/b".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Asks access() for write and search together, the two rights needed to add or remove entries.
// access judges by the real user and group ids of this process. reason is cleared first and holds
// the system's text only when the check is refused.
bool CanChangeFolder(const std::string& folder, std::string& reason) {
    reason.clear();
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return true;
    reason = ErrorText(errno);
    return false;
}

// stat follows links, so a link to a regular file counts as a file. An empty path is refused
// before any call.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The paths name one file when both exist and share device and inode, so hard links and symbolic
// links to the file match. A missing path never matches.
bool SameFile(const std::string& path, const std::string& other) {
    struct stat first {};
    struct stat second {};
    return !path.empty() && !other.empty() && ::stat(path.c_str(), &first) == 0 &&
           ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Gives "device:inode", which is equal for every name of one file. It is empty when the path is
// empty or cannot be stat'ed.
std::string FileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Reads to end of file and retries reads cut short by a signal. On a read error the errno of the
// failed read is restored after close, and bytes keeps what was read up to then.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 is end of file, a success, and errno is set to 0 then.
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            ::close(fd);
            errno = error;
            return n == 0;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// Read-only means no write bit for owner, group or others (0222). A file that cannot be stat'ed
// counts as not read-only.
bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool ClearReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Keeps all permission and special bits (07777) and adds only the owner's write bit, e.g. 0444
    // becomes 0644.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// Uses lstat so that a link itself is removed, never its target. Folders are refused because
// unlink cannot remove them.
bool RemoveFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty() || newPath.empty())
        return false;
    // RENAME_NOREPLACE refuses an existing target in the same step as the rename. Only EINVAL or
    // ENOSYS, which mean the flag is not supported, lead on to the fallback.
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse to replace by itself: a hard link fails
    // when the new name exists; folders and links across file systems are
    // renamed after a check.
    if (::link(oldPath.c_str(), newPath.c_str()) == 0)
        return ::unlink(oldPath.c_str()) == 0;
    // EEXIST from link means the new name exists, which is refused just as renameat2 would refuse
    // it.
    if (errno == EEXIST)
        return false;
    struct stat st {};
    // Any lstat outcome other than ENOENT, a failed look included, refuses the rename.
    if (::lstat(newPath.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

// rename replaces an existing target in one step. A folder as target is refused up front with
// EISDIR, and empty paths fail with ENOENT.
bool ReplaceFileByRename(const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty() || newPath.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st {};
    if (::lstat(newPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

// Lists only regular files, following links through fstatat relative to the open folder, and skips
// names that begin with a dot. The names come in the system's order.
bool ListPlainFiles(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    // fdopendir takes over dirFd, so closedir closes it later; dirFd is closed by hand only when
    // fdopendir fails.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue; // hidden, "." and ".."
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

// Unlike ListPlainFiles, this lists every entry except "." and "..", hidden ones and folders
// included. It also tells a readdir error apart from the end of the folder.
bool ListFolderNames(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on error. Clearing errno first is what tells
        // the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            const int error = errno;
            ::closedir(dir);
            errno = error;
            return error == 0;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
}

// Starts with PATH_MAX bytes and doubles the buffer while getcwd reports ERANGE. Any other failure
// gives an empty string.
std::string CurrentFolder() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool ChangeCurrentFolder(const std::string& folder) {
    return !folder.empty() && ::chdir(folder.c_str()) == 0;
}

// Gives the executable's folder with a trailing slash, e.g. "/opt/app/bin/app" gives
// "/opt/app/bin/". When the executable is unknown it gives the current folder with "/" appended.
std::string ExecutableFolder() {
    const std::string file = ExecutableFile();
    if (file.empty())
        return CurrentFolder() + "/";
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

} // namespace platform
