// The text form of the tool's records on the disk.
#include "RecordText.h"

#include <cstdio>

namespace app {

namespace {

// Key of the closing line that carries the checksum of everything before it.
constexpr const char* CheckKey = "check=";

} // namespace

// Only lowercase hex digits count, matching what EscapeRecordValue writes; anything else gives -1.
int RecordHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string RecordChecksum(const std::string& text) {
    // Each byte is xored into the hash, which is then multiplied; the result is written as 16
    // lowercase hex digits.
    unsigned long long hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char digits[17] = {};
    std::snprintf(digits, sizeof digits, "%016llx", hash);
    return digits;
}

std::string EscapeRecordValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    // Backslash and the three usual controls get short escapes, and other control bytes and DEL
    // become \xHH; bytes of 0x80 and up pass unchanged, so UTF-8 text survives.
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

bool UnescapeRecordValue(const std::string& text, std::string& value) {
    // value is cleared first and holds a partial result after a false return. A raw control byte,
    // a lone backslash at the end, an unknown escape, or \x without two lowercase hex digits all
    // fail.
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
            // Both digits after the x, at i + 1 and i + 2, must exist.
            if (i + 2 >= text.size()) {
                return false;
            }
            const int high = RecordHexDigit(text[i + 1]);
            const int low = RecordHexDigit(text[i + 2]);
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

void TRecordWriter::Add(const std::string& key, const std::string& value) {
    AddRaw(key, EscapeRecordValue(value));
}

// text goes in unescaped, so it must hold no line break, and a key must hold no '=', for
// SplitRecord to read the field back.
void TRecordWriter::AddRaw(const std::string& key, const std::string& text) {
    FText += key;
    FText += '=';
    FText += text;
    FText += '\n';
}

std::string TRecordWriter::Close() {
    // The checksum covers every line written so far; FText is left moved-from.
    FText += CheckKey + RecordChecksum(FText) + "\n";
    return std::move(FText);
}

bool SplitRecord(const std::string& text, const std::string& firstLine,
                 std::vector<std::pair<std::string, std::string>>& fields, std::string& why) {
    fields.clear();
    const std::string first = firstLine + "\n";
    if (text.compare(0, first.size(), first) != 0) {
        why = "not a record of this kind";
        return false;
    }
    // The check line closes the record; anything after it is damage.
    const size_t check = text.rfind(std::string("\n") + CheckKey);
    // text is non-empty here, since it passed the first-line check.
    if (check == std::string::npos || text.back() != '\n') {
        why = "the record is incomplete";
        return false;
    }
    const std::string body = text.substr(0, check + 1);
    const std::string sum = text.substr(check + 1 + std::string(CheckKey).size());
    // The checksum must be followed by exactly one line break and nothing else, and must match a
    // hash of everything up to the check line.
    if (sum != RecordChecksum(body) + "\n") {
        why = "the record's checksum does not match its content";
        return false;
    }
    size_t at = first.size();
    int lineNumber = 1;
    // body ends in a line break, so find always succeeds. Fields split at the first '=' and keep
    // their escaped values; lineNumber counts the first line as 1 for the error text.
    while (at < body.size()) {
        ++lineNumber;
        const size_t end = body.find('\n', at);
        const std::string line = body.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            why = "line " + std::to_string(lineNumber) + ": no \"=\"";
            return false;
        }
        // Duplicate keys are all kept, in file order.
        fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return true;
}

} // namespace app
