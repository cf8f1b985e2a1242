/*
 * A scrollable, editable pane of output lines, drawn line by line with QTextLayout. The lines live
 * as UTF-8 in FText, which also keeps the caret, the anchor and the selection, with columns
 * counted in bytes; Index16 and TPaneText::ColumnOfUtf16 convert between those columns and the
 * UTF-16 positions Qt uses. Laid builds each line's wrapped layout when FLayouts asks for one, and
 * the heights of those layouts drive scrolling, painting and hit testing. The vertical scroll bar
 * counts whole lines, not pixels: its value is the top line in sight. Key, mouse and input-method
 * events move the caret or change FText, then pass through CaretMoved or Edited, which bring the
 * caret into view, restart the blink and repaint.
 */
#include "gui/OutputView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <functional>

namespace gui {

namespace {

// The room around the text, as a plain text box leaves it.
constexpr qreal Margin = 4;
// Layouts kept at most (the lines in sight are far fewer); beyond, the
// cache starts afresh at the next paint.
constexpr size_t MaxLayouts = 128;
// How often a drag beyond the box's edge scrolls, in milliseconds.
constexpr int AutoScrollInterval = 50;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A line the toolkit reads as it reads any text: bytes that are not UTF-8
// become replacement characters.
std::string AsQtReadsIt(std::string_view line) {
    // Stored lines go through this round trip so that their byte columns and the UTF-16 positions
    // of their layouts describe the same characters.
    return Utf8(FromUtf8(line));
}

// Converts a byte column of `line` into the UTF-16 index that QTextLayout and the input method
// count in.
int Index16(std::string_view line, size_t column) {
    return static_cast<int>(app::TPaneText::Utf16Index(line, column));
}

} // namespace

// The pane is a scroll area whose viewport is painted by hand; it takes keyboard focus and
// input-method text because it can be edited.
TOutputView::TOutputView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // The vertical bar is always shown so the viewport width, and with it the wrap width of every
    // line, does not change when the text grows past one page. Lines wrap, so a horizontal bar is
    // never needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The box paints its frame on its own background: repainting it never
    // takes the group box beneath along.
    setAutoFillBackground(true);
    // One step moves one text line, because the bar's value is a line index.
    verticalScrollBar()->setSingleStep(1);
    // Sets the range for the empty text: 0..0 with a page step of 1.
    UpdateScrollRange();
}

TOutputView::~TOutputView() = default;

// --- lines ------------------------------------------------------------------------

void TOutputView::Append(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    // New lines are normalized like any text Qt reads. The view then always jumps to the end, even
    // if the user had scrolled up.
    FText.Append(lines, &AsQtReadsIt);
    ScrollToEnd();
    viewport()->update();
    Q_EMIT LineCountChanged(static_cast<qsizetype>(FText.LineCount()));
}

// Drops the input-method composition and every cached layout along with the text, and returns to
// the top.
void TOutputView::Clear() {
    FText.Clear();
    FPreedit.clear();
    ForgetLayouts();
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    Q_EMIT LineCountChanged(0);
}

QString TOutputView::PlainText() const {
    return FromUtf8(FText.Text("\n"));
}

// repaint() paints at once instead of queuing an update, so the view and its bar are current
// before this returns.
void TOutputView::RepaintNow() {
    viewport()->repaint();
    verticalScrollBar()->repaint();
}

// The bar's value clamped to 0..count-1; for example, a value of 7 with 5 lines gives 4. With no
// lines it is 0.
size_t TOutputView::TopLine() const {
    const size_t count = FText.LineCount();
    const auto value = static_cast<size_t>(std::max(verticalScrollBar()->value(), 0));
    return count == 0 ? 0 : std::min(value, count - 1);
}

// --- layout -----------------------------------------------------------------------

qreal TOutputView::WrapWidth() const {
    // The margin is taken from both sides, and the result is at least 1 so a collapsed viewport
    // can still lay out text; a viewport 300 wide wraps at 292.
    return std::max<qreal>(viewport()->width() - 2 * Margin, 1);
}

