// The history of the backups.
#include "app/BackupHistory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "RecordText.h"
#include "app/Settings.h"
#include "platform/Durable.h"
#include "platform/Files.h"
#include "platform/SingleCopy.h"

namespace app {

namespace {

// Every record opens with this exact line, and RecordStarts finds records only by it (followed by
// a line break, at the start of a line), so a file whose records open with any other text yields
// no records at all.
constexpr const char* FirstLine = "SolvaneDBMaint backup record 1";

// Past this size an append drops the oldest records first, down to the
// second size: about a year of daily backups, read in a moment.
constexpr size_t HistoryLimit = 4U << 20;
// Limit is 4 MiB (4,194,304 bytes) and Keep is 3 MiB, so a trim leaves about 1 MiB of room and the
// next trim comes only after that much has been appended again.
constexpr size_t HistoryKeep = 3U << 20;
// The name of the claim that lets one process at a time drop records.
constexpr const char* HistoryClaimName = "SolvaneDBMaint-history";

// Pairs an enum value, held as int, with the word written for it in a record; each table serves
// both writing (NameOf) and reading (ValueOf).
struct TName {
    int Value;
    const char* Name;
};
constexpr TName OutcomeNames[] = {
    {static_cast<int>(TBackupOutcome::Verified), "verified"},
    {static_cast<int>(TBackupOutcome::Unverified), "unverified"},
    {static_cast<int>(TBackupOutcome::Failed), "failed"},
};
constexpr TName OriginNames[] = {
    {static_cast<int>(TBackupOrigin::Window), "window"},
    {static_cast<int>(TBackupOrigin::CommandLine), "command-line"},
};

// Linear search of the table. A value not in it is written as "?", which ValueOf cannot read back,
// so such a record is later counted as damaged.
template <size_t N> const char* NameOf(const TName (&names)[N], int value) {
    for (const TName& entry : names) {
        if (entry.Value == value) {
            return entry.Name;
        }
    }
    return "?";
}

// Exact, case-sensitive match; `value` is set only on a match and left as it was otherwise.
template <size_t N> bool ValueOf(const TName (&names)[N], const std::string& name, int& value) {
    for (const TName& entry : names) {
        if (name == entry.Name) {
            value = entry.Value;
            return true;
        }
    }
    return false;
}

// At most 19 digits and nothing else: the largest such number, 9,999,999,999,999,999,999, is below
// the uint64 maximum of 18,446,744,073,709,551,615. So stoull can neither throw nor accept the
// signs or leading spaces it would otherwise take.
bool ParseCount(const std::string& text, std::uint64_t& number) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    number = std::stoull(text);
    return true;
}

// Reads "a<TAB>b<TAB>c" of escaped fields.
bool SplitRemoval(const std::string& raw, TRetentionRemoval& removal) {
    // Exactly two tabs are required. For "a.fbk\t1\told", first is 5 and second is 7; a third tab,
    // or fewer than two, makes the removal unreadable.
    const size_t first = raw.find('\t');
    const size_t second = first == std::string::npos ? first : raw.find('\t', first + 1);
    if (second == std::string::npos || raw.find('\t', second + 1) != std::string::npos) {
        return false;
    }
    std::string removed;
    if (!UnescapeRecordValue(raw.substr(0, first), removal.File) ||
        !UnescapeRecordValue(raw.substr(first + 1, second - first - 1), removed) ||
        !UnescapeRecordValue(raw.substr(second + 1), removal.Why)) {
        return false;
    }
    // Only the exact texts "0" and "1" are accepted; "01" or "true" fail.
    if (removed != "0" && removed != "1") {
        return false;
    }
    removal.Removed = removed == "1";
    return true;
}

// Days from 1970-01-01 to a date of the Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counts years from March, so that February and its leap day come last in the year. Month 3
    // gives day-of-year 0 below, and month 1 gives (153*10+2)/5 = 306.
    year -= month <= 2 ? 1 : 0;
    // Floors the division for negative years, so each era is a 400-year block of 146097 days;
    // 719468 then shifts the count so that 1970 starts at 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Wall-clock seconds with no time zone and no leap seconds. It only serves to tell the distance
// between two times written the same way.
std::int64_t SecondsOf(const TDateTime& time) {
    return DaysFromCivil(time.Year, static_cast<unsigned>(time.Month),
                         static_cast<unsigned>(time.Day)) *
               86400 +
           time.Hour * 3600 + time.Minute * 60 + time.Second;
}

// Where each record starts: the first line at the start of a line.
std::vector<size_t> RecordStarts(const std::string& text) {
    // Searching for the header plus "\n" and keeping only hits at offset 0 or right after a '\n'
    // means a value that merely contains the header text mid-line does not start a record.
    std::vector<size_t> starts;
    const std::string first = std::string(FirstLine) + "\n";
    for (size_t at = text.find(first); at != std::string::npos; at = text.find(first, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') {
            starts.push_back(at);
        }
    }
    return starts;
}

} // namespace

