#include "app/PaneText.h"

#include <algorithm>
#include <cstring>

#include "app/Widgets.h"

namespace app {

namespace {

// Blocks of the store. Big enough that their spare ends cost little, small
// enough that growing by one costs little.
constexpr uint64_t BlockSize = 64 * 1024;

// A store that wasted more than this on replaced lines is rewritten (only
// the user's edits replace lines).
constexpr uint64_t TolerableWaste = 4 * 1024 * 1024;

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

TPaneText::TLineRef TPaneText::Store(std::string_view bytes) {
    const bool isLong = bytes.size() >= LongLine;
    const uint64_t need = bytes.size() + (isLong ? sizeof(uint64_t) : 0);
    TLineRef ref{};
    ref.Length = isLong ? LongLine : bytes.size();
    if (need == 0) {
        ref.Start = FUsed;
        return ref;
    }
    const uint64_t offset = FUsed % BlockSize;
    if (offset != 0 && offset + need > BlockSize) {
        FUsed += BlockSize - offset; // a line keeps to one block (or to its own)
    }
    const uint64_t blocksNeeded = (FUsed + need + BlockSize - 1) / BlockSize;
    if (blocksNeeded > FBlocks.size()) {
        const uint64_t count = blocksNeeded - FBlocks.size();
        // Not zeroed: pages are touched only as lines fill them.
        std::unique_ptr<char[]> memory(new char[count * BlockSize]);
        for (uint64_t i = 0; i < count; ++i) {
            FBlocks.push_back(memory.get() + i * BlockSize);
        }
        FAllocations.push_back(std::move(memory));
    }
    char* at = FBlocks[FUsed / BlockSize] + FUsed % BlockSize;
    if (isLong) {
        const uint64_t length = bytes.size();
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
    }
    std::memcpy(at, bytes.data(), bytes.size());
    ref.Start = FUsed;
    FUsed += need;
    FLiveBytes += need;
    return ref;
}

std::string_view TPaneText::View(const std::vector<char*>& blocks, TLineRef ref) noexcept {
    if (ref.Length == 0) {
        return {};
    }
    const char* at = blocks[ref.Start / BlockSize] + ref.Start % BlockSize;
    if (ref.Length != LongLine) {
        return {at, static_cast<size_t>(ref.Length)};
    }
    uint64_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return {at + sizeof length, static_cast<size_t>(length)};
}

std::string_view TPaneText::Line(size_t index) const {
    return View(FBlocks, FLines.at(index));
}

size_t TPaneText::HeldBytes() const noexcept {
    return FBlocks.size() * BlockSize + FLines.size() * sizeof(TLineRef);
}

void TPaneText::CompactIfWasteful() {
    if (FUsed - FLiveBytes <= std::max(FLiveBytes, TolerableWaste)) {
        return;
    }
    // The old store stays until every line has moved into the new one.
    const std::vector<std::unique_ptr<char[]>> allocations = std::exchange(FAllocations, {});
    const std::vector<char*> blocks = std::exchange(FBlocks, {});
    FUsed = 0;
    FLiveBytes = 0;
    for (TLineRef& ref : FLines) {
        ref = Store(View(blocks, ref));
    }
}

// --- the lines -----------------------------------------------------------------

std::vector<std::string> TPaneText::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(FLines.size());
    for (size_t i = 0; i < FLines.size(); ++i) {
        lines.emplace_back(Line(i));
    }
    return lines;
}

std::string TPaneText::Text(std::string_view lineBreak) const {
    std::string text;
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (i > 0) {
            text += lineBreak;
        }
        text += Line(i);
    }
    return text;
}

void TPaneText::Clear() {
    FLines.clear();
    FLines.shrink_to_fit();
    FAllocations.clear();
    FBlocks.clear();
    FBlocks.shrink_to_fit();
    FUsed = 0;
    FLiveBytes = 0;
    FCaret = FAnchor = TTextPos{};
    ++FEdits;
}

void TPaneText::Append(const std::vector<std::string>& lines, const TRepair& repair) {
    for (const std::string& line : lines) {
        if (IsValidUtf8(line) || !repair) {
            FLines.push_back(Store(line));
        } else {
            FLines.push_back(Store(repair(line)));
        }
    }
    if (!lines.empty()) {
        FCaret = FAnchor = End();
    }
}

// --- caret and selection ---------------------------------------------------------

TTextPos TPaneText::End() const noexcept {
    if (FLines.empty()) {
        return {};
    }
    return {FLines.size() - 1, Line(FLines.size() - 1).size()};
}

