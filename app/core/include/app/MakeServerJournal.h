// The record of a make-server in progress, kept in the tool's folder while
// the command changes things, so that a start of the tool after a crash, a
// forced end or a power cut knows what was interrupted and where every file
// is.
//
// The record is written before the first change (stopping the suite's
// programs) and written again before each step that cannot be undone; each
// write reaches the disk before the step begins (platform/Durable.h). It is
// removed once the command has ended in a state the user was told about.
//
// The record is text: a first line naming it, "key=value" lines (values
// with "\", line breaks and other control characters escaped), and a last
// line "check=" with a checksum of everything before it, so that a damaged
// or edited record is refused instead of being half understood.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace app {

// The record's file name in the tool's folder.
inline constexpr const char* MakeServerJournalFile = "SolvaneDBMaint.journal";

// How far the command got: each value is written before the step it names
// begins, so the step itself may or may not have happened.
enum class TMakeServerStep {
    StoppingPrograms, // the suite's programs are about to be stopped
    MovingAside,      // the database is about to be moved to its aside name
    Restoring,        // the server is about to be asked to restore onto the database path
    Restored,         // the restore is complete; the settings are about to be written
    StartingPrograms, // the settings are written; the programs are about to be started
    PutBack,  // the command failed or was stopped; the database is back (or was never moved)
    Finished, // the command succeeded; the programs were started
};

const char* StepName(TMakeServerStep step);

// One setting the command writes: [Section] Key=Value of Environment.ini.
struct TSettingValue {
    std::string Section;
    std::string Key;
    std::string Value;
    friend bool operator==(const TSettingValue&, const TSettingValue&) = default;
};

struct TMakeServerRecord {
    TMakeServerStep Step = TMakeServerStep::StoppingPrograms;
    std::uint32_t Process = 0; // the command's process
    std::string Computer;      // the computer it ran on
    std::string Started;       // local time, "yyyy-mm-dd hh:mm:ss"
    std::string ToolFolder;    // the suite's folder: its programs and Environment.ini
    std::string Database;      // the database path
    std::string Aside;         // where the database is moved aside
    std::string Original; // platform::FileIdentity of the database before the move; empty: none
    std::string Backup;   // the backup file restored
    std::string Server;   // the server the restore runs on
    std::vector<std::string> Stopped;    // the suite's programs that were running
    std::vector<TSettingValue> Settings; // what is written to Environment.ini, in order
    bool SettingsExisted = false;        // Environment.ini was there before
    std::string SettingsBefore;          // its bytes before the command

    friend bool operator==(const TMakeServerRecord&, const TMakeServerRecord&) = default;
};

// The record as text, and back. Parse is false (with `why`) for anything
// that is not a complete, intact record.
std::string FormatMakeServerRecord(const TMakeServerRecord& record);
bool ParseMakeServerRecord(const std::string& text, TMakeServerRecord& record, std::string& why);

enum class TJournalRead { None, Valid, Unreadable };
// Reads the record at `path`: None when there is none, Unreadable (with
// `why`) when one is there but cannot be read or understood.
TJournalRead ReadMakeServerJournal(const std::string& path, TMakeServerRecord& record,
                                   std::string& why);

// The record of one run of the command.
class TMakeServerJournal {
public:
    explicit TMakeServerJournal(std::string path) : FPath(std::move(path)) {}

    const std::string& Path() const noexcept { return FPath; }
    TMakeServerRecord& Record() noexcept { return FRecord; }

    // Writes the first record. False (with `why`) when a record is there
    // already (another run's) or it cannot be written: the command must not
    // begin then.
    [[nodiscard]] bool Begin(const TMakeServerRecord& record, std::string& why);
    // Writes the record at `step`; raises rtl::Exception when it cannot be
    // written, so that no step runs without its record.
    void Advance(TMakeServerStep step);
    // Removes the record. False (with `why`) when it could not be removed.
    bool End(std::string& why);
    bool Active() const noexcept { return FActive; }

private:
    std::string FPath;
    TMakeServerRecord FRecord;
    bool FActive = false;
};

// Called after each record reaches the disk, with the step written. For the
// tests that end the program at a given step; nothing is installed
// otherwise.
using TJournalObserver = std::function<void(TMakeServerStep)>;
void SetJournalObserver(TJournalObserver observer);

} // namespace app
