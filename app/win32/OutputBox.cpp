/*
 * Implements a Win32 window class that shows a TPaneText as a scrolling, wrapping, selectable text
 * box. OutputBoxClass registers the class once; BoxProc makes a TBox for each window at
 * WM_NCCREATE, keeps it in the window's extra bytes, sends every message to TBox::Handle and
 * deletes the box at WM_NCDESTROY. TBox measures lines with its own memory DC into TLaidOut
 * records (UTF-16 text plus row starts), cached in FLayouts, and only measures lines it visits
 * from FTop down. Scrolling is by whole lines: FTop is the first line shown, the scroll bar counts
 * lines, and FAtEnd makes appends and resizes keep following the last page. TOutputBox::Of gets
 * the box back from a window handle by checking its window procedure.
 */
#include "win32gui/OutputBox.h"

#include <imm.h>

#include <algorithm>
#include <memory>

#include "app/LineLayouts.h"
#include "platform/win32/Text.h"

namespace win32gui {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

// Registered and returned by OutputBoxClass; Of recognises a box by its window procedure, not by
// this name.
constexpr wchar_t ClassName[] = L"SlvOutputBox";
// The room left of and right of the text, as an edit box leaves it.
constexpr int MarginX = 2;
// Lines kept measured at most (the lines in sight are far fewer); beyond,
// the measures start afresh.
constexpr size_t MaxLayouts = 128;
// Timer id used while a mouse drag is above or below the client area: each tick moves FTop one
// line toward the pointer.
constexpr UINT_PTR AutoScrollTimer = 1;
constexpr UINT AutoScrollMilliseconds = 50;

// Ids returned by TrackPopupMenu with TPM_RETURNCMD; they start at 1 because a dismissed menu
// returns 0, which falls to the default case.
enum TMenuCommand : UINT { MenuCut = 1, MenuCopy, MenuPaste, MenuDelete, MenuSelectAll };

// A line as Windows reads any text: bytes that are not UTF-8 become
// replacement characters.
std::string AsWindowsReadsIt(std::string_view line) {
    // Only Append passes lines through this; text from WM_SETTEXT and Paste already arrives as
    // UTF-16 and is narrowed directly.
    return Narrow(Widen(std::string(line)));
}

// Turns a column of the stored line into an index into the widened text that TLaidOut holds, as an
// int for GDI calls; ColumnOfUtf16 goes the other way.
int Index16(std::string_view line, size_t column) {
    return static_cast<int>(app::TPaneText::Utf16Index(line, column));
}

// Wrap uses this to keep a surrogate pair on one row, and Char to join a pair that arrives as two
// WM_CHAR messages.
bool IsLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Char keeps such a unit in FHighSurrogate until the low half arrives.
bool IsHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// One line measured at the box's width: its UTF-16 text and where each of
// its rows starts.
struct TLaidOut {
    // Starts[0] is always 0 and each later start is greater than the one before, so Rows() is at
    // least 1, even for an empty line.
    std::wstring Text;
    std::vector<int> Starts;

    int Rows() const { return static_cast<int>(Starts.size()); }
    // For example, with Starts {0, 10, 18} and 25 characters, RowEnd(0) is 10 and RowEnd(2) is 25.
    int RowEnd(int row) const {
        return row + 1 < Rows() ? Starts[static_cast<size_t>(row) + 1]
                                : static_cast<int>(Text.size());
    }
    // The row that shows the character at `index` (the end of a wrapped row
    // is the start of the next).
    int RowOf(int index) const {
        // Linear scan: with Starts {0, 10, 18}, index 9 gives row 0, 10 gives row 1, and the
        // text's size gives the last row.
        int row = 0;
        while (row + 1 < Rows() && Starts[static_cast<size_t>(row) + 1] <= index) {
            ++row;
        }
        return row;
    }
};

// Pixel width of the first `length` characters in the font selected into `dc`; an empty run is 0
// without asking GDI.
int TextWidth(HDC dc, const wchar_t* text, int length) {
    SIZE size{};
    if (length > 0) {
        GetTextExtentPoint32W(dc, text, length, &size);
    }
    return size.cx;
}

// Wraps as a multi-line edit box does: after the last blank that fits, or,
// in a word longer than the row, after the last character that fits.
void Wrap(HDC dc, const std::wstring& text, int width, std::vector<int>& starts) {
    // Rebuilds `starts` from scratch, so the first row always starts at 0.
    starts.assign(1, 0);
    const int length = static_cast<int>(text.size());
    int start = 0;
    while (start < length) {
        int fit = 0;
        SIZE size{};
        // `fit` is how many characters from `start` fit within `width`; when the whole rest fits,
        // no further row begins.
        GetTextExtentExPointW(dc, text.data() + start, length - start, width, &fit, nullptr, &size);
        if (fit >= length - start) {
            return;
        }
        // At least one character per row, so a row narrower than one character still advances;
        // `end` is the first character that does not fit.
        int end = start + std::max(fit, 1);
        // When the break falls on a blank, the blanks all stay on this row and the next row starts
        // at the first non-blank.
        if (text[static_cast<size_t>(end)] == L' ') {
            while (end < length && text[static_cast<size_t>(end)] == L' ') {
                ++end; // blanks may hang past the edge
            }
        } else {
            // Otherwise break just after the last blank in the row; a blank only at `start` does
            // not count, and with none the break stays after the last character that fits.
            int blank = end - 1;
            while (blank > start && text[static_cast<size_t>(blank)] != L' ') {
                --blank;
            }
            if (blank > start) {
                end = blank + 1;
            }
        }
        // A break on a low surrogate moves back one so the pair goes to the next row, or forward
        // one when moving back would leave the row empty.
        if (end < length && IsLowSurrogate(text[static_cast<size_t>(end)])) {
            end += end - 1 > start ? -1 : 1; // never half a character
        }
        // Trailing blanks swallowed above can reach the end; no empty row is added for them.
        if (end >= length) {
            return;
        }
        starts.push_back(end);
        start = end;
    }
}

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The box's state and behaviour behind one window: the text, the measured lines, the top line,
// focus, caret and drag state, with each message handled by a private member.
class TBox final : public TOutputBox {
public:
    // FMeasure is a memory DC compatible with the screen, used for all measuring outside painting;
    // the stock GUI font serves until WM_SETFONT.
    explicit TBox(HWND window) : FWindow(window), FMeasure(CreateCompatibleDC(nullptr)) {
        SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    }
    // Only the measuring DC is deleted; the font is not, since it is either the stock font or the
    // one WM_SETFONT passed in.
    ~TBox() override { DeleteDC(FMeasure); }

