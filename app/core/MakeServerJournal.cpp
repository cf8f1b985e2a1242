// The record of a make-server in progress.
#include "app/MakeServerJournal.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "RecordText.h"
#include "platform/Durable.h"
#include "platform/Files.h"
#include "rtl/Rtl.h"

namespace app {

namespace {

// Both FormatMakeServerRecord (as the writer's header) and SplitRecord (as the first line it
// expects) use this text, so a record is only ever read back by a program that writes the same
// first line.
constexpr const char* FirstLine = "SolvaneDBMaint make-server record 1";

// Pairs each step with the word stored in the record's "step" field. StepName and
// ParseMakeServerRecord both search this one table, so a step left out of it would be written as
// "?" and then refused on reading.
struct TStepName {
    TMakeServerStep Step;
    const char* Name;
};
// Searched linearly by value and by name, so the order of entries carries no meaning.
constexpr TStepName StepNames[] = {
    {TMakeServerStep::StoppingPrograms, "stopping-programs"},
    {TMakeServerStep::MovingAside, "moving-aside"},
    {TMakeServerStep::Restoring, "restoring"},
    {TMakeServerStep::Restored, "restored"},
    {TMakeServerStep::StartingPrograms, "starting-programs"},
    {TMakeServerStep::PutBack, "put-back"},
    {TMakeServerStep::Finished, "finished"},
};

// A function-local static, so the observer exists on first use whatever the order of static
// initialisation. It is empty until SetJournalObserver gives it a target, which is why Begin and
// Advance test it before calling.
TJournalObserver& Observer() {
    static TJournalObserver observer;
    return observer;
}

// Writes each byte as two lowercase digits, high half first; for example byte 167 gives 167/16 =
// 10 ('a') and 167%16 = 7 ('7'), so "a7". The output is twice as long as the input, and any byte
// of the settings file, newlines and tabs included, goes into the record as plain digits.
std::string ToHex(const std::string& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += Digits[byte / 16];
        out += Digits[byte % 16];
    }
    return out;
}

// Reverses ToHex. Text of odd length is refused before anything is read. A pair such as "a7" gives
// 10*16 + 7 = 167. A negative digit value marks a character that is not a hex digit; on that
// failure `bytes` may already hold the pairs read before it.
bool FromHex(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = RecordHexDigit(text[i]);
        const int low = RecordHexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// "a<TAB>b<TAB>c" of three escaped fields.
bool SplitSetting(const std::string& text, TSettingValue& setting) {
    // Exactly two tabs are required. For "sys\tkey\tval", first = 3 and second = 7, so the key is
    // substr(4, 7-3-1 = 3) = "key".
    const size_t first = text.find('\t');
    // Once `first` is npos, `second` stays npos and the test below refuses the text. A third tab
    // is refused too.
    const size_t second = first == std::string::npos ? first : text.find('\t', first + 1);
    if (second == std::string::npos || text.find('\t', second + 1) != std::string::npos) {
        return false;
    }
    return UnescapeRecordValue(text.substr(0, first), setting.Section) &&
           UnescapeRecordValue(text.substr(first + 1, second - first - 1), setting.Key) &&
           UnescapeRecordValue(text.substr(second + 1), setting.Value);
}

// Accepts decimal digits only: no sign and no spaces. Ten digits at most keep the sum well inside
// unsigned long long, and the range test then refuses values such as "4294967296" (2^32), which
// passes the length test.
bool ParseNumber(const std::string& text, std::uint32_t& number) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFULL) {
        return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

// Any value not in StepNames gives "?", which ParseMakeServerRecord would later refuse as an
// unknown step.
const char* StepName(TMakeServerStep step) {
    for (const TStepName& entry : StepNames) {
        if (entry.Step == step) {
            return entry.Name;
        }
    }
    return "?";
}

// Each setting goes on one "setting" line whose three fields are escaped one by one and joined
// with tabs, which SplitSetting takes apart again. "stopped" and "setting" may each appear any
// number of times; every other key appears exactly once.
std::string FormatMakeServerRecord(const TMakeServerRecord& record) {
    TRecordWriter text(FirstLine);
    text.Add("step", StepName(record.Step));
    text.Add("process", std::to_string(record.Process));
    text.Add("computer", record.Computer);
    text.Add("started", record.Started);
    text.Add("tool", record.ToolFolder);
    text.Add("database", record.Database);
    text.Add("aside", record.Aside);
    text.Add("original", record.Original);
    text.Add("backup", record.Backup);
    text.Add("server", record.Server);
    for (const std::string& program : record.Stopped) {
        text.Add("stopped", program);
    }
    for (const TSettingValue& setting : record.Settings) {
        text.AddRaw("setting", EscapeRecordValue(setting.Section) + "\t" +
                                   EscapeRecordValue(setting.Key) + "\t" +
                                   EscapeRecordValue(setting.Value));
    }
    text.Add("settings-existed", record.SettingsExisted ? "1" : "0");
    text.AddRaw("settings-before", ToHex(record.SettingsBefore));
    return text.Close();
}

// The record is reset first, so nothing from the caller's earlier value mixes into the result.
bool ParseMakeServerRecord(const std::string& text, TMakeServerRecord& record, std::string& why) {
    record = TMakeServerRecord{};
    std::vector<std::pair<std::string, std::string>> fields;
    if (!SplitRecord(text, FirstLine, fields, why)) {
        return false;
    }

    std::map<std::string, std::string> single;
    int lineNumber = 1;
    for (const auto& [key, raw] : fields) {
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (key == "setting") {
            TSettingValue setting;
            if (!SplitSetting(raw, setting)) {
                why = where + "a setting that cannot be read";
                return false;
            }
            record.Settings.push_back(setting);
            continue;
        }
        std::string value;
        if (!UnescapeRecordValue(raw, value)) {
            why = where + "a value that cannot be read";
            return false;
        }
        if (key == "stopped") {
            record.Stopped.push_back(value);
            continue;
        }
        // Keys other than "setting" and "stopped" may appear only once; a second copy fails rather
        // than quietly replacing the first.
        if (!single.emplace(key, value).second) {
            why = where + "\"" + key + "\" stands twice";
            return false;
        }
    }

    const char* required[] = {"step",
                              "process",
                              "computer",
                              "started",
                              "tool",
                              "database",
                              "aside",
                              "original",
                              "backup",
                              "server",
                              "settings-existed",
                              "settings-before"};
    // Every one of the twelve keys must be present.
    for (const char* key : required) {
        if (single.find(key) == single.end()) {
            why = std::string("\"") + key + "\" is missing";
            return false;
        }
    }
    // With all twelve present, any extra key makes the map larger; for example 13 entries against
    // 12 required names fails here.
    if (single.size() != std::size(required)) {
        why = "the record holds a key this program does not know";
        return false;
    }

    // There is no break, but the names in StepNames differ, so at most one entry can match.
    bool knownStep = false;
    for (const TStepName& entry : StepNames) {
        if (single["step"] == entry.Name) {
            record.Step = entry.Step;
            knownStep = true;
        }
    }
    if (!knownStep) {
        why = "unknown step \"" + single["step"] + "\"";
        return false;
    }
    if (!ParseNumber(single["process"], record.Process)) {
        why = "the process id cannot be read";
        return false;
    }
    const std::string& existed = single["settings-existed"];
    if (existed != "0" && existed != "1") {
        why = "\"settings-existed\" is neither 0 nor 1";
        return false;
    }
    record.SettingsExisted = existed == "1";
    if (!FromHex(single["settings-before"], record.SettingsBefore)) {
        why = "\"settings-before\" cannot be read";
        return false;
    }
    record.Computer = single["computer"];
    record.Started = single["started"];
    record.ToolFolder = single["tool"];
    record.Database = single["database"];
    record.Aside = single["aside"];
    record.Original = single["original"];
    record.Backup = single["backup"];
    record.Server = single["server"];
    // Original may be empty, because the command records no identity when there was no database at
    // the start; these three fields, however, must name something.
    if (record.Database.empty() || record.Aside.empty() || record.ToolFolder.empty()) {
        why = "the record names no database, aside name or tool folder";
        return false;
    }
    return true;
}

// A missing file means no make-server was interrupted and returns None. A folder, a link or a path
// that cannot be probed is Unreadable with a reason, as is a file that reads but fails to parse.
TJournalRead ReadMakeServerJournal(const std::string& path, TMakeServerRecord& record,
                                   std::string& why) {
    const platform::TPathProbe probe = platform::ProbePath(path);
    if (probe.Kind == platform::TPathKind::Missing) {
        return TJournalRead::None;
    }
    std::string text;
    if (probe.Kind != platform::TPathKind::File) {
        why = probe.Kind == platform::TPathKind::Unknown ? probe.Reason : "not a plain file";
        return TJournalRead::Unreadable;
    }
    if (!platform::ReadWholeFile(path, text)) {
        why = platform::ErrorText(errno);
        return TJournalRead::Unreadable;
    }
    return ParseMakeServerRecord(text, record, why) ? TJournalRead::Valid
                                                    : TJournalRead::Unreadable;
}

// An EEXIST failure is worded as a record already being there, and the caller then refuses to run.
// FActive is set only after the write succeeds, so End after a failed Begin leaves any existing
// record alone.
bool TMakeServerJournal::Begin(const TMakeServerRecord& record, std::string& why) {
    FRecord = record;
    // Passes true as the third argument, unlike Advance, which rewrites the record in place.
    if (!platform::WriteFileDurably(FPath, FormatMakeServerRecord(FRecord), true)) {
        why =
            errno == EEXIST ? std::string("a record is there already") : platform::ErrorText(errno);
        return false;
    }
    FActive = true;
    if (Observer()) {
        Observer()(FRecord.Step);
    }
    return true;
}

// Rewrites the whole record with the new step. A failed write throws rtl::Exception; in MakeServer
// that reaches the outer catch, which puts the database back or keeps the record for the next
// start. The observer hears of a step only after it is on the disk.
void TMakeServerJournal::Advance(TMakeServerStep step) {
    FRecord.Step = step;
    if (!platform::WriteFileDurably(FPath, FormatMakeServerRecord(FRecord))) {
        throw rtl::Exception(FPath + ": " + platform::ErrorText(errno));
    }
    if (Observer()) {
        Observer()(step);
    }
}

// Succeeds when the record is gone, even if the remove call itself failed, because the path then
// probes as Missing. Clearing FActive makes a second End do nothing.
bool TMakeServerJournal::End(std::string& why) {
    if (!FActive) {
        return true;
    }
    if (!platform::RemoveFileDurably(FPath) &&
        platform::ProbePath(FPath).Kind != platform::TPathKind::Missing) {
        why = platform::ErrorText(errno);
        return false;
    }
    FActive = false;
    return true;
}

// Replaces any earlier observer; an empty one turns notification off.
void SetJournalObserver(TJournalObserver observer) {
    Observer() = std::move(observer);
}

} // namespace app