// Always the 19-character shape that ParseRecordTime checks for. A year outside 0..9999 widens or
// changes it, and such a time cannot be read back.
std::string FormatRecordTime(const TDateTime& time) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.Year, time.Month,
                  time.Day, time.Hour, time.Minute, time.Second);
    return text;
}

bool ParseRecordTime(const std::string& text, TDateTime& time) {
    // yyyy-mm-dd hh:mm:ss
    static constexpr const char* Shape = "dddd-dd-dd dd:dd:dd";
    // The shape is checked character by character before any stoi, so the number lambda below only
    // ever sees digits and cannot throw.
    if (text.size() != 19) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (Shape[i] == 'd' ? !digit : text[i] != Shape[i]) {
            return false;
        }
    }
    const auto number = [&text](size_t at, size_t length) {
        return std::stoi(text.substr(at, length));
    };
    TDateTime read;
    read.Year = number(0, 4);
    read.Month = number(5, 2);
    read.Day = number(8, 2);
    read.Hour = number(11, 2);
    read.Minute = number(14, 2);
    read.Second = number(17, 2);
    // February allows 29 whatever the year, and the year itself is not range-checked.
    static constexpr int DaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (read.Month < 1 || read.Month > 12 || read.Day < 1 || read.Day > DaysIn[read.Month - 1] ||
        read.Hour > 23 || read.Minute > 59 || read.Second > 59) {
        return false;
    }
    // `time` changes only on success; on any failure the caller's value stays as it was.
    time = read;
    return true;
}

// Positive when `to` is later. From 23:00:00 on one day to 01:00:00 two calendar days later gives
// 2*86400 - 22*3600 = 93600.
std::int64_t SecondsBetween(const TDateTime& from, const TDateTime& to) {
    return SecondsOf(to) - SecondsOf(from);
}

// The keys are written in the exact order ParseBackupRecord requires: the ten fixed keys, every
// line, omitted, then the removals. Adding or moving a field needs the same change there.
std::string FormatBackupRecord(const TBackupRecord& record) {
    TRecordWriter text(FirstLine);
    text.Add("origin", NameOf(OriginNames, static_cast<int>(record.Origin)));
    text.Add("started", FormatRecordTime(record.Started));
    text.Add("ended", FormatRecordTime(record.Ended));
    text.Add("server", record.Server);
    text.Add("database", record.Database);
    text.Add("file", record.File);
    text.Add("size", std::to_string(record.Size));
    text.Add("outcome", NameOf(OutcomeNames, static_cast<int>(record.Outcome)));
    text.Add("verify", record.VerifyAsked ? "1" : "0");
    text.Add("why", record.Why);
    for (const std::string& line : record.Lines) {
        text.Add("line", line);
    }
    text.Add("omitted", std::to_string(record.LinesOmitted));
    for (const TRetentionRemoval& removal : record.Removals) {
        // Each part is escaped on its own and joined with raw tabs, added through AddRaw, so
        // SplitRemoval can split on the tabs before unescaping each part.
        text.AddRaw("removal", EscapeRecordValue(removal.File) + "\t" +
                                   (removal.Removed ? "1" : "0") + "\t" +
                                   EscapeRecordValue(removal.Why));
    }
    return text.Close();
}