    const app::TPaneText& Text() const override { return FText; }
    // An empty append returns early, so it does not pull a user who scrolled up back to the end.
    void Append(const std::vector<std::string>& lines) override {
        if (lines.empty()) {
            return;
        }
        FText.Append(lines, &AsWindowsReadsIt);
        // Jumping to the last page also sets FAtEnd, which keeps later resizes following the end.
        SetTop(LastPageTop());
        InvalidateRect(FWindow, nullptr, FALSE);
    }
    void Clear() override {
        FText.Clear();
        // Line indices start over after a clear, so no measure of an old line is kept.
        FLayouts.Clear();
        SetTop(0);
        InvalidateRect(FWindow, nullptr, FALSE);
    }
    // Counts the times a line has been widened and wrapped in Laid's builder.
    long long LayoutCount() const override { return FLayoutCount; }
    size_t TopLine() const override { return FTop; }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // --- measuring ---
    void SetFont(HFONT font) {
        // The row height is at least 1, because RowsPerPage and PositionAt divide by it; a new
        // font changes every wrap, so the cache is dropped and the scroll range is recomputed.
        FFont = font;
        SelectObject(FMeasure, font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(FMeasure, &metrics);
        FRowHeight = std::max<int>(metrics.tmHeight, 1);
        FLayouts.Clear();
        UpdateScrollRange();
    }
    RECT Client() const {
        RECT client{};
        GetClientRect(FWindow, &client);
        return client;
    }
    // The text lies between a margin on each side; at least 1 so Wrap always gets a positive
    // width.
    int WrapWidth() const { return std::max<int>(Client().right - 2 * MarginX, 1); }
    int PageHeight() const { return std::max<int>(Client().bottom, 1); }
    // For example, a 100-pixel client with 16-pixel rows gives 6 rows; never less than 1, so page
    // keys always move.
    int RowsPerPage() const { return std::max(PageHeight() / FRowHeight, 1); }

    // The cache is asked with the line, FText.Edits() and the current wrap width; when it must
    // build, the lambda widens and wraps the line and bumps FLayoutCount.
    const TLaidOut& Laid(size_t line) const {
        const int width = WrapWidth();
        return FLayouts.Get(line, FText.Edits(), width, [&] {
            TLaidOut laid;
            laid.Text = Widen(std::string(FText.Line(line)));
            Wrap(FMeasure, laid.Text, width, laid.Starts);
            ++FLayoutCount;
            return laid;
        });
    }
    // Height in pixels: the number of wrapped rows times the row height.
    int HeightOf(size_t line) const { return Laid(line).Rows() * FRowHeight; }

    // Feeds the app helpers each line's pixel height through HeightOf, and the page height in
    // pixels.
    app::TLineMetrics Metrics() const {
        return {[this](size_t line) { return static_cast<double>(HeightOf(line)); },
                static_cast<double>(PageHeight()), 0};
    }

    size_t LastPageTop() const {
        const size_t count = FText.LineCount();
        // An empty text has no last page, so the range ends at 0.
        return count == 0 ? 0 : app::TopShowing(count - 1, Metrics());
    }

    // Caps the cache at MaxLayouts, clamps FTop to the last page, and sets the scroll bar in
    // lines. With 1000 lines and a last page starting at 960, nMax is 999 and nPage 40, so the
    // thumb's highest position is 999 - 40 + 1 = 960, the last page's top; with no lines the page
    // is 1.
    void UpdateScrollRange() {
        FLayouts.Bound(MaxLayouts);
        const size_t count = FText.LineCount();
        const size_t last = LastPageTop();
        FTop = std::min(FTop, last);
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        // SIF_DISABLENOSCROLL keeps the bar shown, but disabled, when everything fits.
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        info.nMin = 0;
        info.nMax = static_cast<int>(count > 0 ? count - 1 : 0);
        info.nPage = static_cast<UINT>(std::max<size_t>(count - last, 1));
        info.nPos = static_cast<int>(FTop);
        SetScrollInfo(FWindow, SB_VERT, &info, TRUE);
    }

    // Every change of the top line goes through here: it clamps, repaints only on a real change,
    // records whether the end is being followed, and always refreshes the scroll bar and the
    // caret.
    void SetTop(size_t top) {
        const size_t last = LastPageTop();
        top = std::min(top, last);
        if (top != FTop) {
            FTop = top;
            InvalidateRect(FWindow, nullptr, FALSE);
        }
        FAtEnd = FTop >= last;
        UpdateScrollRange();
        PlaceCaret();
    }

    // --- positions ---
    app::TTextPos PositionAt(int x, int y) const {
        const size_t count = FText.LineCount();
        if (count == 0) {
            return {};
        }
        // A point above or below the client area is clamped into it, so a drag outside selects to
        // the first or last line in sight.
        const int bottom = std::max(PageHeight() - 1, 0);
        y = std::clamp(y, 0, bottom);
        int top = 0;
        for (size_t line = FTop; line < count; ++line) {
            const TLaidOut& laid = Laid(line);
            const int height = laid.Rows() * FRowHeight;
            // Stops at the line that holds y, at the last line, or at a line that runs past the
            // page's bottom.
            if (y < top + height || line + 1 == count || top + height > bottom) {
                // The row within that line, clamped so a point below the line's last row uses that
                // row.
                const int row = std::clamp((y - top) / FRowHeight, 0, laid.Rows() - 1);
                return {line, app::TPaneText::ColumnOfUtf16(
                                  FText.Line(line), static_cast<size_t>(IndexAtX(laid, row, x)))};
            }
            top += height;
        }
        return FText.End();
    }

    // Returns the character boundary nearest x. With boundaries at 2, 10 and 18 pixels, x = 5 is
    // left of the midpoint 6 and gives index 0; x = 7 passes 6 and is left of 14, giving index 1.
    int IndexAtX(const TLaidOut& laid, int row, int x) const {
        const int start = laid.Starts[static_cast<size_t>(row)];
        int end = laid.RowEnd(row);
        // An index at a wrapped row's end would belong to the next row (see RowOf), so on such a
        // row the last reachable index is one before it.
        if (row + 1 < laid.Rows() && end > start) {
            --end; // the caret stays on a wrapped row
        }
        int previous = MarginX;
        for (int i = start; i < end; ++i) {
            const int next = MarginX + TextWidth(FMeasure, laid.Text.data() + start, i + 1 - start);
            if (x < (previous + next) / 2) {
                return i;
            }
            previous = next;
        }
        return end;
    }

    // The caret's place in the client area; false when it is out of sight.
    bool CaretPoint(POINT& point) const {
        // With no lines the caret sits at the left margin of the first row and counts as shown.
        const app::TTextPos caret = FText.Caret();
        if (FText.LineCount() == 0) {
            point = {MarginX, 0};
            return true;
        }
        if (caret.Line < FTop) {
            return false;
        }
        // Sums the heights of the lines above the caret's line and stops once they pass the page.
        int y = 0;
        for (size_t line = FTop; line < caret.Line; ++line) {
            y += HeightOf(line);
            if (y >= PageHeight()) {
                return false;
            }
        }
        const TLaidOut& laid = Laid(caret.Line);
        const int index = Index16(FText.Line(caret.Line), caret.Column);
        // The caret's x is the width of the row's text before it; its y is the row's top.
        const int row = laid.RowOf(index);
        const int start = laid.Starts[static_cast<size_t>(row)];
        point = {MarginX + TextWidth(FMeasure, laid.Text.data() + start, index - start),
                 y + row * FRowHeight};
        return point.y < PageHeight();
    }

    // Moves by visual rows. FColumnX is measured only on the first of a run of up and down steps
    // and kept by CaretMoved's keepColumnX, so passing through short rows comes back to the first
    // x.
    app::TTextPos RowStep(app::TTextPos from, int rows) {
        if (FText.LineCount() == 0) {
            return {};
        }
        const TLaidOut& start = Laid(from.Line);
        const int index = Index16(FText.Line(from.Line), from.Column);
        const int row = start.RowOf(index);
        if (FColumnX < 0) {
            const int first = start.Starts[static_cast<size_t>(row)];
            FColumnX = MarginX + TextWidth(FMeasure, start.Text.data() + first, index - first);
        }
        // When the step would go past the first or last row, the caret goes to the start of the
        // text or the end of the last line reached.
        const app::TRowStep step = app::StepRows(from.Line, row, rows, FText.LineCount(),
                                                 [this](size_t line) { return Laid(line).Rows(); });
        if (step.Beyond != 0) {
            return step.Beyond > 0 ? app::TTextPos{step.Line, FText.Line(step.Line).size()}
                                   : app::TTextPos{};
        }
        // Otherwise the caret takes the index nearest the kept x in the target row.
        const int at = IndexAtX(Laid(step.Line), step.Row, FColumnX);
        return {step.Line,
                app::TPaneText::ColumnOfUtf16(FText.Line(step.Line), static_cast<size_t>(at))};
    }

    // Home goes to the start of the caret's visual row; End goes to the row's end, one character
    // earlier on a wrapped row for the reason given in IndexAtX.
    app::TTextPos RowEdge(app::TTextPos from, bool end) const {
        if (FText.LineCount() == 0) {
            return {};
        }
        const std::string_view text = FText.Line(from.Line);
        const TLaidOut& laid = Laid(from.Line);
        const int row = laid.RowOf(Index16(text, from.Column));
        int index = laid.Starts[static_cast<size_t>(row)];
        if (end) {
            index = laid.RowEnd(row);
            if (row + 1 < laid.Rows() && index > laid.Starts[static_cast<size_t>(row)]) {
                --index;
            }
        }
        return {from.Line, app::TPaneText::ColumnOfUtf16(text, static_cast<size_t>(index))};
    }

    // --- the caret and what changes ---
    void PlaceCaret() {
        // The system caret exists only while focused (made at WM_SETFOCUS), so nothing is placed
        // without focus.
        if (!FFocused) {
            return;
        }
        POINT point{};
        if (!CaretPoint(point)) {
            // A caret out of sight is moved well outside the client area rather than hidden.
            point = {-FRowHeight * 4, -FRowHeight * 4};
        }
        SetCaretPos(point.x, point.y);
        // The input method's composition window follows the caret.
        if (HIMC context = ImmGetContext(FWindow)) {
            COMPOSITIONFORM form{};
            form.dwStyle = CFS_POINT;
            form.ptCurrentPos = point;
            ImmSetCompositionWindow(context, &form);
            ImmReleaseContext(FWindow, context);
        }
    }

    void EnsureCaretVisible() {
        if (FText.LineCount() > 0) {
            // The app helper picks a top line that brings the caret's line into sight; SetTop then
            // clamps it.
            SetTop(app::TopRevealing(FText.Caret().Line, FTop, Metrics()));
        }
    }

    // keepColumnX is true only for the up, down and page keys; any other move forgets the kept x.
    void CaretMoved(app::TTextPos to, bool extend, bool keepColumnX = false) {
        FText.MoveCaret(to, extend);
        if (!keepColumnX) {
            FColumnX = -1;
        }
        Shown();
    }

    // Scrolls first, so the caret is placed against the new top, then repaints the selection.
    void Shown() {
        EnsureCaretVisible();
        PlaceCaret();
        InvalidateRect(FWindow, nullptr, FALSE);
    }

    // An edit can change the line count and the line heights, so the scroll range is redone before
    // the caret is revealed.
    void Edited() {
        FColumnX = -1;
        UpdateScrollRange();
        Shown();
    }

    void Replace(const std::string& text) {
        FText.ReplaceSelection(text);
        Edited();
    }

    // --- clipboard ---
    void Copy() {
        // Does nothing without a selection or when the clipboard cannot be opened; lines are
        // joined with CRLF.
        if (!FText.HasSelection() || !OpenClipboard(FWindow)) {
            return;
        }
        const std::wstring text = Widen(FText.SelectedText("\r\n"));
        EmptyClipboard();
        // Includes the terminating null that CF_UNICODETEXT requires.
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* target = GlobalLock(memory)) {
                std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(target));
                GlobalUnlock(memory);
                // Once SetClipboardData succeeds the clipboard owns the memory; on failure it is
                // freed here.
                if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
                    GlobalFree(memory);
                }
            } else {
                GlobalFree(memory);
            }
        }
        CloseClipboard();
    }
    // Copies before deleting, so the text is on the clipboard first.
    void Cut() {
        if (FText.HasSelection()) {
            Copy();
            Replace({});
        }
    }
    void Paste() {
        // Only Unicode text is taken; an empty result is ignored, so pasting nothing leaves the
        // selection in place.
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(FWindow)) {
            return;
        }
        std::wstring text;
        if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* data = static_cast<const wchar_t*>(GlobalLock(memory))) {
                text = data;
                GlobalUnlock(memory);
            }
        }
        CloseClipboard();
        if (!text.empty()) {
            Replace(Narrow(text));
        }
    }
    // Does not scroll: the caret moves to the selection's end but the view stays where it is.
    void SelectAll() {
        FText.SelectAll();
        FColumnX = -1;
        PlaceCaret();
        InvalidateRect(FWindow, nullptr, FALSE);
    }

    void ContextMenu(LPARAM lParam) {
        // Takes focus first, because Paint draws the selection only while the box is focused.
        SetFocus(FWindow);
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // An lParam of -1 means the keyboard opened the menu; the menu then opens at the caret, or
        // at the client origin when the caret is out of sight, converted to screen coordinates.
        if (lParam == -1) { // from the keyboard: at the caret
            if (!CaretPoint(at)) {
                at = {0, 0};
            }
            ClientToScreen(FWindow, &at);
        }
        const HMENU menu = CreatePopupMenu();
        // Cut, Copy and Delete need a selection, Paste needs Unicode text on the clipboard, and
        // Select All needs at least one line.
        const UINT selected = FText.HasSelection() ? MF_ENABLED : MF_GRAYED;
        const UINT pasting = IsClipboardFormatAvailable(CF_UNICODETEXT) ? MF_ENABLED : MF_GRAYED;
        AppendMenuW(menu, MF_STRING | selected, MenuCut, L"잘라내기(&T)");
        AppendMenuW(menu, MF_STRING | selected, MenuCopy, L"복사(&C)");
        AppendMenuW(menu, MF_STRING | pasting, MenuPaste, L"붙여넣기(&P)");
        AppendMenuW(menu, MF_STRING | selected, MenuDelete, L"삭제(&D)");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | (FText.LineCount() > 0 ? MF_ENABLED : MF_GRAYED),
                    MenuSelectAll, L"모두 선택(&A)");
        // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and TPM_NONOTIFY
        // sends no menu notifications to the window.
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, FWindow, nullptr));
        DestroyMenu(menu);
        switch (chosen) {
        case MenuCut:
            Cut();
            break;
        case MenuCopy:
            Copy();
            break;
        case MenuPaste:
            Paste();
            break;
        case MenuDelete:
            // Delete replaces the selection with nothing.
            Replace({});
            break;
        case MenuSelectAll:
            SelectAll();
            break;
        default:
            break;
        }
    }

    // --- keys ---
    bool Key(WPARAM key) {
        // GetKeyState's high bit marks a key that is down, which makes the value negative.
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const bool control = GetKeyState(VK_CONTROL) < 0;
        const app::TTextPos caret = FText.Caret();
        const bool selection = FText.HasSelection();
        switch (key) {
        case VK_LEFT:
            // Ctrl moves by words; with a selection and no Shift, Left collapses it to its start;
            // otherwise one character back. Shift extends the selection.
            CaretMoved(control               ? FText.WordStep(caret, false)
                       : selection && !shift ? FText.SelectionStart()
                                             : FText.PreviousChar(caret),
                       shift);
            return true;
        case VK_RIGHT:
            CaretMoved(control               ? FText.WordStep(caret, true)
                       : selection && !shift ? FText.SelectionEnd()
                                             : FText.NextChar(caret),
                       shift);
            return true;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            // Page keys step one page of rows: with 6 rows per page, Page Up steps -6 and Page
            // Down 6.
            const int rows = key == VK_UP ? -1 : key == VK_DOWN ? 1 : RowsPerPage();
            CaretMoved(RowStep(caret, key == VK_PRIOR ? -rows : rows), shift, true);
            return true;
        }
        case VK_HOME:
            // Ctrl+Home goes to the start of the text, Ctrl+End to its end.
            CaretMoved(control ? app::TTextPos{} : RowEdge(caret, false), shift);
            return true;
        case VK_END:
            CaretMoved(control ? FText.End() : RowEdge(caret, true), shift);
            return true;
        case VK_DELETE:
            // Shift+Delete cuts; Ctrl+Delete with no selection first selects up to the next word
            // step, so the word is deleted.
            if (shift) {
                Cut();
            } else {
                if (control && !selection) {
                    FText.Select(caret, FText.WordStep(caret, true));
                }
                FText.DeleteForward();
                Edited();
            }
            return true;
        // Ctrl+Insert copies and Shift+Insert pastes; Insert alone is taken and does nothing.
        case VK_INSERT:
            if (control) {
                Copy();
            } else if (shift) {
                Paste();
            }
            return true;
        default:
            break;
        }
        // Other keys without Ctrl go to DefWindowProc, and typed characters arrive as WM_CHAR.
        if (!control) {
            return false;
        }
        // The control characters these chords also produce in WM_CHAR are below 0x20 and are
        // ignored by Char.
        switch (key) {
        case 'A':
            SelectAll();
            return true;
        case 'C':
            Copy();
            return true;
        case 'X':
            Cut();
            return true;
        case 'V':
            Paste();
            return true;
        default:
            return false;
        }
    }

    void Char(wchar_t c) {
        // A high surrogate waits in FHighSurrogate; a low one without a waiting high one is
        // dropped.
        if (IsHighSurrogate(c)) {
            FHighSurrogate = c;
            return;
        }
        std::wstring text(1, c);
        if (IsLowSurrogate(c)) {
            if (FHighSurrogate == 0) {
                return;
            }
            text.insert(text.begin(), FHighSurrogate);
        }
        FHighSurrogate = 0;
        // Backspace deletes backward, by the rules of TPaneText.
        if (c == L'\b') {
            FText.DeleteBackward();
            Edited();
        } else if (c == 0x7F) { // Ctrl+Backspace
            if (!FText.HasSelection()) {
                FText.Select(FText.Caret(), FText.WordStep(FText.Caret(), false));
            }
            Replace({});
        } else if (c == L'\r') {
            // Enter inserts a line break in the text; WM_GETDLGCODE asks the dialog to pass Return
            // keydowns on.
            Replace("\n");
        } else if (c >= 0x20) {
            Replace(Narrow(text));
        }
    }

    // --- painting ---
    void Paint() {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(FWindow, &paint);
        // The box's font is selected for painting and the old one is restored before EndPaint.
        const HGDIOBJ oldFont = SelectObject(dc, FFont);
        // The parent chooses the colours, as for an edit box.
        auto background = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(FWindow), WM_CTLCOLOREDIT,
                                                                reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(FWindow)));
        if (background == nullptr) {
            background = GetSysColorBrush(COLOR_WINDOW);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        }
        // Read back once, so the normal colours can be restored after each highlighted run.
        const COLORREF text = GetTextColor(dc);
        const COLORREF back = GetBkColor(dc);
        const RECT client = Client();
        // The selection is shown only while focused.
        const bool selection = FFocused && FText.HasSelection();
        const app::TTextPos from = FText.SelectionStart();
        const app::TTextPos to = FText.SelectionEnd();
        int y = 0;
        for (size_t line = FTop; line < FText.LineCount() && y < client.bottom; ++line) {
            const TLaidOut& laid = Laid(line);
            int first = 0;
            int last = 0;
            // `first` and `last` are the selection's UTF-16 range on this line: the whole line for
            // lines inside it, part of the line on its first and last lines.
            if (selection && line >= from.Line && line <= to.Line) {
                const std::string_view bytes = FText.Line(line);
                first = line == from.Line ? Index16(bytes, from.Column) : 0;
                last = line == to.Line ? Index16(bytes, to.Column) : Index16(bytes, bytes.size());
            }
            // y advances for every row, even rows skipped below, so later rows keep their places.
            for (int row = 0; row < laid.Rows(); ++row, y += FRowHeight) {
                const RECT rowRect{client.left, y, client.right, y + FRowHeight};
                RECT unused{};
                // Rows outside the region to repaint are not drawn.
                if (!IntersectRect(&unused, &rowRect, &paint.rcPaint)) {
                    continue;
                }
                const int start = laid.Starts[static_cast<size_t>(row)];
                const int end = laid.RowEnd(row);
                // The selection clipped to this row splits it into the text before it, the
                // highlighted part and the rest.
                const int a = std::clamp(first, start, end);
                const int b = std::clamp(last, start, end);
                const wchar_t* chars = laid.Text.data();
                SetTextColor(dc, text);
                SetBkColor(dc, back);
                // ETO_OPAQUE over the whole row rectangle fills the row's background even when no
                // characters come before the selection, so the later parts draw over a cleared
                // row.
                ExtTextOutW(dc, MarginX, y, ETO_OPAQUE | ETO_CLIPPED, &rowRect, chars + start,
                            static_cast<UINT>(a - start), nullptr);
                const int xa = MarginX + TextWidth(dc, chars + start, a - start);
                const int xb = MarginX + TextWidth(dc, chars + start, b - start);
                // The highlighted run gets the system highlight colours, and then the normal
                // colours come back.
                if (b > a) {
                    const RECT marked{xa, y, xb, y + FRowHeight};
                    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
                    ExtTextOutW(dc, xa, y, ETO_OPAQUE | ETO_CLIPPED, &marked, chars + a,
                                static_cast<UINT>(b - a), nullptr);
                    SetTextColor(dc, text);
                    SetBkColor(dc, back);
                }
                if (end > b) {
                    const RECT rest{xb, y, client.right, y + FRowHeight};
                    ExtTextOutW(dc, xb, y, ETO_CLIPPED, &rest, chars + b,
                                static_cast<UINT>(end - b), nullptr);
                }
            }
        }
        // Space below the last line is filled here, since WM_ERASEBKGND is skipped.
        if (y < client.bottom) {
            const RECT rest{client.left, y, client.right, client.bottom};
            FillRect(dc, &rest, background);
        }
        SelectObject(dc, oldFont);
        EndPaint(FWindow, &paint);
    }

    // Page steps use the scroll bar's page (the lines on the last page), and dragging the thumb
    // uses nTrackPos.
    void Scroll(WPARAM request) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(FWindow, SB_VERT, &info);
        const auto top = static_cast<long long>(FTop);
        long long wanted = top;
        switch (LOWORD(request)) {
        case SB_LINEUP:
            wanted = top - 1;
            break;
        case SB_LINEDOWN:
            wanted = top + 1;
            break;
        case SB_PAGEUP:
            wanted = top - std::max<long long>(info.nPage, 1);
            break;
        case SB_PAGEDOWN:
            wanted = top + std::max<long long>(info.nPage, 1);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            wanted = info.nTrackPos;
            break;
        case SB_TOP:
            wanted = 0;
            break;
        case SB_BOTTOM:
            // The line count overshoots; SetTop clamps it to the last page's top.
            wanted = static_cast<long long>(FText.LineCount());
            break;
        default:
            return;
        }
        SetTop(static_cast<size_t>(std::max<long long>(wanted, 0)));
    }

    // FWheel keeps the part of a notch not yet used, so small deltas add up. Lines per notch come
    // from the system, or 3 when the call fails. One notch away from the user (+120) with 3 lines
    // per notch moves FTop up 3 lines.
    void Wheel(int delta) {
        FWheel += delta;
        UINT perNotch = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
        const int notches = FWheel / WHEEL_DELTA;
        FWheel %= WHEEL_DELTA;
        if (notches == 0 || perNotch == 0) {
            return;
        }
        // WHEEL_PAGESCROLL means a page per notch.
        const long long lines = perNotch == WHEEL_PAGESCROLL
                                    ? static_cast<long long>(RowsPerPage()) * notches
                                    : static_cast<long long>(perNotch) * notches;
        SetTop(static_cast<size_t>(std::max<long long>(static_cast<long long>(FTop) - lines, 0)));
    }

    HWND FWindow;
    HDC FMeasure;
    HFONT FFont = nullptr;
    int FRowHeight = 16;
    app::TPaneText FText;
    mutable app::TLineLayouts<TLaidOut, int> FLayouts;
    mutable long long FLayoutCount = 0;
    // The first line shown; SetTop keeps it at most LastPageTop.
    size_t FTop = 0;
    // True while the view shows the last page: appends and resizes then keep the end in sight.
    bool FAtEnd = true;
    bool FFocused = false;
    bool FSelecting = false;
    POINT FLastMouse{};
    // The x that up and down keep, or -1 when none has been measured.
    int FColumnX = -1;
    int FWheel = 0;
    // The high half of a surrogate pair waiting for its low half, or 0.
    wchar_t FHighSurrogate = 0;
};