qreal TOutputView::PageHeight() const {
    return std::max<qreal>(viewport()->height(), 1);
}

// As in a plain text box, the margin lies above the first line of the text,
// not above the first line in sight.
qreal TOutputView::TopOffset(size_t top) {
    return top == 0 ? Margin : 0;
}

void TOutputView::ForgetLayouts() const {
    FLayouts.Clear();
}

// FLayouts.Get gets the line, the edit counter of FText and the wrap width, and calls the lambda
// when it needs a new layout for them.
const TOutputView::TLaidOut& TOutputView::Laid(size_t line) const {
    const qreal width = WrapWidth();
    return FLayouts.Get(line, FText.Edits(), width, [&] {
        const std::string_view bytes = FText.Line(line);
        TLaidOut laid;
        laid.Layout = std::make_unique<QTextLayout>(FromUtf8(bytes), font(), viewport());
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        laid.Layout->setTextOption(option);
        laid.Layout->setCacheEnabled(true);
        // The composing text of an input method is shown only in the caret's line, at the caret.
        // This is why inputMethodEvent drops the cached layouts.
        if (!FPreedit.isEmpty() && line == FText.Caret().Line) {
            laid.Layout->setPreeditArea(Index16(bytes, FText.Caret().Column), FPreedit);
        }
        // Each row gets the full wrap width and sits right below the previous one. The line's
        // height is the sum of its row heights, and scrolling, painting and PositionAt all walk
        // those heights.
        laid.Layout->beginLayout();
        qreal height = 0;
        for (QTextLine row = laid.Layout->createLine(); row.isValid();
             row = laid.Layout->createLine()) {
            row.setLineWidth(width);
            row.setPosition(QPointF(0, height));
            height += row.height();
        }
        laid.Layout->endLayout();
        laid.Height = height;
        // Counts every layout built; nothing else here changes it.
        ++FLayoutCount;
        return laid;
    });
}

// The per-line height, the page height and the margin, as the scroll helpers TopShowing and
// TopRevealing need them.
app::TLineMetrics TOutputView::Metrics() const {
    return {[this](size_t line) { return static_cast<double>(Laid(line).Height); },
            static_cast<double>(PageHeight()), Margin};
}

// The top line from which the last line is still in sight; it is the scroll bar's maximum.
size_t TOutputView::LastPageTop() const {
    const size_t count = FText.LineCount();
    return count == 0 ? 0 : app::TopShowing(count - 1, Metrics());
}

// FLayouts is bounded here and at each paint, so the cache never grows far beyond MaxLayouts
// entries between paints.
void TOutputView::UpdateScrollRange() {
    FLayouts.Bound(MaxLayouts);
    const size_t count = FText.LineCount();
    const size_t last = LastPageTop();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(last));
    // The page step is the number of lines on the last page: with 100 lines and a last-page top of
    // 90, the range is 0..90 and the step is 10. With no lines, count - last is 0, and the floor
    // of 1 applies.
    bar->setPageStep(static_cast<int>(std::max<size_t>(count - last, 1)));
}