bool ParseBackupRecord(const std::string& text, TBackupRecord& record, std::string& why) {
    // Reset first, but fields are filled as they are read. On a failure, `record` may already hold
    // part of the values, for example Started.
    record = TBackupRecord{};
    std::vector<std::pair<std::string, std::string>> fields;
    if (!SplitRecord(text, FirstLine, fields, why)) {
        return false;
    }
    // The keys stand in this order, each once; then any number of "line",
    // "omitted", and any number of "removal".
    static constexpr const char* Fixed[] = {"origin", "started", "ended",   "server", "database",
                                            "file",   "size",    "outcome", "verify", "why"};
    size_t at = 0;
    // Consumes one field only if its key is the expected one, advancing `at` past it; `why` names
    // the key that failed.
    const auto next = [&](const char* key, std::string& value) {
        if (at == fields.size() || fields[at].first != key) {
            why = std::string("\"") + key + "\" is missing or out of order";
            return false;
        }
        if (!UnescapeRecordValue(fields[at++].second, value)) {
            why = std::string("\"") + key + "\" holds a value that cannot be read";
            return false;
        }
        return true;
    };
    // Indexed like Fixed: 0 origin, 1 started, 2 ended, 3 server, 4 database, 5 file, 6 size, 7
    // outcome, 8 verify, 9 why.
    std::string values[std::size(Fixed)];
    for (size_t i = 0; i < std::size(Fixed); ++i) {
        if (!next(Fixed[i], values[i])) {
            return false;
        }
    }
    int origin = 0;
    int outcome = 0;
    // Short-circuits at the first unreadable value. Size is parsed straight into the record.
    const bool read =
        ValueOf(OriginNames, values[0], origin) && ParseRecordTime(values[1], record.Started) &&
        ParseRecordTime(values[2], record.Ended) && ParseCount(values[6], record.Size) &&
        ValueOf(OutcomeNames, values[7], outcome) && (values[8] == "0" || values[8] == "1");
    if (!read) {
        why = "a value of the record cannot be read";
        return false;
    }
    record.Origin = static_cast<TBackupOrigin>(origin);
    record.Server = std::move(values[3]);
    record.Database = std::move(values[4]);
    record.File = std::move(values[5]);
    record.Outcome = static_cast<TBackupOutcome>(outcome);
    record.VerifyAsked = values[8] == "1";
    record.Why = std::move(values[9]);
    std::string value;
    // Zero or more "line" fields. "omitted" must follow even when it is zero, and its own error
    // text replaces the one `next` set.
    while (at < fields.size() && fields[at].first == "line") {
        if (!next("line", value)) {
            return false;
        }
        record.Lines.push_back(value);
    }
    if (!next("omitted", value) || !ParseCount(value, record.LinesOmitted)) {
        why = "\"omitted\" is missing or cannot be read";
        return false;
    }
    // Removal values are not unescaped as a whole; SplitRemoval unescapes each tab-separated part.
    for (; at < fields.size() && fields[at].first == "removal"; ++at) {
        TRetentionRemoval removal;
        if (!SplitRemoval(fields[at].second, removal)) {
            why = "a removal that cannot be read";
            return false;
        }
        record.Removals.push_back(removal);
    }
    // Anything left, such as a "line" after a removal or a second "omitted", fails the whole
    // record.
    if (at != fields.size()) {
        why = "\"" + fields[at].first + "\" is unknown or out of order";
        return false;
    }
    return true;
}

