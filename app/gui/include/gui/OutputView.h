// The Qt output box: a scrolling view over the lines of a TPaneText that
// lays out and paints only the lines in sight, so that a box of hundreds of
// thousands of lines costs what a box of a few does. It scrolls line by
// line, wraps long lines at its width, follows the end as lines are
// appended, and lets the user select (mouse, keyboard), copy and type as in
// a plain text box.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointF>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "app/LineLayouts.h"
#include "app/PaneText.h"

class QMenu;
class QTextLayout;

namespace gui {

class TOutputView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TOutputView(QWidget* parent = nullptr);
    ~TOutputView() override;

    const app::TPaneText& Text() const { return FText; }

    // Adds the lines (none holds a line break) and scrolls to the end; the
    // change is painted with the next paint.
    void Append(const std::vector<std::string>& lines);
    void Clear();
    // The whole text, lines joined by "\n".
    QString PlainText() const;
    // Paints now what the lines change: the text and the scroll bar (not
    // the frame, nor what lies beneath it).
    void RepaintNow();

    // The user's commands, as the keys and the context menu give them.
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();

    // How many lines have been laid out so far: only lines that come into
    // sight (and, following the end, the last page) are.
    long long LayoutCount() const { return FLayoutCount; }
    // The first line in sight.
    size_t TopLine() const;

Q_SIGNALS:
    // The number of lines changed (lines appended, the box cleared, an edit).
    void LineCountChanged(qsizetype count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    struct TLaidOut {
        std::unique_ptr<QTextLayout> Layout;
        qreal Height = 0;
    };

    // The line laid out at the view's width (kept for the lines in sight).
    const TLaidOut& Laid(size_t line) const;
    void ForgetLayouts() const;
    qreal WrapWidth() const;
    qreal PageHeight() const;
    static qreal TopOffset(size_t top);
    app::TLineMetrics Metrics() const;
    // The first line of the last page: the scroll range's end.
    size_t LastPageTop() const;
    void UpdateScrollRange();
    void ScrollToEnd();
    void EnsureCaretVisible();

    // Where a point of the viewport lies in the text.
    app::TTextPos PositionAt(QPointF point) const;
    // The caret's rectangle in the viewport (empty when not in sight).
    QRectF CaretRect() const;
    void CaretMoved(app::TTextPos to, bool extend, bool keepColumnX = false);
    app::TTextPos RowStep(app::TTextPos from, int rows) const;
    app::TTextPos RowEdge(app::TTextPos from, bool end) const;
    bool HandleMove(QKeyEvent* event);
    bool HandleEdit(QKeyEvent* event);
    void Edited();
    void RestartBlink();
    void CopyToSelectionClipboard() const;

    app::TPaneText FText;
    mutable app::TLineLayouts<TLaidOut, qreal> FLayouts;
    mutable long long FLayoutCount = 0;
    QString FPreedit;
    QBasicTimer FBlink;
    QBasicTimer FAutoScroll;
    bool FCaretShown = false;
    bool FSelecting = false;
    QPointF FLastMouse;
    qreal FColumnX = -1; // the x that up and down keep
};

} // namespace gui