void TOutputView::ScrollToEnd() {
    UpdateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// TopRevealing picks, from the current top, a top line that brings the caret's line into sight.
// The bar's value then changes only if the caret is out of sight.
void TOutputView::EnsureCaretVisible() {
    if (FText.LineCount() > 0) {
        verticalScrollBar()->setValue(
            static_cast<int>(app::TopRevealing(FText.Caret().Line, TopLine(), Metrics())));
    }
}

// --- painting ------------------------------------------------------------------------

void TOutputView::paintEvent(QPaintEvent* event) {
    // Lines are drawn from the top line down until y passes the viewport's bottom; only the first
    // line of the text has the margin above it.
    FLayouts.Bound(MaxLayouts);
    QPainter painter(viewport());
    const QRectF clip = event->rect();
    const bool focused = hasFocus();
    const QPalette::ColorGroup group = focused ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    const app::TTextPos from = FText.SelectionStart();
    const app::TTextPos to = FText.SelectionEnd();
    const app::TTextPos caret = FText.Caret();
    const qreal bottom = viewport()->height();
    qreal y = TopOffset(TopLine());
    for (size_t line = TopLine(); line < FText.LineCount() && y < bottom; ++line) {
        const TLaidOut& laid = Laid(line);
        // Lines that end above the repainted area are not drawn, but their height still moves y
        // down.
        if (y + laid.Height >= clip.top()) {
            QList<QTextLayout::FormatRange> selections;
            if (FText.HasSelection() && line >= from.Line && line <= to.Line) {
                const std::string_view text = FText.Line(line);
                const int start = line == from.Line ? Index16(text, from.Column) : 0;
                // On every selected line but the last, the selection runs to the end of the line.
                // Columns become UTF-16 indices, as the format ranges need.
                const int end = Index16(text, line == to.Line ? to.Column : text.size());
                if (end > start) {
                    selections.push_back({start, end - start, selected});
                }
            }
            const QPointF origin(Margin, y);
            laid.Layout->draw(&painter, origin, selections, clip);
            // The caret is drawn only while the pane has focus, and only in the visible half of
            // the blink.
            if (line == caret.Line && focused && FCaretShown) {
                const int at =
                    Index16(FText.Line(line), caret.Column) + static_cast<int>(FPreedit.size());
                laid.Layout->drawCursor(&painter, origin, at, 1);
            }
        }
        y += laid.Height;
    }
}

// The caret's rectangle in viewport coordinates. It is used to repaint only the caret when it
// blinks, and to place the input method's window.
QRectF TOutputView::CaretRect() const {
    const app::TTextPos caret = FText.Caret();
    const size_t top = TopLine();
    if (FText.LineCount() == 0) {
        // With no text, the caret rectangle is one font height tall at the top-left margin.
        return QRectF(Margin, Margin, 1, QFontMetricsF(font()).height());
    }
    // An empty rectangle means the caret is not in sight: it is above the top line, or one of the
    // lines before it already reaches past the viewport's bottom.
    if (caret.Line < top) {
        return {};
    }
    qreal y = TopOffset(top);
    for (size_t line = top; line < caret.Line; ++line) {
        y += Laid(line).Height;
        if (y > viewport()->height()) {
            return {};
        }
    }
    const QTextLayout& layout = *Laid(caret.Line).Layout;
    const int at = Index16(FText.Line(caret.Line), caret.Column);
    const QTextLine row = layout.lineForTextPosition(at);
    if (!row.isValid()) {
        return {};
    }
    return QRectF(Margin + row.cursorToX(at), y + row.y(), 1, row.height());
}

// If the view showed the end before the resize, it still does afterwards, even though rewrapping
// changes how many lines fit on the last page.
void TOutputView::resizeEvent(QResizeEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    UpdateScrollRange();
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
    QAbstractScrollArea::resizeEvent(event);
}

// The bar's value is a line, not a pixel offset, so the contents cannot be shifted; the whole
// viewport is painted again.
void TOutputView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    viewport()->update();
}

// A new font or style changes every line height, so the cached layouts are dropped and the scroll
// range is computed again.
void TOutputView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        ForgetLayouts();
        UpdateScrollRange();
    }
    QAbstractScrollArea::changeEvent(event);
}

// --- caret ---------------------------------------------------------------------------

void TOutputView::RestartBlink() {
    // A restart shows the caret at once. The timer then toggles it every half flash period. A
    // flash time of 0 or less keeps the caret steady, and without focus there is no blink.
    FCaretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        FBlink.start(flash / 2, this);
    } else {
        FBlink.stop();
    }
}

