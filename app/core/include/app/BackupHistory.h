// The history of the backups: one record per backup, from the window or
// from the command line (a scheduled run), appended to
// "SolvaneDBMaint-history.txt" in the tool's folder.
//
// A record is text: a first line naming it, "key=value" lines (values with
// "\", line breaks and other control characters escaped) and a last line
// "check=" with a checksum of the record, so that a record cut short by a
// crash in the middle of its append, or edited by hand, is skipped instead
// of being half understood. Records follow each other; each one begins on a
// line of its own. The reader takes every intact record and skips the rest,
// so one damaged record never hides the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Widgets.h"

namespace app {

// The history's file name in the tool's folder.
inline constexpr const char* BackupHistoryFile = "SolvaneDBMaint-history.txt";

// How a backup ended.
enum class TBackupOutcome {
    Verified,   // the backup is complete, and it was restored and validated
    Unverified, // the backup is complete; verification was off, or it failed (Why)
    Failed,     // no usable backup was made (Why)
};

// Who asked for the backup.
enum class TBackupOrigin {
    Window,      // the window's "DB백업"
    CommandLine, // "--backup", as a scheduler runs it
};

// One backup file that retention removed after this backup, or meant to.
struct TRetentionRemoval {
    std::string File; // full path
    bool Removed = false;
    std::string Why; // why it was due ("보관 개수 초과", "보관 기간 초과"), and why it stays
    friend bool operator==(const TRetentionRemoval&, const TRetentionRemoval&) = default;
};

struct TBackupRecord {
    TBackupOrigin Origin = TBackupOrigin::Window;
    TDateTime Started; // local time, to the second
    TDateTime Ended;
    std::string Server;     // the database server's address
    std::string Database;   // the database path, as the server sees it
    std::string File;       // the backup file (its final name); empty when none was made
    std::uint64_t Size = 0; // the backup file's size in bytes (0: unknown or none)
    TBackupOutcome Outcome = TBackupOutcome::Failed;
    bool VerifyAsked = false; // verification was on for this backup
    // Unverified: the verification's failed step and its error (empty when
    // verification was off). Failed: what failed, with the server's text.
    std::string Why;
    // The output lines the window showed (or the log got): the first and
    // the last ones of a long output, with the number left out between.
    std::vector<std::string> Lines;
    std::uint64_t LinesOmitted = 0;
    // What retention did after this backup (only after a successful one).
    std::vector<TRetentionRemoval> Removals;

    friend bool operator==(const TBackupRecord&, const TBackupRecord&) = default;
};

// The record as text (ending in a line break), and back. Parse is false
// (with `why`) for anything that is not one complete, intact record.
std::string FormatBackupRecord(const TBackupRecord& record);
bool ParseBackupRecord(const std::string& text, TBackupRecord& record, std::string& why);

// Every intact record of a history's text, oldest first; `damaged` (when
// given) counts the parts that were skipped.
std::vector<TBackupRecord> ParseBackupHistory(const std::string& text, size_t* damaged = nullptr);

// The history file of the tool's folder.
std::string BackupHistoryPath();

// Reads the history at `path`. A missing file is an empty history (true);
// false (with `why`) when the file is there but cannot be read.
bool ReadBackupHistory(const std::string& path, std::vector<TBackupRecord>& records,
                       std::string& why);

// The newest record (by its end) that is verified / that came from the
// command line; nullptr when there is none.
const TBackupRecord* LastVerifiedBackup(const std::vector<TBackupRecord>& records);
const TBackupRecord* LastCommandLineRun(const std::vector<TBackupRecord>& records);

// Seconds from `from` to `to` (negative when `to` comes first), both local
// times of one calendar.
std::int64_t SecondsBetween(const TDateTime& from, const TDateTime& to);

// "yyyy-mm-dd hh:mm:ss", and back (false for anything else).
std::string FormatRecordTime(const TDateTime& time);
bool ParseRecordTime(const std::string& text, TDateTime& time);

// What the window says of the last verified backup, at a glance.
struct TBackupStatus {
    std::string Text;
    bool Warn = false; // shown in the warning colour
};
// How often backups are expected when no schedule says otherwise: daily.
inline constexpr std::int64_t DefaultBackupIntervalSeconds = 24 * 60 * 60;
// "마지막 검증된 백업: 2024-06-19 22:17 (3시간 전)", or that there is none
// yet. Warn when there is none, when it is older than twice
// `intervalSeconds`, or when the last run from the command line (a
// scheduled one) failed or could not verify what it was asked to; the text
// then says so.
TBackupStatus BackupStatus(const std::vector<TBackupRecord>& records, const TDateTime& now,
                           std::int64_t intervalSeconds = DefaultBackupIntervalSeconds);
// An age in words: "방금", "5분 전", "3시간 전", "2일 전".
std::string AgeText(std::int64_t seconds);

// Appends the record to the history at `path`, on the disk when it returns
// true; a crash in the middle leaves the earlier records intact. Records
// beyond the history's size limit go, the oldest first. False (with `why`)
// when it could not be written.
bool AppendBackupRecord(const std::string& path, const TBackupRecord& record, std::string& why);

// Keeps a command's output for its record as it comes: the first `head`
// and the last `tail` lines, and the number of the others.
class TRecordLines {
public:
    explicit TRecordLines(size_t head = 20, size_t tail = 100) : FHead(head), FTail(tail) {}
    void Add(const std::string& line);
    // Moves the lines kept into the record's Lines and LinesOmitted.
    void MoveTo(TBackupRecord& record);

private:
    size_t FHead;
    size_t FTail;
    std::vector<std::string> FFirst;
    std::vector<std::string> FLast; // a ring of FTail lines once full
    size_t FNext = 0;               // where the ring's next line goes
    std::uint64_t FOmitted = 0;
};

} // namespace app