// Text before the first record counts as one damaged part. For example, junk, one good record and
// one broken record give one record and a damaged count of 2. Empty text gives none and 0.
std::vector<TBackupRecord> ParseBackupHistory(const std::string& text, size_t* damaged) {
    std::vector<TBackupRecord> records;
    size_t skipped = 0;
    const std::vector<size_t> starts = RecordStarts(text);
    if (starts.empty() ? !text.empty() : starts.front() > 0) {
        ++skipped; // something before the first record
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        std::string part = text.substr(starts[i], end - starts[i]);
        // A record is followed by nothing but line breaks before the next.
        while (part.size() > 1 && part.back() == '\n' && part[part.size() - 2] == '\n') {
            part.pop_back();
        }
        TBackupRecord record;
        std::string why;
        if (ParseBackupRecord(part, record, why)) {
            records.push_back(std::move(record));
        } else {
            ++skipped;
        }
    }
    if (damaged != nullptr) {
        *damaged = skipped;
    }
    return records;
}

std::string BackupHistoryPath() {
    return ToolFolder() + BackupHistoryFile;
}

// A missing file is an empty history, not an error. Damaged records are dropped without a word.
bool ReadBackupHistory(const std::string& path, std::vector<TBackupRecord>& records,
                       std::string& why) {
    records.clear();
    std::string text;
    if (!platform::ReadWholeFile(path, text)) {
        if (errno == ENOENT) {
            return true;
        }
        why = platform::ErrorText(errno);
        return false;
    }
    records = ParseBackupHistory(text);
    return true;
}

namespace {

// `>= 0` lets a later record with the same Ended time replace an earlier one, so among ties the
// last in file order wins. The pointer refers into `records` and is valid only while that vector
// is unchanged.
template <typename Pick>
const TBackupRecord* Newest(const std::vector<TBackupRecord>& records, Pick pick) {
    const TBackupRecord* newest = nullptr;
    for (const TBackupRecord& record : records) {
        if (pick(record) &&
            (newest == nullptr || SecondsBetween(newest->Ended, record.Ended) >= 0)) {
            newest = &record;
        }
    }
    return newest;
}

} // namespace

const TBackupRecord* LastVerifiedBackup(const std::vector<TBackupRecord>& records) {
    return Newest(records, [](const TBackupRecord& record) {
        return record.Outcome == TBackupOutcome::Verified;
    });
}

const TBackupRecord* LastCommandLineRun(const std::vector<TBackupRecord>& records) {
    return Newest(records, [](const TBackupRecord& record) {
        return record.Origin == TBackupOrigin::CommandLine;
    });
}

// Truncating division by the thresholds 60, 3600 and 86400: 7199 seconds counts as 1 hour, and a
// negative age falls in the first case.
std::string AgeText(std::int64_t seconds) {
    if (seconds < 60) {
        return "방금";
    }
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + "분 전";
    }
    if (seconds < 86400) {
        return std::to_string(seconds / 3600) + "시간 전";
    }
    return std::to_string(seconds / 86400) + "일 전";
}

TBackupStatus BackupStatus(const std::vector<TBackupRecord>& records, const TDateTime& now,
                           std::int64_t intervalSeconds) {
    TBackupStatus status;
    const TBackupRecord* verified = LastVerifiedBackup(records);
    if (verified == nullptr) {
        status.Text = "검증된 백업이 아직 없습니다";
        status.Warn = true;
    } else {
        // A clock set back shows the backup as just made, never in the future.
        const std::int64_t age = std::max<std::int64_t>(0, SecondsBetween(verified->Ended, now));
        status.Text = "마지막 검증된 백업: " + FormatRecordTime(verified->Ended).substr(0, 16) +
                      " (" + AgeText(age) + ")";
        // With an interval of 86400 the warning starts past 172800 seconds. substr(0, 16) keeps
        // "yyyy-mm-dd hh:mm" and drops the seconds.
        status.Warn = age > 2 * intervalSeconds;
    }
    const TBackupRecord* scheduled = LastCommandLineRun(records);
    // Only the newest command-line run counts: a failure followed by a later verified run does not
    // warn. An Unverified outcome warns only when verification was asked for.
    if (scheduled != nullptr &&
        (scheduled->Outcome == TBackupOutcome::Failed ||
         (scheduled->VerifyAsked && scheduled->Outcome != TBackupOutcome::Verified))) {
        status.Text +=
            " - 마지막 자동 백업 실패 (" + FormatRecordTime(scheduled->Started).substr(0, 16) + ")";
        status.Warn = true;
    }
    return status;
}