void TOutputView::focusInEvent(QFocusEvent* event) {
    RestartBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TOutputView::focusOutEvent(QFocusEvent* event) {
    FBlink.stop();
    FCaretShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TOutputView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == FBlink.timerId()) {
        FCaretShown = !FCaretShown;
        // Only the caret's rectangle, grown by 2 pixels on each side and by 1 above and below, is
        // repainted for a blink.
        viewport()->update(CaretRect().toAlignedRect().adjusted(-2, -1, 2, 1));
    } else if (event->timerId() == FAutoScroll.timerId()) {
        QScrollBar* bar = verticalScrollBar();
        // Each tick during a drag beyond the top or bottom edge scrolls one line toward the
        // pointer, then extends the selection to the point under the pointer.
        bar->setValue(bar->value() + (FLastMouse.y() < 0 ? -1 : 1));
        CaretMoved(PositionAt(FLastMouse), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// Every caret move ends here. Unless the move is vertical, the remembered x is dropped, so the
// next move up or down starts from the caret's own x.
void TOutputView::CaretMoved(app::TTextPos to, bool extend, bool keepColumnX) {
    FText.MoveCaret(to, extend);
    if (!keepColumnX) {
        FColumnX = -1;
    }
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
}

app::TTextPos TOutputView::PositionAt(QPointF point) const {
    const size_t count = FText.LineCount();
    if (count == 0) {
        return {};
    }
    // The point's y is clamped into the viewport, so a drag above or below it selects in the first
    // or last line in sight.
    const qreal bottom = std::max<qreal>(viewport()->height() - 1, 0);
    const qreal wantedY = std::clamp<qreal>(point.y(), 0, bottom);
    qreal y = TopOffset(TopLine());
    for (size_t line = TopLine(); line < count; ++line) {
        const TLaidOut& laid = Laid(line);
        // The chosen line is the one that holds y, the last line of the text, or the line that
        // runs past the viewport's bottom.
        if (wantedY < y + laid.Height || line + 1 == count || y + laid.Height > bottom) {
            const QTextLayout& layout = *laid.Layout;
            // Within that line, the chosen row is the first one whose bottom lies below y; the
            // last row is the fallback.
            QTextLine row = layout.lineAt(layout.lineCount() - 1);
            for (int i = 0; i < layout.lineCount(); ++i) {
                if (wantedY < y + layout.lineAt(i).y() + layout.lineAt(i).height()) {
                    row = layout.lineAt(i);
                    break;
                }
            }
            // The margin is taken off x before the row turns x into a UTF-16 position, which then
            // becomes a byte column.
            const int at = row.xToCursor(point.x() - Margin);
            return {line, app::TPaneText::ColumnOfUtf16(FText.Line(line), static_cast<size_t>(at))};
        }
        y += laid.Height;
    }
    return FText.End();
}

// Moves by visual rows, not text lines, so up and down also step through the rows of a wrapped
// line. The x to aim for is the remembered FColumnX, or else the caret's own x.
app::TTextPos TOutputView::RowStep(app::TTextPos from, int rows) const {
    if (FText.LineCount() == 0) {
        return {};
    }
    const int at = Index16(FText.Line(from.Line), from.Column);
    const QTextLine start = Laid(from.Line).Layout->lineForTextPosition(at);
    const qreal x = FColumnX >= 0 ? FColumnX : (start.isValid() ? start.cursorToX(at) : 0);
    const app::TRowStep step =
        app::StepRows(from.Line, start.isValid() ? start.lineNumber() : 0, rows, FText.LineCount(),
                      [this](size_t line) { return Laid(line).Layout->lineCount(); });
    // A step past the last row lands at the end of the line StepRows returns; a step before the
    // first row lands at the start of the text.
    if (step.Beyond != 0) {
        return step.Beyond > 0 ? app::TTextPos{step.Line, FText.Line(step.Line).size()}
                               : app::TTextPos{};
    }
    const QTextLine target = Laid(step.Line).Layout->lineAt(step.Row);
    const int index = target.isValid() ? target.xToCursor(x) : 0;
    return {step.Line,
            app::TPaneText::ColumnOfUtf16(FText.Line(step.Line), static_cast<size_t>(index))};
}

// Home and End go to the edges of the row the caret is on within its wrapped line, not the edges
// of the whole line.
app::TTextPos TOutputView::RowEdge(app::TTextPos from, bool end) const {
    if (FText.LineCount() == 0) {
        return {};
    }
    const std::string_view text = FText.Line(from.Line);
    const QTextLayout& layout = *Laid(from.Line).Layout;
    const QTextLine row = layout.lineForTextPosition(Index16(text, from.Column));
    if (!row.isValid()) {
        return {from.Line, end ? text.size() : 0};
    }
    int index = row.textStart();
    if (end) {
        index += row.textLength();
        // A wrapped row ends before the character that starts the next one.
        if (row.lineNumber() + 1 < layout.lineCount() && index > row.textStart()) {
            --index;
        }
    }
    return {from.Line, app::TPaneText::ColumnOfUtf16(text, static_cast<size_t>(index))};
}

// --- keys ----------------------------------------------------------------------------

bool TOutputView::HandleMove(QKeyEvent* event) {
    using Key = QKeySequence::StandardKey;
    const app::TTextPos caret = FText.Caret();
    // Page Up and Page Down move by the number of font lines that fit in the viewport, at least 1:
    // a viewport 400 high with a line spacing of 20 moves 20 rows.
    const int page =
        std::max(1, static_cast<int>(PageHeight() / QFontMetricsF(font()).lineSpacing()));
    struct TMove {
        Key Move;
        Key Select;
        std::function<app::TTextPos()> Target;
        bool KeepsColumnX;
    };
    // Each entry pairs a move key with its Shift-select key, the target position, and whether the
    // move keeps the remembered x.
    const TMove moves[] = {
        {Key::MoveToNextChar, Key::SelectNextChar, [&] { return FText.NextChar(caret); }, false},
        {Key::MoveToPreviousChar, Key::SelectPreviousChar,
         [&] { return FText.PreviousChar(caret); }, false},
        {Key::MoveToNextWord, Key::SelectNextWord, [&] { return FText.WordStep(caret, true); },
         false},
        {Key::MoveToPreviousWord, Key::SelectPreviousWord,
         [&] { return FText.WordStep(caret, false); }, false},
        {Key::MoveToNextLine, Key::SelectNextLine, [&] { return RowStep(caret, 1); }, true},
        {Key::MoveToPreviousLine, Key::SelectPreviousLine, [&] { return RowStep(caret, -1); },
         true},
        {Key::MoveToNextPage, Key::SelectNextPage, [&] { return RowStep(caret, page); }, true},
        {Key::MoveToPreviousPage, Key::SelectPreviousPage, [&] { return RowStep(caret, -page); },
         true},
        {Key::MoveToStartOfLine, Key::SelectStartOfLine, [&] { return RowEdge(caret, false); },
         false},
        {Key::MoveToEndOfLine, Key::SelectEndOfLine, [&] { return RowEdge(caret, true); }, false},
        {Key::MoveToStartOfDocument, Key::SelectStartOfDocument, [] { return app::TTextPos{}; },
         false},
        {Key::MoveToEndOfDocument, Key::SelectEndOfDocument, [&] { return FText.End(); }, false},
    };
    for (const TMove& move : moves) {
        // A match with the select key extends the selection from the anchor; a match with the
        // plain key moves the caret alone.
        const bool extend = event->matches(move.Select);
        if (!extend && !event->matches(move.Move)) {
            continue;
        }
        app::TTextPos to = move.Target();
        // Left and right without Shift leave a selection at its edge.
        if (!extend && FText.HasSelection() && move.Move == Key::MoveToNextChar) {
            to = FText.SelectionEnd();
        } else if (!extend && FText.HasSelection() && move.Move == Key::MoveToPreviousChar) {
            to = FText.SelectionStart();
        }
        // The first vertical move records the caret's x before it moves, and later vertical moves
        // reuse it. A pass through a short line and back then returns to the same x.
        if (move.KeepsColumnX && FColumnX < 0) {
            const int at = Index16(FText.Line(caret.Line), caret.Column);
            const QTextLine row = FText.LineCount() == 0
                                      ? QTextLine()
                                      : Laid(caret.Line).Layout->lineForTextPosition(at);
            FColumnX = row.isValid() ? row.cursorToX(at) : 0;
        }
        CaretMoved(to, extend, move.KeepsColumnX);
        return true;
    }
    if (event->matches(Key::SelectAll)) {
        SelectAll();
        return true;
    }
    return false;
}

// Edits FText for copy, cut, paste, word and character deletion, new lines and typed text. Keys it
// does not handle return false, so the base class gets them.
bool TOutputView::HandleEdit(QKeyEvent* event) {
    using Key = QKeySequence::StandardKey;
    if (event->matches(Key::Copy)) {
        Copy();
    } else if (event->matches(Key::Cut)) {
        Cut();
    } else if (event->matches(Key::Paste)) {
        Paste();
    } else if (event->matches(Key::DeleteStartOfWord) || event->matches(Key::DeleteEndOfWord)) {
        // Without a selection, a word delete first selects from the caret to the next or previous
        // word step, then deletes that selection.
        if (!FText.HasSelection()) {
            const bool forward = event->matches(Key::DeleteEndOfWord);
            FText.Select(FText.Caret(), FText.WordStep(FText.Caret(), forward));
        }
        FText.ReplaceSelection({});
        Edited();
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        FText.DeleteBackward();
        Edited();
    } else if (event->matches(Key::Delete)) {
        FText.DeleteForward();
        Edited();
    } else if (event->matches(Key::InsertParagraphSeparator) ||
               event->matches(Key::InsertLineSeparator)) {
        FText.ReplaceSelection("\n");
        Edited();
    } else {
        const QString text = event->text();
        const bool printable =
            !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                           [](QChar c) { return c.isPrint() || c == u'\t'; });
        // Text is inserted only if each character is printable or a tab, and only without Ctrl or
        // Alt, so shortcuts are not typed as text.
        if (!printable || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            return false;
        }
        FText.ReplaceSelection(Utf8(text));
        Edited();
    }
    return true;
}

void TOutputView::keyPressEvent(QKeyEvent* event) {
    // Moves are checked before edits; keys neither one handles go to the scroll area.
    if (HandleMove(event) || HandleEdit(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The common tail of every change to the text: the line count is reported, the remembered x is
// dropped, the range is updated, and the caret is brought into sight and shown.
void TOutputView::Edited() {
    Q_EMIT LineCountChanged(static_cast<qsizetype>(FText.LineCount()));
    FColumnX = -1;
    UpdateScrollRange();
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
}

// --- clipboard and the context menu ------------------------------------------------------

void TOutputView::Copy() {
    if (FText.HasSelection()) {
        QGuiApplication::clipboard()->setText(FromUtf8(FText.SelectedText("\n")));
    }
}

void TOutputView::Cut() {
    if (FText.HasSelection()) {
        Copy();
        FText.ReplaceSelection({});
        Edited();
    }
}

void TOutputView::Paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) {
        FText.ReplaceSelection(Utf8(text));
        Edited();
    }
}

// Selecting all also fills the primary selection, as a drag or a double click does.
void TOutputView::SelectAll() {
    FText.SelectAll();
    FColumnX = -1;
    viewport()->update();
    CopyToSelectionClipboard();
}

void TOutputView::CopyToSelectionClipboard() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only some platforms, such as X11, have a selection clipboard; supportsSelection is false
    // elsewhere.
    if (FText.HasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(FromUtf8(FText.SelectedText("\n")), QClipboard::Selection);
    }
}

void TOutputView::contextMenuEvent(QContextMenuEvent* event) {
    // The entries of Qt's own text boxes, in its translations.
    const auto entry = [](const char* text, QKeySequence::StandardKey key) {
        // Captions are looked up in Qt's own text-control context, so they appear as Qt's text
        // boxes show them, with the shortcut after a tab. "Delete" passes UnknownKey and gets no
        // shortcut.
        QString caption = QCoreApplication::translate("QWidgetTextControl", text);
        const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
        if (key != QKeySequence::UnknownKey && !keys.isEmpty()) {
            caption += QLatin1Char('\t') + keys;
        }
        return caption;
    };
    const bool selected = FText.HasSelection();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("OutputMenu"));
    menu.addAction(entry("Cu&t", QKeySequence::Cut), this, [this] { Cut(); })->setEnabled(selected);
    menu.addAction(entry("&Copy", QKeySequence::Copy), this, [this] { Copy(); })
        ->setEnabled(selected);
    menu.addAction(entry("&Paste", QKeySequence::Paste), this, [this] { Paste(); })
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addAction(entry("Delete", QKeySequence::UnknownKey), this,
                   [this] {
                       FText.ReplaceSelection({});
                       Edited();
                   })
        ->setEnabled(selected);
    menu.addSeparator();
    menu.addAction(entry("Select All", QKeySequence::SelectAll), this, [this] { SelectAll(); })
        ->setEnabled(FText.LineCount() > 0);
    menu.exec(event->globalPos());
}

// --- the mouse ---------------------------------------------------------------------------

void TOutputView::mousePressEvent(QMouseEvent* event) {
    const app::TTextPos at = PositionAt(event->position());
    if (event->button() == Qt::LeftButton) {
        FSelecting = true;
        FLastMouse = event->position();
        // A left press starts a drag selection. With Shift it extends the existing selection from
        // the anchor instead of starting a new one.
        CaretMoved(at, (event->modifiers() & Qt::ShiftModifier) != 0);
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            // A middle click moves the caret to the click point, dropping any selection, and
            // inserts the selection clipboard's text there.
            FText.MoveCaret(at, false);
            FText.ReplaceSelection(Utf8(text));
            Edited();
        }
    }
    event->accept();
}

