/*
 * Holds the pane's lines as UTF-8 bytes packed into blocks of at most BlockBytes. FEnds gives each
 * line's end offset in its block, and each block's FirstLine lets a line's block be found by
 * binary search; a longer line gets a block of its own. On that store sit a caret and an anchor
 * measured in bytes and kept on character starts, character and word stepping, and edits that
 * rewrite everything from the edited line's block onward. Free helpers convert byte columns to
 * UTF-16 indexes and back, and pick scroll tops and row steps for views of wrapped lines.
 */
#include "app/PaneText.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/Widgets.h"

namespace app {

namespace {

// Blocks of the store: big enough that their spare ends cost little, small
// enough that growing by one costs little, and a line's end in its block
// fits in 16 bits.
constexpr size_t BlockBytes = 65535;

// True for the 10xxxxxx bytes that continue a UTF-8 sequence.
bool IsContinuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a lead byte starts (1 for a byte that
// starts none, so that every step moves on).
size_t SequenceLength(unsigned char lead) noexcept {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

enum class TCharClass { Word, Blank, Other };

// Bytes of 0x80 and up, and so every byte of a non-ASCII character, count as word bytes alongside
// ASCII letters, digits and underscore; only space and tab are blank.
TCharClass ClassOf(unsigned char byte) noexcept {
    if (byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') ||
        ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z')) {
        return TCharClass::Word;
    }
    return byte == ' ' || byte == '\t' ? TCharClass::Blank : TCharClass::Other;
}

} // namespace

TPaneText::TPaneText() = default;
TPaneText::~TPaneText() = default;

// --- the store ---------------------------------------------------------------

void TPaneText::Push(std::string_view bytes) {
    // Appends one line, copying the caller's bytes. An oversized line is later recognised by its
    // block's Capacity exceeding BlockBytes, so its FEnds entry of 0 is never read.
    const size_t line = FEnds.size();
    if (bytes.size() > BlockBytes) {
        // A block of its own, the line's end being the block's.
        TBlock own;
        own.Capacity = own.Used = bytes.size();
        own.Bytes.reset(new char[bytes.size()]);
        std::memcpy(own.Bytes.get(), bytes.data(), bytes.size());
        own.FirstLine = line;
        FBlocks.push_back(std::move(own));
        FEnds.push_back(0);
        return;
    }
    // A new block opens when there is none, when the last is an oversized line's own block, or
    // when the line would overflow the last; Used thus never exceeds BlockBytes and fits the
    // 16-bit end.
    if (FBlocks.empty() || FBlocks.back().Capacity > BlockBytes ||
        FBlocks.back().Used + bytes.size() > BlockBytes) {
        TBlock fresh;
        fresh.Capacity = BlockBytes;
        // Not zeroed: pages are touched only as lines fill them.
        fresh.Bytes.reset(new char[BlockBytes]);
        fresh.FirstLine = line;
        FBlocks.push_back(std::move(fresh));
    }
    TBlock& block = FBlocks.back();
    if (!bytes.empty()) { // an empty view may carry no pointer at all
        std::memcpy(block.Bytes.get() + block.Used, bytes.data(), bytes.size());
    }
    block.Used += bytes.size();
    FEnds.push_back(static_cast<uint16_t>(block.Used));
}

size_t TPaneText::BlockOf(size_t line) const {
    const auto after = std::upper_bound(
        FBlocks.begin(), FBlocks.end(), line,
        [](size_t wanted, const TBlock& block) { return wanted < block.FirstLine; });
    return static_cast<size_t>(after - FBlocks.begin()) - 1;
}

std::string_view TPaneText::Line(size_t index) const {
    if (index >= FEnds.size()) {
        throw std::out_of_range("TPaneText::Line");
    }
    const TBlock& block = FBlocks[BlockOf(index)];
    if (block.Capacity > BlockBytes) {
        return {block.Bytes.get(), block.Used};
    }
    // A line starts where the previous line in the same block ended, e.g. ends 3 and 8 give the
    // second line bytes 3 to 8.
    const size_t start = index == block.FirstLine ? 0 : FEnds[index - 1];
    return {block.Bytes.get() + start, FEnds[index] - start};
}

size_t TPaneText::HeldBytes() const noexcept {
    // Counts reserved block bytes, not just used ones, plus two bytes per line for FEnds.
    size_t bytes = FEnds.size() * sizeof(uint16_t);
    for (const TBlock& block : FBlocks) {
        bytes += block.Capacity;
    }
    return bytes;
}

// --- the lines -----------------------------------------------------------------

std::vector<std::string> TPaneText::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(FEnds.size());
    for (size_t i = 0; i < FEnds.size(); ++i) {
        lines.emplace_back(Line(i));
    }
    return lines;
}

std::string TPaneText::Text(std::string_view lineBreak) const {
    std::string text;
    for (size_t i = 0; i < FEnds.size(); ++i) {
        if (i > 0) {
            text += lineBreak;
        }
        text += Line(i);
    }
    return text;
}

void TPaneText::Clear() {
    FEnds.clear();
    // shrink_to_fit releases the index and block list rather than keeping their capacity.
    FEnds.shrink_to_fit();
    FBlocks.clear();
    FBlocks.shrink_to_fit();
    FCaret = FAnchor = TTextPos{};
    ++FEdits;
}

void TPaneText::Append(const std::vector<std::string>& lines, const TRepair& repair) {
    for (const std::string& line : lines) {
        // Lines that are not valid UTF-8 go through repair when one is given, and are stored
        // unchanged otherwise.
        if (IsValidUtf8(line) || !repair) {
            Push(line);
        } else {
            Push(repair(line));
        }
    }
    // Only a non-empty batch collapses caret and anchor to the new end, so an empty one leaves a
    // selection as it was.
    if (!lines.empty()) {
        FCaret = FAnchor = End();
    }
}

// --- caret and selection ---------------------------------------------------------

TTextPos TPaneText::End() const noexcept {
    if (FEnds.empty()) {
        return {};
    }
    return {FEnds.size() - 1, Line(FEnds.size() - 1).size()};
}

TTextPos TPaneText::Clamp(TTextPos at) const noexcept {
    if (FEnds.empty()) {
        return {};
    }
    at.Line = std::min(at.Line, FEnds.size() - 1);
    const std::string_view line = Line(at.Line);
    // Column may equal the line length; inside a multi-byte character it moves back to that
    // character's lead byte.
    at.Column = std::min(at.Column, line.size());
    while (at.Column > 0 && at.Column < line.size() &&
           IsContinuation(static_cast<unsigned char>(line[at.Column]))) {
        --at.Column;
    }
    return at;
}

void TPaneText::MoveCaret(TTextPos to, bool extend) {
    // Without extend, the anchor follows the caret and the selection is empty.
    FCaret = Clamp(to);
    if (!extend) {
        FAnchor = FCaret;
    }
}

void TPaneText::Select(TTextPos anchor, TTextPos caret) {
    FAnchor = Clamp(anchor);
    FCaret = Clamp(caret);
}

void TPaneText::SelectAll() {
    Select({}, End());
}

std::string TPaneText::SelectedText(std::string_view lineBreak) const {
    const TTextPos from = SelectionStart();
    const TTextPos to = SelectionEnd();
    if (from == to) {
        return {};
    }
    if (from.Line == to.Line) {
        return std::string(Line(from.Line).substr(from.Column, to.Column - from.Column));
    }
    // Columns are byte offsets; lines between the two ends go in whole, each preceded by
    // lineBreak.
    std::string text(Line(from.Line).substr(from.Column));
    for (size_t line = from.Line + 1; line < to.Line; ++line) {
        text += lineBreak;
        text += Line(line);
    }
    text += lineBreak;
    text += Line(to.Line).substr(0, to.Column);
    return text;
}

TTextPos TPaneText::NextChar(TTextPos at) const {
    at = Clamp(at);
    if (FEnds.empty()) {
        return at;
    }
    const std::string_view line = Line(at.Line);
    // Moves past the lead byte and its continuation bytes; at a line's end it goes to the next
    // line's start, and at the text's end it stays.
    if (at.Column < line.size()) {
        ++at.Column;
        while (at.Column < line.size() &&
               IsContinuation(static_cast<unsigned char>(line[at.Column]))) {
            ++at.Column;
        }
        return at;
    }
    return at.Line + 1 < FEnds.size() ? TTextPos{at.Line + 1, 0} : at;
}

TTextPos TPaneText::PreviousChar(TTextPos at) const {
    at = Clamp(at);
    if (at.Column > 0) {
        // One byte back, then Clamp snaps onto the lead byte of the character there; at column 0
        // it goes to the end of the previous line.
        return Clamp({at.Line, at.Column - 1});
    }
    return at.Line > 0 ? TTextPos{at.Line - 1, Line(at.Line - 1).size()} : at;
}

std::pair<size_t, size_t> TPaneText::WordAt(TTextPos at) const {
    at = Clamp(at);
    if (FEnds.empty()) {
        return {0, 0};
    }
    const std::string_view line = Line(at.Line);
    if (line.empty()) {
        return {0, 0};
    }
    // A caret at the line's end looks at the last character; the result is a half-open byte range.
    size_t column = std::min(at.Column, line.size() - 1);
    while (column > 0 && IsContinuation(static_cast<unsigned char>(line[column]))) {
        --column;
    }
    const TCharClass kind = ClassOf(static_cast<unsigned char>(line[column]));
    // Other bytes are all below 0x80, so this range is one byte.
    if (kind == TCharClass::Other) {
        return {column, column + SequenceLength(static_cast<unsigned char>(line[column]))};
    }
    const auto same = [&](size_t i) {
        return IsContinuation(static_cast<unsigned char>(line[i])) ||
               ClassOf(static_cast<unsigned char>(line[i])) == kind;
    };
    // Extends both ways over bytes of the same class; e.g. in "foo  bar", column 4 gives {3, 5},
    // the run of blanks.
    size_t first = column;
    while (first > 0 && same(first - 1)) {
        --first;
    }
    size_t last = column;
    while (last < line.size() && same(last)) {
        ++last;
    }
    return {first, last};
}

TTextPos TPaneText::WordStep(TTextPos at, bool forward) const {
    at = Clamp(at);
    if (FEnds.empty()) {
        return at;
    }
    const std::string_view line = Line(at.Line);
    const auto blankAt = [&](size_t column) {
        return column < line.size() &&
               ClassOf(static_cast<unsigned char>(line[column])) == TCharClass::Blank;
    };
    if (forward) {
        if (at.Column >= line.size()) {
            return NextChar(at);
        }
        // Forward skips the rest of the current word, then blanks: in "foo  bar", column 1 goes to
        // 5; at the line end it moves to the next line.
        size_t column = blankAt(at.Column) ? at.Column : WordAt(at).second;
        while (blankAt(column)) {
            ++column;
        }
        return {at.Line, column};
    }
    if (at.Column == 0) {
        return PreviousChar(at);
    }
    // Backward steps one character, skips blanks and lands on that word's start: in "foo  bar",
    // column 5 goes to 0.
    size_t column = PreviousChar(at).Column;
    while (column > 0 && blankAt(column)) {
        column = PreviousChar({at.Line, column}).Column;
    }
    return {at.Line, blankAt(column) ? column : WordAt({at.Line, column}).first};
}

// --- the user's edits --------------------------------------------------------------

void TPaneText::ReplaceRange(TTextPos from, TTextPos to, std::string_view text) {
    if (FEnds.empty()) {
        // The first line of an empty box.
        Push({});
    }
    from = Clamp(from);
    to = Clamp(to);
    // prefix and suffix are copied because the views Line returns point into blocks erased below.
    const std::string prefix(Line(from.Line).substr(0, from.Column));
    const std::string suffix(Line(to.Line).substr(to.Column));
    std::vector<std::string> parts = IMemo::SplitLines(std::string(text));
    const size_t added = parts.size();
    // The caret lands after the inserted text, and with one part the prefix stays on that line:
    // "abcd" with [1,3) replaced by "X" gives "aXd" and column 2.
    const size_t caretColumn = parts.back().size() + (added == 1 ? prefix.size() : 0);
    parts.front().insert(0, prefix);
    parts.back() += suffix;

    // The lines from the start of the edited line's block on are written
    // anew (in a box one types at its end, that is the last block).
    const size_t block = BlockOf(from.Line);
    const size_t first = FBlocks[block].FirstLine;
    // Every kept line is copied into one buffer before any block is erased, since Line views die
    // with their block; the cost grows with the lines from the block's start to the end.
    std::string bytes;
    std::vector<size_t> lengths;
    const auto keep = [&](std::string_view line) {
        bytes += line;
        lengths.push_back(line.size());
    };
    for (size_t line = first; line < from.Line; ++line) {
        keep(Line(line));
    }
    for (const std::string& part : parts) {
        keep(part);
    }
    for (size_t line = to.Line + 1; line < FEnds.size(); ++line) {
        keep(Line(line));
    }
    // Truncating FEnds to first matches the erased blocks, so Push reopens blocks starting at line
    // first.
    FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(block), FBlocks.end());
    FEnds.resize(first);
    size_t at = 0;
    for (const size_t length : lengths) {
        Push(std::string_view(bytes).substr(at, length));
        at += length;
    }
    FCaret = FAnchor = TTextPos{from.Line + added - 1, caretColumn};
    ++FEdits;
}

void TPaneText::ReplaceSelection(std::string_view text) {
    ReplaceRange(SelectionStart(), SelectionEnd(), text);
}

void TPaneText::DeleteBackward() {
    if (HasSelection()) {
        ReplaceSelection({});
        return;
    }
    // Without a selection it removes the character before the caret; at column 0 that is the line
    // break, joining two lines, and at the very start nothing happens.
    const TTextPos from = PreviousChar(FCaret);
    if (from != FCaret) {
        ReplaceRange(from, FCaret, {});
    }
}

void TPaneText::DeleteForward() {
    if (HasSelection()) {
        ReplaceSelection({});
        return;
    }
    // At a line's end NextChar gives the next line's start, so the line break is removed; at the
    // text's end nothing is.
    const TTextPos to = NextChar(FCaret);
    if (to != FCaret) {
        ReplaceRange(FCaret, to, {});
    }
}

// --- helpers for the views ------------------------------------------------------------

bool TPaneText::IsValidUtf8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time: output lines are mostly ASCII.
        uint64_t eight = 0;
        if (size - i >= sizeof eight) {
            // memcpy avoids an unaligned read; a word with any high bit set falls back to
            // byte-by-byte checks.
            std::memcpy(&eight, bytes + i, sizeof eight);
            if ((eight & 0x8080808080808080ULL) == 0) {
                i += sizeof eight;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t min = 0;
        uint32_t value = 0;
        // Lead bytes C0, C1 and above F4 are rejected outright; min rejects overlong forms, the
        // final check rejects surrogates and values above 0x10FFFF, and a sequence cut off by the
        // end is invalid.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            min = 0x80;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            min = 0x800;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            min = 0x10000;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (size - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if (!IsContinuation(bytes[i + k])) {
                return false;
            }
            value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Counts UTF-16 units before a byte column: one per character, two for a four-byte one. For
// example, "a", a four-byte character and "b" at column 5 give 3.
size_t TPaneText::Utf16Index(std::string_view line, size_t column) noexcept {
    column = std::min(column, line.size());
    size_t units = 0;
    for (size_t i = 0; i < column; ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (!IsContinuation(byte)) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

size_t TPaneText::ColumnOfUtf16(std::string_view line, size_t utf16Index) noexcept {
    size_t units = 0;
    size_t i = 0;
    while (i < line.size()) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const size_t width = lead >= 0xF0 ? 2 : 1;
        // Returns the byte column of the character holding that unit, so an index inside a
        // surrogate pair gives the character's start; an index past the end gives line.size().
        if (units + width > utf16Index) {
            return i;
        }
        units += width;
        i += 1;
        while (i < line.size() && IsContinuation(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
    }
    return line.size();
}

// --- scrolling by whole lines --------------------------------------------------------------

size_t TopShowing(size_t last, const TLineMetrics& metrics) {
    size_t top = last;
    double used = metrics.HeightOf(last);
    while (top > 0) {
        const double height = metrics.HeightOf(top - 1);
        const double margin = top - 1 == 0 ? metrics.FirstMargin : 0;
        if (margin + used + height > metrics.Room) {
            break;
        }
        used += height;
        --top;
    }
    return top;
}

size_t TopRevealing(size_t line, size_t top, const TLineMetrics& metrics) {
    if (line < top) {
        return line;
    }
    // A line above top becomes the top. Otherwise top is kept if the line's bottom, summed from
    // top, stays within Room, else the line is put at the bottom of the view.
    double bottom = top == 0 ? metrics.FirstMargin : 0;
    for (size_t shown = top; shown <= line && bottom <= metrics.Room; ++shown) {
        bottom += metrics.HeightOf(shown);
    }
    return bottom <= metrics.Room ? top : TopShowing(line, metrics);
}

TRowStep StepRows(size_t line, int row, int rows, size_t lineCount,
                  const std::function<int(size_t line)>& rowsOf) {
    TRowStep step{line, row, 0};
    for (; rows > 0; --rows) {
        if (step.Row + 1 < rowsOf(step.Line)) {
            ++step.Row;
        } else if (step.Line + 1 < lineCount) {
            ++step.Line;
            step.Row = 0;
        } else {
            step.Beyond = 1;
            return step;
        }
    }
    for (; rows < 0; ++rows) {
        if (step.Row > 0) {
            --step.Row;
        } else if (step.Line > 0) {
            --step.Line;
            step.Row = rowsOf(step.Line) - 1;
        } else {
            step.Beyond = -1;
            return step;
        }
    }
    return step;
}

} // namespace app
