// The text form of the tool's records on the disk (the make-server record,
// the history of the backups, the record of a verification under way): a
// first line naming the record, "key=value" lines whose values have "\",
// line breaks and other control characters escaped, and a last line
// "check=" with a checksum of everything before it. A damaged, cut or
// edited record is refused as a whole. Private to the application core.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace app {

// The value of a lower-case hex digit; -1 for any other character.
int RecordHexDigit(char c);

// FNV-1a, 64 bits, as 16 hex digits.
std::string RecordChecksum(const std::string& text);

// "\" "\n" "\r" "\t" and other control characters as escapes ("\x1f").
std::string EscapeRecordValue(const std::string& value);
// Back; false for a plain control character or an escape that is none.
bool UnescapeRecordValue(const std::string& text, std::string& value);

// Writes a record: the first line, then one line per Add, then Close adds
// the check line and gives the whole text.
class TRecordWriter {
public:
    explicit TRecordWriter(const std::string& firstLine) : FText(firstLine + "\n") {}
    // key=value, the value escaped.
    void Add(const std::string& key, const std::string& value);
    // key=text, the text as it is (already in a form without line breaks).
    void AddRaw(const std::string& key, const std::string& text);
    std::string Close();

private:
    std::string FText;
};

// The lines of a record: its first line and checksum are checked, and each
// line after the first is split at its first "=" into key and raw
// (still escaped) value. False (with `why`) for anything that is not one
// whole, intact record.
bool SplitRecord(const std::string& text, const std::string& firstLine,
                 std::vector<std::pair<std::string, std::string>>& fields, std::string& why);

} // namespace app