void TOutputView::mouseMoveEvent(QMouseEvent* event) {
    // Only a drag that began with a left press inside the pane selects.
    if (!FSelecting || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    FLastMouse = event->position();
    const bool outside = FLastMouse.y() < 0 || FLastMouse.y() >= viewport()->height();
    // Leaving the viewport above or below starts the auto-scroll timer once; coming back in stops
    // it.
    if (outside && !FAutoScroll.isActive()) {
        FAutoScroll.start(AutoScrollInterval, this);
    } else if (!outside) {
        FAutoScroll.stop();
    }
    CaretMoved(PositionAt(FLastMouse), true);
}

void TOutputView::mouseReleaseEvent(QMouseEvent* event) {
    // The end of a drag publishes the selection to the selection clipboard.
    if (event->button() == Qt::LeftButton && FSelecting) {
        FSelecting = false;
        FAutoScroll.stop();
        CopyToSelectionClipboard();
    }
}

void TOutputView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || FText.LineCount() == 0) {
        return;
    }
    const app::TTextPos at = PositionAt(event->position());
    // WordAt gives the first and last columns of the word at the point; the selection stays within
    // that one line.
    const auto [first, last] = FText.WordAt(at);
    FText.Select({at.Line, first}, {at.Line, last});
    FColumnX = -1;
    RestartBlink();
    viewport()->update();
    CopyToSelectionClipboard();
}