TTextPos TPaneText::Clamp(TTextPos at) const noexcept {
    if (FLines.empty()) {
        return {};
    }
    at.Line = std::min(at.Line, FLines.size() - 1);
    const std::string_view line = Line(at.Line);
    at.Column = std::min(at.Column, line.size());
    while (at.Column > 0 && at.Column < line.size() &&
           IsContinuation(static_cast<unsigned char>(line[at.Column]))) {
        --at.Column;
    }
    return at;
}

void TPaneText::MoveCaret(TTextPos to, bool extend) {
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
    if (FLines.empty()) {
        return at;
    }
    const std::string_view line = Line(at.Line);
    if (at.Column < line.size()) {
        ++at.Column;
        while (at.Column < line.size() &&
               IsContinuation(static_cast<unsigned char>(line[at.Column]))) {
            ++at.Column;
        }
        return at;
    }
    return at.Line + 1 < FLines.size() ? TTextPos{at.Line + 1, 0} : at;
}

TTextPos TPaneText::PreviousChar(TTextPos at) const {
    at = Clamp(at);
    if (at.Column > 0) {
        return Clamp({at.Line, at.Column - 1});
    }
    return at.Line > 0 ? TTextPos{at.Line - 1, Line(at.Line - 1).size()} : at;
}

std::pair<size_t, size_t> TPaneText::WordAt(TTextPos at) const {
    at = Clamp(at);
    if (FLines.empty()) {
        return {0, 0};
    }
    const std::string_view line = Line(at.Line);
    if (line.empty()) {
        return {0, 0};
    }
    size_t column = std::min(at.Column, line.size() - 1);
    while (column > 0 && IsContinuation(static_cast<unsigned char>(line[column]))) {
        --column;
    }
    const TCharClass kind = ClassOf(static_cast<unsigned char>(line[column]));
    if (kind == TCharClass::Other) {
        return {column, column + SequenceLength(static_cast<unsigned char>(line[column]))};
    }
    const auto same = [&](size_t i) {
        return IsContinuation(static_cast<unsigned char>(line[i])) ||
               ClassOf(static_cast<unsigned char>(line[i])) == kind;
    };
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
    if (FLines.empty()) {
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
        size_t column = blankAt(at.Column) ? at.Column : WordAt(at).second;
        while (blankAt(column)) {
            ++column;
        }
        return {at.Line, column};
    }
    if (at.Column == 0) {
        return PreviousChar(at);
    }
    size_t column = PreviousChar(at).Column;
    while (column > 0 && blankAt(column)) {
        column = PreviousChar({at.Line, column}).Column;
    }
    return {at.Line, blankAt(column) ? column : WordAt({at.Line, column}).first};
}

// --- the user's edits --------------------------------------------------------------

void TPaneText::ReplaceRange(TTextPos from, TTextPos to, std::string_view text) {
    if (FLines.empty()) {
        // The first line of an empty box.
        FLines.push_back(Store({}));
    }
    from = Clamp(from);
    to = Clamp(to);
    const std::string prefix(Line(from.Line).substr(0, from.Column));
    const std::string suffix(Line(to.Line).substr(to.Column));
    std::vector<std::string> parts = IMemo::SplitLines(std::string(text));
    const size_t caretColumn = parts.back().size() + (parts.size() == 1 ? prefix.size() : 0);
    parts.front().insert(0, prefix);
    parts.back() += suffix;

    for (size_t line = from.Line; line <= to.Line; ++line) {
        const TLineRef ref = FLines[line];
        FLiveBytes -= ref.Length == LongLine ? Line(line).size() + sizeof(uint64_t) : ref.Length;
    }
    std::vector<TLineRef> refs;
    refs.reserve(parts.size());
    for (const std::string& part : parts) {
        refs.push_back(Store(part));
    }
    const auto first = FLines.begin() + static_cast<std::ptrdiff_t>(from.Line);
    const size_t replaced = to.Line - from.Line + 1;
    const size_t kept = std::min(replaced, refs.size());
    std::copy_n(refs.begin(), kept, first);
    if (replaced > kept) {
        FLines.erase(first + static_cast<std::ptrdiff_t>(kept),
                     first + static_cast<std::ptrdiff_t>(replaced));
    } else if (refs.size() > kept) {
        FLines.insert(first + static_cast<std::ptrdiff_t>(kept),
                      refs.begin() + static_cast<std::ptrdiff_t>(kept), refs.end());
    }
    FCaret = FAnchor = TTextPos{from.Line + parts.size() - 1, caretColumn};
    ++FEdits;
    CompactIfWasteful();
}

void TPaneText::ReplaceSelection(std::string_view text) {
    ReplaceRange(SelectionStart(), SelectionEnd(), text);
}

void TPaneText::DeleteBackward() {
    if (HasSelection()) {
        ReplaceSelection({});
        return;
    }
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
