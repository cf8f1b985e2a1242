// The process list from /proc, ending processes with SIGKILL, the running
// program's file, and the processes holding a file (their /proc/<pid>/fd).
#include "platform/Processes.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// Stops once more than 65536 bytes have been read. A file that cannot be opened gives an empty
// string, which the callers take as unknown.
std::string ReadSmallFile(const std::string& path) {
    std::string contents;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return contents;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
        if (contents.size() > 65536)
            break;
    }
    ::close(fd);
    return contents;
}

std::string FileNamePart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The state letter of /proc/<pid>/stat: the first field after the command
// name in parentheses (which may itself hold blanks and parentheses).
char ProcessState(const std::string& procDir) {
    // rfind finds the last ')', which skips any parentheses inside the command name; the state
    // letter follows ") ". For "42 (a) b) S 1", the result is 'S'. A missing or cut file gives
    // '?'.
    const std::string stat = ReadSmallFile(procDir + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return '?';
    return stat[close + 2];
}

// Prefers the exe link. When the program file has been removed, the kernel appends " (deleted)" to
// the target, and that suffix is cut so the file's own name remains.
std::string ProgramFileName(const std::string& procDir) {
    char target[4096];
    // readlink adds no null byte, so only the n bytes it returns are used.
    const ssize_t n = ::readlink((procDir + "/exe").c_str(), target, sizeof target);
    if (n > 0) {
        std::string path(target, static_cast<size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
        return FileNamePart(path);
    }
    // cmdline holds the arguments separated by null bytes, and the first is the program as it was
    // started. For "/usr/bin/python3", followed by a null byte and "script.py", the result is
    // "python3".
    const std::string cmdline = ReadSmallFile(procDir + "/cmdline");
    const std::string first = cmdline.substr(0, cmdline.find('\0'));
    if (!first.empty())
        return FileNamePart(first);
    // comm ends in a newline, which is removed.
    std::string comm = ReadSmallFile(procDir + "/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

// Hands `visit` the number of every entry of `folder` whose name is a
// number (the processes of /proc, the descriptors of /proc/<pid>/fd), in the
// system's order, until `visit` returns false. False when the folder cannot
// be read (a process gone, or another user's).
template <typename Visit> bool ForEachNumberedEntry(const std::string& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Only names made wholly of digits pass, so "self" and the other named entries of /proc
        // are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const unsigned long number = std::strtoul(entry->d_name, nullptr, 10);
        // Numbers wider than 32 bits are skipped, because visit takes a std::uint32_t.
        if (number > 0xFFFFFFFFUL)
            continue;
        if (!visit(static_cast<std::uint32_t>(number)))
            break;
    }
    ::closedir(dir);
    return true;
}

std::string ProcessFolder(std::uint32_t processId) {
    return "/proc/" + std::to_string(processId);
}

} // namespace

bool ListProcesses(std::vector<ProcessEntry>& entries) {
    entries.clear();
    // Each process's state is read once during the walk, so a listed process may end before the
    // caller uses its entry.
    return ForEachNumberedEntry("/proc", [&entries](std::uint32_t pid) {
        const std::string dir = ProcessFolder(pid);
        const char state = ProcessState(dir);
        // Left out when gone, or ended and waiting to be reaped.
        if (state != '?' && state != 'Z' && state != 'X')
            entries.push_back({pid, ProgramFileName(dir)});
        return true;
    });
}

// Each descriptor link in /proc/<pid>/fd is stat'ed, which follows the link to the open file, and
// is compared by device and inode with the wanted file. A process is added at most once, because
// its scan stops at its first match.
std::vector<std::uint32_t> ProcessesHoldingFile(const std::string& path) {
    std::vector<std::uint32_t> holders;
    struct stat wanted {};
    if (path.empty() || ::stat(path.c_str(), &wanted) != 0)
        return holders;
    const auto isWanted = [&wanted](const std::string& descriptor) {
        struct stat st {};
        return ::stat(descriptor.c_str(), &st) == 0 && st.st_dev == wanted.st_dev &&
               st.st_ino == wanted.st_ino;
    };
    // A process whose descriptors cannot be read is gone or another user's.
    (void)ForEachNumberedEntry("/proc", [&](std::uint32_t pid) {
        const std::string fds = ProcessFolder(pid) + "/fd/";
        (void)ForEachNumberedEntry(fds, [&](std::uint32_t fd) {
            if (!isWanted(fds + std::to_string(fd)))
                return true;
            holders.push_back(pid);
            // Returning false stops this process's descriptor scan after the first match.
            return false;
        });
        return true;
    });
    return holders;
}

// Scans as ProcessesHoldingFile does, but stops at the first holder and notes whether a
// still-existing process had descriptors it could not read. A path that cannot be stat'ed gives
// Unknown; NotHeld needs a full /proc listing with every process looked into.
TFileHold FileHoldState(const std::string& path) {
    struct stat wanted {};
    if (path.empty() || ::stat(path.c_str(), &wanted) != 0)
        return TFileHold::Unknown;
    bool held = false;
    bool sawAll = true;
    const bool listed = ForEachNumberedEntry("/proc", [&](std::uint32_t pid) {
        const std::string fds = ProcessFolder(pid) + "/fd/";
        const bool readable = ForEachNumberedEntry(fds, [&](std::uint32_t fd) {
            struct stat st {};
            if (::stat((fds + std::to_string(fd)).c_str(), &st) == 0 &&
                st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino) {
                held = true;
            }
            // Returning !held ends both walks as soon as a holder is seen.
            return !held;
        });
        // A process that ended meanwhile holds nothing; one whose
        // descriptors are closed to this one might.
        if (!readable && ::access(ProcessFolder(pid).c_str(), F_OK) == 0)
            sawAll = false;
        return !held;
    });
    if (held)
        return TFileHold::Held;
    // listed is false when /proc itself cannot be read.
    return listed && sawAll ? TFileHold::NotHeld : TFileHold::Unknown;
}

bool FileHoldSeesOtherComputers() {
    return false;
}

bool KillProcess(std::uint32_t processId) {
    if (processId == 0 || processId > static_cast<std::uint32_t>(INT32_MAX))
        return false; // 0 and "negative" ids would address process groups
    return ::kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

std::string ExecutableFile() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // The buffer holds PATH_MAX bytes and readlink adds no terminator, so only the n bytes it
    // returns are kept. A failure gives an empty string.
    if (n <= 0)
        return std::string();
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

} // namespace platform

namespace platform {

TEndRight CanEndProcess(std::uint32_t processId) {
    if (processId == 0 || processId > static_cast<std::uint32_t>(INT32_MAX))
        return TEndRight::Denied;
    // Signal 0 tests the right to signal without sending anything. ESRCH means no such process;
    // any other refusal counts as Denied.
    if (::kill(static_cast<pid_t>(processId), 0) == 0)
        return TEndRight::Allowed;
    return errno == ESRCH ? TEndRight::Gone : TEndRight::Denied;
}

bool ProcessRunning(std::uint32_t processId) {
    // A process whose stat cannot be read counts as not running, as does one that has ended but is
    // not yet reaped.
    const char state = ProcessState(ProcessFolder(processId));
    return state != '?' && state != 'Z' && state != 'X';
}

// user is reset first. Each Uid: and Gid: line is parsed for its second number, the effective id,
// and every number of Groups: is taken. The result is false unless both Uid and Gid were read.
bool ProcessUser(std::uint32_t processId, TProcessUser& user) {
    user = TProcessUser();
    const std::string status = ReadSmallFile(ProcessFolder(processId) + "/status");
    std::istringstream lines(status);
    std::string line;
    bool haveUid = false;
    bool haveGid = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // "Uid:" and "Gid:" list real, effective, saved and file-system ids.
        if (name == "Uid:" || name == "Gid:") {
            std::uint32_t real = 0;
            std::uint32_t effective = 0;
            if (fields >> real >> effective) {
                (name == "Uid:" ? user.Uid : user.Gid) = effective;
                (name == "Uid:" ? haveUid : haveGid) = true;
            }
        } else if (name == "Groups:") {
            std::uint32_t group = 0;
            while (fields >> group)
                user.Groups.push_back(group);
        }
    }
    if (!haveUid || !haveGid)
        return false;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // Name stays empty when the id has no password entry or the entry does not fit the buffer.
    if (::getpwuid_r(user.Uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        user.Name = found->pw_name;
    return true;
}

namespace {

bool InGroup(const TProcessUser& user, std::uint32_t gid) {
    // Membership counts through the effective group or any of the further groups.
    if (user.Gid == gid)
        return true;
    for (std::uint32_t g : user.Groups)
        if (g == gid)
            return true;
    return false;
}

// The permission bits (r=4, w=2, x=1) that apply to `user` on `st`.
unsigned Rights(const TProcessUser& user, const struct stat& st) {
    // The first class that matches decides, so an owner gets only the owner bits even when the
    // group bits grant more. For a group member on mode 0750, the result is 5: read and search.
    if (st.st_uid == user.Uid)
        return (st.st_mode >> 6) & 7;
    if (InGroup(user, st.st_gid))
        return (st.st_mode >> 3) & 7;
    return st.st_mode & 7;
}

} // namespace

TAccess UserMayWriteFolder(const TProcessUser& user, const std::string& folder,
                           std::string& reason) {
    reason.clear();
    // Only absolute paths are judged, since the walk upward ends at "/".
    if (folder.empty() || folder[0] != '/') {
        reason = "not an absolute path";
        return TAccess::Unknown;
    }
    // The folder itself needs write and search; every folder above it search.
    std::string path = folder;
    // Trailing slashes are removed while keeping a lone "/", so "/a/b/" is checked as "/a/b".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    bool first = true;
    for (;;) {
        struct stat st {};
        // A folder this process cannot stat, whether missing or closed to it, makes the answer
        // Unknown; reason then carries the path and the system's text.
        if (::stat(path.c_str(), &st) != 0) {
            reason = path + ": " + std::strerror(errno);
            return TAccess::Unknown;
        }
        // uid 0 skips the permission checks, but every folder on the way must still be stat'able.
        if (user.Uid != 0) {
            // 3 is write plus search, needed on the folder itself; 1 is search alone, needed on
            // each folder above. For "/srv/data", data needs 3, then /srv and / need 1.
            const unsigned needed = first ? 3u : 1u;
            if ((Rights(user, st) & needed) != needed) {
                reason = path;
                return TAccess::Denied;
            }
        }
        if (path == "/")
            break;
        const size_t slash = path.find_last_of('/');
        // Steps up one level: "/srv/data" becomes "/srv", and "/srv" becomes "/".
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        first = false;
    }
    return TAccess::Allowed;
}

} // namespace platform