// --- input methods ---------------------------------------------------------------------

void TOutputView::inputMethodEvent(QInputMethodEvent* event) {
    // Committed text replaces the selection. The composing text is kept apart in FPreedit and
    // drawn only in the caret line's layout, so the cached layouts are dropped.
    if (!event->commitString().isEmpty()) {
        FText.ReplaceSelection(Utf8(event->commitString()));
    }
    FPreedit = event->preeditString();
    ForgetLayouts();
    Edited();
    event->accept();
}

QVariant TOutputView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Positions reported to the input method are UTF-16 indices within the caret's line, and the
    // surrounding text is that line alone.
    const app::TTextPos caret = FText.Caret();
    const std::string_view line =
        FText.LineCount() == 0 ? std::string_view() : FText.Line(caret.Line);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // CaretRect is in viewport coordinates; adding the viewport's position gives widget
        // coordinates.
        return CaretRect().translated(viewport()->pos()).toAlignedRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return Index16(line, caret.Column);
    case Qt::ImAnchorPosition:
        // An anchor on another line has no index in this line, so the caret's index is reported in
        // its place.
        return FText.Anchor().Line == caret.Line ? Index16(line, FText.Anchor().Column)
                                                 : Index16(line, caret.Column);
    case Qt::ImSurroundingText:
        return FromUtf8(line);
    case Qt::ImCurrentSelection:
        return FromUtf8(FText.SelectedText("\n"));
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace gui
