// Work files: the names the server writes a backup or a restore under until
// it is complete, and clearing away the ones an interrupted run left.
//
// A work name is the final name, then "." + the computer's name + "-" + the
// process id + "-" + a counter + ".part". No file-list mask of the window
// ("*.fbk;*.fdb") matches it, on POSIX or on Windows (whose masks also match
// longer extensions that start with the mask's). The computer's name tells
// the work of this computer from that of another one that shares the
// folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// A work name beside `finalPath`, unique for this run.
std::string WorkInProgressPath(const std::string& finalPath);

struct TWorkName {
    std::string Final;    // the final path it stands for
    std::string Computer; // as the name spells it
    std::uint32_t Process = 0;
};
// Reads a work name (a path or a bare name); false when it is none.
bool ParseWorkName(const std::string& path, TWorkName& name);

// `text` with every occurrence of `workPath` replaced by `finalPath`: what
// the user is told names the file the user knows.
std::string WithFinalName(std::string text, const std::string& workPath,
                          const std::string& finalPath);

// A work file found in a folder.
struct TLeftOverWork {
    std::string Path;
    std::string Final; // the final name it stood for
    bool Removed = false;
    std::string Why; // why it stays (when not removed)
};

// Looks for work files that an ended run of this program on this computer
// left in `folder`, and removes each one that is provably nobody's any more:
// its name says this computer made it, the process named is not running,
// no process holds it open (as far as the system lets this program see;
// `writersAllLocal` says whether every possible writer runs on this
// computer, as the local database server does), and, for a database, the
// local server does not have it in use. Work files of other computers, or
// of a process that still runs, are not listed. The others are listed with
// why they stay.
std::vector<TLeftOverWork> ClearLeftOverWork(const std::string& folder, bool writersAllLocal);

} // namespace app
