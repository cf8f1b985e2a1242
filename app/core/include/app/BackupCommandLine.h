// The command line for schedulers: "SolvaneDBMaint --backup [--verify]"
// makes one backup with the settings the window would use (Environment.ini,
// and the tool's own SolvaneDBMaint.ini), without showing a window. The
// lines the window's backup box would show, and the texts of the boxes it
// would show, go to "SolvaneDBMaint-backup.log" beside the history; the
// backup is recorded in the history like one from the window. Questions
// (such as those of an interrupted make-server) are answered "no": nothing
// is changed that a user has not seen.
#pragma once

#include <string>
#include <vector>

namespace app {

inline constexpr const char* BackupLogFile = "SolvaneDBMaint-backup.log";

// The exit codes of the command line.
enum TBackupExit : int {
    BackupExitDone = 0,       // the backup was made (and, when asked, verified)
    BackupExitUsage = 2,      // the command line is wrong; nothing was done
    BackupExitNotStarted = 3, // refused before the server was asked: no backup folder set,
                              // the folder missing or closed to the server, an interrupted
                              // make-server not put right
    BackupExitFailed = 4,     // the server could not be reached or its backup failed:
                              // no new backup exists
    BackupExitUnverified = 5, // the backup was made and kept, but its verification failed
    BackupExitSuspect = 6,    // the backup was made of a database that is shut down, or
                              // could not take its final name (see the log)
};

// Whether the arguments (without the program's name) ask for the command
// line rather than the window.
bool IsBackupCommandLine(const std::vector<std::string>& args);

// Runs the command line and returns its exit code.
int RunBackupCommandLine(const std::vector<std::string>& args);

} // namespace app
