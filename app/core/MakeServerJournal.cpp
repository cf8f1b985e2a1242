// The record of a make-server in progress.
#include "app/MakeServerJournal.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/Durable.h"
#include "platform/Files.h"
#include "rtl/Rtl.h"

namespace app {

namespace {

constexpr const char* FirstLine = "SolvaneDBMaint make-server record 1";
constexpr const char* CheckKey = "check=";

struct TStepName {
    TMakeServerStep Step;
    const char* Name;
};
constexpr TStepName StepNames[] = {
    {TMakeServerStep::StoppingPrograms, "stopping-programs"},
    {TMakeServerStep::MovingAside, "moving-aside"},
    {TMakeServerStep::Restoring, "restoring"},
    {TMakeServerStep::Restored, "restored"},
    {TMakeServerStep::StartingPrograms, "starting-programs"},
    {TMakeServerStep::PutBack, "put-back"},
    {TMakeServerStep::Finished, "finished"},
};

TJournalObserver& Observer() {
    static TJournalObserver observer;
    return observer;
}

// FNV-1a, 64 bits, as 16 hex digits.
std::string Checksum(const std::string& text) {
    unsigned long long hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char digits[17] = {};
    std::snprintf(digits, sizeof digits, "%016llx", hash);
    return digits;
}

std::string Escape(const std::string& value) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char hex[5] = {};
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool Unescape(const std::string& text, std::string& value) {
    value.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false; // written escaped, never plain
        }
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\':
            value += '\\';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'x': {
            if (i + 2 >= text.size()) {
                return false;
            }
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            value += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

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

bool FromHex(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// "a<TAB>b<TAB>c" of three escaped fields.
bool SplitSetting(const std::string& text, TSettingValue& setting) {
    const size_t first = text.find('\t');
    const size_t second = first == std::string::npos ? first : text.find('\t', first + 1);
    if (second == std::string::npos || text.find('\t', second + 1) != std::string::npos) {
        return false;
    }
    return Unescape(text.substr(0, first), setting.Section) &&
           Unescape(text.substr(first + 1, second - first - 1), setting.Key) &&
           Unescape(text.substr(second + 1), setting.Value);
}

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

const char* StepName(TMakeServerStep step) {
    for (const TStepName& entry : StepNames) {
        if (entry.Step == step) {
            return entry.Name;
        }
    }
    return "?";
}

std::string FormatMakeServerRecord(const TMakeServerRecord& record) {
    std::string text = std::string(FirstLine) + "\n";
    const auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += '=';
        text += Escape(value);
        text += '\n';
    };
    line("step", StepName(record.Step));
    line("process", std::to_string(record.Process));
    line("computer", record.Computer);
    line("started", record.Started);
    line("tool", record.ToolFolder);
    line("database", record.Database);
    line("aside", record.Aside);
    line("original", record.Original);
    line("backup", record.Backup);
    line("server", record.Server);
    for (const std::string& program : record.Stopped) {
        line("stopped", program);
    }
    for (const TSettingValue& setting : record.Settings) {
        text += "setting=" + Escape(setting.Section) + "\t" + Escape(setting.Key) + "\t" +
                Escape(setting.Value) + "\n";
    }
    line("settings-existed", record.SettingsExisted ? "1" : "0");
    text += "settings-before=" + ToHex(record.SettingsBefore) + "\n";
    text += CheckKey + Checksum(text) + "\n";
    return text;
}

bool ParseMakeServerRecord(const std::string& text, TMakeServerRecord& record, std::string& why) {
    record = TMakeServerRecord{};
    const std::string first = std::string(FirstLine) + "\n";
    if (text.compare(0, first.size(), first) != 0) {
        why = "not a make-server record";
        return false;
    }
    // The check line closes the record; anything after it is damage.
    const size_t check = text.rfind(std::string("\n") + CheckKey);
    if (check == std::string::npos || text.empty() || text.back() != '\n') {
        why = "the record is incomplete";
        return false;
    }
    const std::string body = text.substr(0, check + 1);
    const std::string sum = text.substr(check + 1 + std::string(CheckKey).size());
    if (sum != Checksum(body) + "\n") {
        why = "the record's checksum does not match its content";
        return false;
    }

    std::map<std::string, std::string> single;
    size_t at = first.size();
    int lineNumber = 1;
    while (at < body.size()) {
        ++lineNumber;
        const size_t end = body.find('\n', at);
        const std::string line = body.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (equals == std::string::npos) {
            why = where + "no \"=\"";
            return false;
        }
        const std::string key = line.substr(0, equals);
        const std::string raw = line.substr(equals + 1);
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
        if (!Unescape(raw, value)) {
            why = where + "a value that cannot be read";
            return false;
        }
        if (key == "stopped") {
            record.Stopped.push_back(value);
            continue;
        }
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
    for (const char* key : required) {
        if (single.find(key) == single.end()) {
            why = std::string("\"") + key + "\" is missing";
            return false;
        }
    }
    if (single.size() != std::size(required)) {
        why = "the record holds a key this program does not know";
        return false;
    }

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
    if (record.Database.empty() || record.Aside.empty() || record.ToolFolder.empty()) {
        why = "the record names no database, aside name or tool folder";
        return false;
    }
    return true;
}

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

bool TMakeServerJournal::Begin(const TMakeServerRecord& record, std::string& why) {
    FRecord = record;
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

void TMakeServerJournal::Advance(TMakeServerStep step) {
    FRecord.Step = step;
    if (!platform::WriteFileDurably(FPath, FormatMakeServerRecord(FRecord))) {
        throw rtl::Exception(FPath + ": " + platform::ErrorText(errno));
    }
    if (Observer()) {
        Observer()(step);
    }
}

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

void SetJournalObserver(TJournalObserver observer) {
    Observer() = std::move(observer);
}

} // namespace app