bool AppendBackupRecord(const std::string& path, const TBackupRecord& record, std::string& why) {
    const std::string entry = FormatBackupRecord(record);
    std::string text;
    // A missing file leaves `text` empty and is read as an empty history. Any other read failure
    // stops the append.
    if (!platform::ReadWholeFile(path, text) && errno != ENOENT) {
        why = platform::ErrorText(errno);
        return false;
    }
    if (text.size() + entry.size() > HistoryLimit) {
        // The oldest records go; one process at a time, so that no record
        // another one appends meanwhile is lost. Should that not be possible
        // now, the record is appended all the same.
        std::unique_ptr<platform::TFolderClaim> claim;
        // Up to 50 tries 100 ms apart, about 5 seconds. The loop also stops on any state other
        // than Another, and only Ours goes on to trim; every other case falls through to a plain
        // append.
        for (int attempt = 0; attempt < 50; ++attempt) {
            claim = std::make_unique<platform::TFolderClaim>(platform::FolderOf(path),
                                                             HistoryClaimName);
            if (claim->State() != platform::TFolderClaim::TState::Another) {
                break;
            }
            claim.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The file is read again under the claim, because another process may have appended since
        // the first read.
        if (claim && claim->State() == platform::TFolderClaim::TState::Ours &&
            platform::ReadWholeFile(path, text)) {
            const std::vector<size_t> starts = RecordStarts(text);
            size_t from = text.size();
            // Walks from the newest record back and keeps the longest tail that still fits within
            // HistoryKeep together with the new entry. If even the newest record does not fit,
            // `from` stays at the end and only the new entry is written. Text before the first
            // kept record always goes.
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
                if (text.size() - *it + entry.size() > HistoryKeep) {
                    break;
                }
                from = *it;
            }
            std::string kept = text.substr(from);
            if (!kept.empty() && kept.back() != '\n') {
                kept += '\n';
            }
            // The whole file is rewritten. A failure here returns false without trying an append.
            if (platform::WriteFileDurably(path, kept + entry)) {
                return true;
            }
            why = platform::ErrorText(errno);
            return false;
        }
    }
    // A record cut short by a crash ends without a line break: the next one
    // still begins on a line of its own.
    const std::string prefix = !text.empty() && text.back() != '\n' ? "\n" : "";
    if (!platform::AppendFileDurably(path, prefix + entry)) {
        why = platform::ErrorText(errno);
        return false;
    }
    return true;
}

void TRecordLines::Add(const std::string& line) {
    if (FFirst.size() < FHead) {
        FFirst.push_back(line);
        return;
    }
    if (FTail == 0) {
        ++FOmitted;
        return;
    }
    if (FLast.size() < FTail) {
        FLast.push_back(line);
        return;
    }
    FLast[FNext] = line;
    FNext = (FNext + 1) % FTail;
    ++FOmitted;
}

void TRecordLines::MoveTo(TBackupRecord& record) {
    record.Lines = std::move(FFirst);
    // Rotating by FNext puts the oldest kept line first: {6,7,5} becomes {5,6,7}, giving Lines
    // {1,2,5,6,7}. Until the ring is full, FNext is 0 and the rotate changes nothing.
    std::rotate(FLast.begin(), FLast.begin() + static_cast<std::ptrdiff_t>(FNext), FLast.end());
    record.Lines.insert(record.Lines.end(), std::make_move_iterator(FLast.begin()),
                        std::make_move_iterator(FLast.end()));
    record.LinesOmitted = FOmitted;
    // clear() on the moved-from vectors, together with the resets, lets the same object collect a
    // new run from empty.
    FFirst.clear();
    FLast.clear();
    FNext = 0;
    FOmitted = 0;
}

} // namespace app
