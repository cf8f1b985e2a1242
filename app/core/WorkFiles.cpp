// Work files of the backup and the restore.
#include "app/WorkFiles.h"

#include <atomic>
#include <cerrno>
#include <cctype>

#include "app/Commands.h"
#include "app/DatabaseInUse.h"
#include "platform/Durable.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/Processes.h"
#include "rtl/Rtl.h"

#include <unistd.h>

namespace app {

namespace {

constexpr const char* WorkExtension = ".part";

// The computer's name as a work name holds it: letters, digits and "_"
// only, so that "-" and "." keep their meaning in the name.
std::string ComputerPart() {
    std::string name = platform::ThisComputerName();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name.empty() ? std::string("pc") : name;
}

std::uint32_t OwnProcess() {
    return static_cast<std::uint32_t>(::getpid());
}

bool IsDatabaseName(const std::string& name) {
    const std::string lower = rtl::LowerCaseAscii(name);
    return lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".fdb") == 0;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

// "<final>.<computer>-<process>-<n>.part", e.g. "x.fbk" gives "x.fbk.PC_01-1234-0.part". The
// atomic counter gives each call in one process its own n, even when calls come from several
// threads.
std::string WorkInProgressPath(const std::string& finalPath) {
    static std::atomic<unsigned> counter{0};
    return finalPath + "." + ComputerPart() + "-" + std::to_string(OwnProcess()) + "-" +
           std::to_string(counter++) + WorkExtension;
}

// The reverse of WorkInProgressPath: strip ".part", split at the last '.', then split the tag at
// its last two '-'. The process and counter parts must each be 1 to 10 digits, and the process
// must fit 32 bits. The counter is checked but not kept.
bool ParseWorkName(const std::string& path, TWorkName& name) {
    const std::string extension = WorkExtension;
    if (path.size() <= extension.size() ||
        path.compare(path.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    const std::string stem = path.substr(0, path.size() - extension.size());
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    // "<computer>-<process>-<counter>": the computer's part holds no "-".
    const std::string tag = stem.substr(dot + 1);
    const size_t second = tag.rfind('-');
    const size_t first =
        second == std::string::npos || second == 0 ? std::string::npos : tag.rfind('-', second - 1);
    if (first == std::string::npos || first == 0) {
        return false;
    }
    const std::string process = tag.substr(first + 1, second - first - 1);
    if (!AllDigits(process) || !AllDigits(tag.substr(second + 1))) {
        return false;
    }
    const unsigned long long id = std::stoull(process);
    if (id > 0xFFFFFFFFULL) {
        return false;
    }
    name.Final = stem.substr(0, dot);
    name.Computer = tag.substr(0, first);
    name.Process = static_cast<std::uint32_t>(id);
    return !name.Final.empty();
}

std::string WithFinalName(std::string text, const std::string& workPath,
                          const std::string& finalPath) {
    // Returns early on an empty workPath, which find would match at every position without end.
    if (workPath.empty() || workPath == finalPath) {
        return text;
    }
    for (size_t at = text.find(workPath); at != std::string::npos;
         at = text.find(workPath, at + finalPath.size())) {
        text.replace(at, workPath.size(), finalPath);
    }
    return text;
}

// Considers only work files of this computer whose process is neither this one nor still running.
// Each such file gets an entry: either removed, or with the reason it stays. An empty folder or a
// failed listing gives an empty list.
std::vector<TLeftOverWork> ClearLeftOverWork(const std::string& folder, bool writersAllLocal) {
    std::vector<TLeftOverWork> found;
    std::vector<std::string> names;
    if (folder.empty() || !platform::ListPlainFiles(folder, names)) {
        return found;
    }
    const std::string computer = ComputerPart();
    for (const std::string& name : names) {
        TWorkName work;
        if (!ParseWorkName(name, work) || work.Computer != computer ||
            work.Process == OwnProcess() || platform::ProcessRunning(work.Process)) {
            continue;
        }
        TLeftOverWork entry;
        entry.Path = JoinFolder(folder, name);
        entry.Final = JoinFolder(folder, work.Final);
        const platform::TFileHold hold = platform::FileHoldState(entry.Path);
        if (hold == platform::TFileHold::Held) {
            entry.Why = "열려 있음";
        } else if (hold == platform::TFileHold::Unknown || !writersAllLocal) {
            entry.Why = "쓰고 있는 곳이 없는지 확인할 수 없음";
        } else if (IsDatabaseName(work.Final) &&
                   AskServerDatabaseInUse(LocalServer, entry.Path) != TServerAnswer::NotInUse) {
            entry.Why = "DB서버가 쓰고 있거나 확인할 수 없음";
        } else if (platform::RemoveFileDurably(entry.Path)) {
            entry.Removed = true;
        } else {
            entry.Why = platform::ErrorText(errno);
        }
        found.push_back(entry);
    }
    return found;
}

} // namespace app