// Messages handled here return at once; the others fall through to DefWindowProcW.
LRESULT TBox::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Nonzero tells Windows the background is erased; Paint fills every pixel, so erasing
        // first would only flicker.
        return 1; // the paint covers everything
    case WM_SETFONT:
        // A null font brings back the stock GUI font; LOWORD(lParam) asks for a redraw.
        SetFont(wParam != 0 ? reinterpret_cast<HFONT>(wParam)
                            : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        if (LOWORD(lParam) != 0) {
            InvalidateRect(FWindow, nullptr, FALSE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(FFont);
    case WM_SIZE:
        UpdateScrollRange();
        // A resize keeps a view that followed the end on the last page; otherwise it stays on its
        // top line, clamped.
        SetTop(FAtEnd ? LastPageTop() : FTop);
        InvalidateRect(FWindow, nullptr, FALSE);
        return 0;
    case WM_GETTEXTLENGTH:
        // The length in UTF-16 units, with CRLF between lines, the same text that WM_GETTEXT
        // copies.
        return static_cast<LRESULT>(Widen(FText.Text("\r\n")).size());
    case WM_GETTEXT: {
        const std::wstring text = Widen(FText.Text("\r\n"));
        const size_t room = static_cast<size_t>(wParam);
        // Copies at most room - 1 characters, terminates them, and returns how many were copied; a
        // zero-sized or null buffer gets nothing.
        if (room == 0 || lParam == 0) {
            return 0;
        }
        const size_t copied = std::min(text.size(), room - 1);
        auto* target = reinterpret_cast<wchar_t*>(lParam);
        std::copy_n(text.c_str(), copied, target);
        target[copied] = L'\0';
        return static_cast<LRESULT>(copied);
    }
    case WM_SETTEXT: {
        // Replaces all the text, puts the caret at the start and shows the first line.
        FText.Clear();
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        if (text != nullptr && *text != L'\0') {
            FText.ReplaceSelection(Narrow(text));
        }
        FText.MoveCaret({}, false);
        FLayouts.Clear();
        SetTop(0);
        InvalidateRect(FWindow, nullptr, FALSE);
        return TRUE;
    }
    case WM_GETDLGCODE: {
        // The box wants characters and arrows, and Return only when the pending message is a
        // Return keydown, so the dialog does not treat it as its default button; Tab is not asked
        // for and still moves focus.
        LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS;
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) {
            code |= DLGC_WANTMESSAGE;
        }
        return code;
    }
    case WM_SETFOCUS:
        FFocused = true;
        // A 1-pixel caret one row high, made on focus and destroyed on losing it, because a thread
        // has one system caret.
        CreateCaret(FWindow, nullptr, 1, FRowHeight);
        PlaceCaret();
        ShowCaret(FWindow);
        InvalidateRect(FWindow, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        FFocused = false;
        HideCaret(FWindow);
        DestroyCaret();
        InvalidateRect(FWindow, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        if (Key(wParam)) {
            return 0;
        }
        break;
    case WM_CHAR:
        Char(static_cast<wchar_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(FWindow);
        // Capture keeps mouse moves coming while a drag leaves the window; Shift on the click
        // extends the selection.
        SetCapture(FWindow);
        FSelecting = true;
        CaretMoved(
            PositionAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))),
            (wParam & MK_SHIFT) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (FSelecting) {
            FLastMouse = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            // A drag above or below the client area starts the auto-scroll timer; coming back
            // inside stops it.
            const bool outside = FLastMouse.y < 0 || FLastMouse.y >= PageHeight();
            if (outside) {
                SetTimer(FWindow, AutoScrollTimer, AutoScrollMilliseconds, nullptr);
            } else {
                KillTimer(FWindow, AutoScrollTimer);
            }
            CaretMoved(PositionAt(FLastMouse.x, FLastMouse.y), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (FSelecting) {
            // Releasing capture brings WM_CAPTURECHANGED, which ends the drag; capture lost any
            // other way ends it the same way.
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        FSelecting = false;
        KillTimer(FWindow, AutoScrollTimer);
        return 0;
    case WM_TIMER:
        if (wParam == AutoScrollTimer && FSelecting) {
            // Each tick moves one line toward the pointer, then extends the selection to the
            // point, which PositionAt clamps into the client area.
            const long long step = FLastMouse.y < 0 ? -1 : 1;
            SetTop(
                static_cast<size_t>(std::max<long long>(static_cast<long long>(FTop) + step, 0)));
            CaretMoved(PositionAt(FLastMouse.x, FLastMouse.y), true);
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK: {
        if (FText.LineCount() == 0) {
            return 0;
        }
        const app::TTextPos at =
            PositionAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        // Selects the word under the point on that line and forgets the kept x.
        const auto [first, last] = FText.WordAt(at);
        FText.Select({at.Line, first}, {at.Line, last});
        FColumnX = -1;
        PlaceCaret();
        InvalidateRect(FWindow, nullptr, FALSE);
        return 0;
    }
    case WM_CONTEXTMENU:
        ContextMenu(lParam);
        return 0;
    // The clipboard messages every edit box takes.
    case WM_COPY:
        Copy();
        return 0;
    case WM_CUT:
        Cut();
        return 0;
    case WM_PASTE:
        Paste();
        return 0;
    case WM_CLEAR:
        Replace({});
        return 0;
    case WM_MOUSEWHEEL:
        // Window ancestors may also send this, so the wheel is handled here and not passed on.
        Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_VSCROLL:
        Scroll(wParam);
        return 0;
    case WM_IME_STARTCOMPOSITION:
        // The composition window is positioned first, then default handling starts the
        // composition.
        PlaceCaret();
        break;
    default:
        break;
    }
    return DefWindowProcW(FWindow, message, wParam, lParam);
}

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The box is made at WM_NCCREATE and kept in the first extra slot; messages before it find no
    // box and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(new TBox(window)));
    }
    auto* box = reinterpret_cast<TBox*>(GetWindowLongPtrW(window, 0));
    // WM_NCDESTROY is the window's last message: the slot is cleared before the box is deleted, so
    // nothing reaches a deleted box.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, 0, 0);
        delete box;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return box != nullptr ? box->Handle(message, wParam, lParam)
                          : DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

const wchar_t* OutputBoxClass() {
    // The static's initializer registers the class once per process; CS_DBLCLKS is needed for
    // WM_LBUTTONDBLCLK, and one extra LONG_PTR holds the box.
    static const bool registered = [] {
        WNDCLASSEXW boxClass{};
        boxClass.cbSize = sizeof boxClass;
        boxClass.style = CS_DBLCLKS;
        boxClass.lpfnWndProc = BoxProc;
        boxClass.cbWndExtra = sizeof(LONG_PTR);
        boxClass.hInstance = GetModuleHandleW(nullptr);
        boxClass.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
        boxClass.lpszClassName = ClassName;
        return RegisterClassExW(&boxClass) != 0;
    }();
    (void)registered;
    return ClassName;
}

// Any window whose procedure is not BoxProc, or a null handle, gives null, so a handle of another
// class is never read as a box.
TOutputBox* TOutputBox::Of(HWND window) {
    if (window == nullptr ||
        GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&BoxProc)) {
        return nullptr;
    }
    return reinterpret_cast<TBox*>(GetWindowLongPtrW(window, 0));
}

} // namespace win32gui
