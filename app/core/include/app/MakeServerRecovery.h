// Putting right a make-server that was interrupted (the tool killed, the
// computer switched off) from its record in the tool's folder.
//
// Recovery tells the user what was interrupted and where every file is, and
// offers what fits the step reached, the safe choice first (the default
// button):
// - nothing moved yet (or the database already back): start the programs
//   that were stopped;
// - the database moved aside, the restore not begun or not finished: wait
//   until the server has finished with the file at the database path, remove
//   that file (a copy of a backup that still exists, which may fill the
//   disk) and put the database back;
// - the restore complete, the settings not written: put the database back,
//   or (only when the server says the restored database is online) keep the
//   restored one and finish the command;
// - the settings written: start the programs.
// Every outcome ends with one message that says where the database is.
// Nothing the user made is deleted: the original database is found by its
// identity (platform::FileIdentity) and never removed, and a file at the
// database path is removed only when the record shows that the server was
// asked to restore there. A record that cannot be read, an original that is
// not where the record says, or a server that cannot say whether it still
// writes, leave everything as it is and are reported.
#pragma once

#include <string>

namespace app {

// What recovery needs of the window.
class IRecoveryView {
public:
    virtual ~IRecoveryView() = default;
    // A Yes/No question; Yes is the default choice.
    virtual bool Ask(const std::string& text) = 0;
    // The message an outcome ends with.
    virtual void Tell(const std::string& text, bool isError) = 0;
    // A line that shows what recovery is doing now (waiting for the server).
    virtual void Progress(const std::string& line) = 0;
    // Lets the window handle its events, then waits; false when the user
    // asked to stop waiting.
    virtual bool Wait(int milliseconds) = 0;
};

enum class TRecovery {
    NoRecord, // nothing was interrupted
    Done,     // put right; the record is gone
    Pending,  // left as it was (the user said so, or it could not be done);
              // the record stays and the next start asks again
};

// Puts right the make-server whose record is at `journalPath`. The caller
// makes sure that the command that wrote it runs no more.
TRecovery RecoverMakeServer(const std::string& journalPath, IRecoveryView& view);

} // namespace app
