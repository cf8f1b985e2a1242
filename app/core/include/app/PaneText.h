// The text of an output box: its lines, kept compactly (their bytes and two
// more each), a caret and a selection, and the few edits a user may make by
// typing. A command appends hundreds of thousands of lines; appending a
// batch costs the batch, whatever the box holds already, and the box's views
// lay out and paint only the lines in sight. Free of any widget
// toolkit: the Qt and the Win32 box both show a TPaneText.
//
// Text is UTF-8; a column is a byte offset into its line, always at the start
// of a character (or at the line's end).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

struct TTextPos {
    size_t Line = 0;
    size_t Column = 0;
    friend auto operator<=>(const TTextPos&, const TTextPos&) = default;
};

class TPaneText {
public:
    // Turns a line that is not valid UTF-8 into the text the box shows for
    // it (each front end as its toolkit reads such bytes).
    using TRepair = std::function<std::string(std::string_view)>;

    TPaneText();
    ~TPaneText();
    TPaneText(const TPaneText&) = delete;
    TPaneText& operator=(const TPaneText&) = delete;

    // --- the lines ---------------------------------------------------------

    // 0 for a box that was cleared and has had no line since.
    size_t LineCount() const noexcept { return FEnds.size(); }
    // Valid until the text changes other than by appending.
    std::string_view Line(size_t index) const;
    std::vector<std::string> Lines() const;
    // Every line, joined by the line break.
    std::string Text(std::string_view lineBreak) const;

    void Clear();
    // Adds the lines at the end, each as it is (none holds a line break);
    // a line that is not valid UTF-8 goes through `repair` first. The caret
    // moves to the end of the text, the selection goes: the box follows
    // its output.
    void Append(const std::vector<std::string>& lines, const TRepair& repair);

    // Counts the changes other than appending (clearing, the user's edits):
    // what a view remembers about a line by its number is stale once it
    // moved. An edit rewrites the lines from the edited line's block on.
    uint64_t Edits() const noexcept { return FEdits; }

    // The bytes held for the lines: their blocks (the text and the spare
    // ends) and where each line ends.
    size_t HeldBytes() const noexcept;

    // --- caret and selection -----------------------------------------------

    TTextPos Caret() const noexcept { return FCaret; }
    TTextPos Anchor() const noexcept { return FAnchor; }
    bool HasSelection() const noexcept { return FCaret != FAnchor; }
    TTextPos SelectionStart() const noexcept { return std::min(FCaret, FAnchor); }
    TTextPos SelectionEnd() const noexcept { return std::max(FCaret, FAnchor); }
    // The end of the text: after the last character of the last line.
    TTextPos End() const noexcept;

    // Moves the caret; `extend` keeps the anchor (a selection from it),
    // otherwise the anchor moves along. Positions are clamped to the text
    // and to the start of a character.
    void MoveCaret(TTextPos to, bool extend);
    void Select(TTextPos anchor, TTextPos caret);
    void SelectAll();
    std::string SelectedText(std::string_view lineBreak) const;

    // The position one character after / before `at`, across line ends;
    // `at` itself at the text's end / start.
    TTextPos NextChar(TTextPos at) const;
    TTextPos PreviousChar(TTextPos at) const;
    // The word (letters, digits, "_" and every non-ASCII character), the
    // run of blanks or the single other character at `at`: a double click's
    // selection. Columns [first, second).
    std::pair<size_t, size_t> WordAt(TTextPos at) const;
    // Where Ctrl+Right / Ctrl+Left take the caret: past the word (or run of
    // other characters) and the blanks after it / back to the start of the
    // word before; across line ends.
    TTextPos WordStep(TTextPos at, bool forward) const;

    // --- the user's edits --------------------------------------------------

    // Replaces the selection (or inserts at the caret) with the text, whose
    // "\n" and "\r\n" break lines; the caret follows it.
    void ReplaceSelection(std::string_view text);
    // Deletes the selection, else the character before / after the caret
    // (a line break joins two lines).
    void DeleteBackward();
    void DeleteForward();

    // --- helpers for the views ---------------------------------------------

    static bool IsValidUtf8(std::string_view text) noexcept;
    // A column as an index into the UTF-16 form of the line, and back (an
    // index inside a surrogate pair gives the character's start).
    static size_t Utf16Index(std::string_view line, size_t column) noexcept;
    static size_t ColumnOfUtf16(std::string_view line, size_t utf16Index) noexcept;

private:
    // The lines lie one after another in blocks, never across two (a line
    // longer than a block has a block of its own); each keeps only where it
    // ends in its block.
    struct TBlock {
        std::unique_ptr<char[]> Bytes;
        size_t Capacity = 0;
        size_t Used = 0;
        size_t FirstLine = 0;
    };

    void Push(std::string_view bytes);
    size_t BlockOf(size_t line) const;
    TTextPos Clamp(TTextPos at) const noexcept;
    void ReplaceRange(TTextPos from, TTextPos to, std::string_view text);

    std::vector<TBlock> FBlocks;
    std::deque<uint16_t> FEnds;

    TTextPos FCaret;
    TTextPos FAnchor;
    uint64_t FEdits = 0;
};

// --- scrolling by whole lines, for the views -------------------------------------

// The heights of the lines as a view lays them out (in its own units, laid
// out when asked), the height of its page, and the room it leaves above
// the text's first line.
struct TLineMetrics {
    std::function<double(size_t line)> HeightOf;
    double Room = 0;
    double FirstMargin = 0;
};

// The first line in sight when `last` is the last line wholly in sight.
size_t TopShowing(size_t last, const TLineMetrics& metrics);
// The first line in sight that brings `line` wholly into sight, starting
// from `top` (which it keeps when the line is in sight already). Measures
// at most a page of lines.
size_t TopRevealing(size_t line, size_t top, const TLineMetrics& metrics);

// Where moving `rows` rows down (up when negative) from a row of a line
// leads, in a text of `lineCount` lines whose rows `rowsOf` counts. Beyond:
// 1 when the move ran past the last row, -1 past the first, else 0.
struct TRowStep {
    size_t Line = 0;
    int Row = 0;
    int Beyond = 0;
};
TRowStep StepRows(size_t line, int row, int rows, size_t lineCount,
                  const std::function<int(size_t line)>& rowsOf);

} // namespace app
