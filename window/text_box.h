#pragma once

// TextBox: the window's single-line text box, for any amount of text.
//
// It edits and shows one line as QLineEdit does (caret, selection, word steps,
// clipboard and X selection, undo, context menu, input methods, the style's
// frame and colours) but holds its text once and lays out only the part that is
// visible plus a small margin, so showing or editing 16 MiB costs linear passes
// over the text, and painting or a caret blink costs only the visible part.
//
// Positions are UTF-16 indexes into text(). The caret, the selection's ends and
// the visible part's edges stay on grapheme-cluster boundaries: a base letter
// with its combining marks, a surrogate pair, an emoji sequence or a flag is
// never split. Boundaries are found by scanning forward from a position known to
// start a cluster. The text is laid out left to right whatever it holds:
// right-to-left letters read right to left among themselves, nothing else moves.
// Line breaks and other control characters in the text show as spaces.
//
// The box has no length limit. Its accessible interface (window/text_box_accessible.h)
// gives screen readers the text around the caret and the selection.

#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QStyleOptionFrame;

namespace morvanel {

class TextBox final : public QWidget {
    Q_OBJECT

public:
    explicit TextBox(QWidget *parent = nullptr);
    ~TextBox() override;

    // The whole text. Returned shared, so it costs no copy.
    [[nodiscard]] QString text() const { return m_text; }
    // Replaces the text (kept shared with `text`), puts the caret at its end, clears
    // the selection and the undo history, as QLineEdit::setText does.
    void setText(const QString &text);
    // As if typed: replaces the selection, or inserts at the caret; undoable.
    void insert(const QString &text);

    [[nodiscard]] qsizetype cursorPosition() const { return m_cursor; }
    // Moves the caret to the cluster boundary at or before `position`, clearing the
    // selection.
    void setCursorPosition(qsizetype position);

    [[nodiscard]] bool hasSelectedText() const { return m_anchor != m_cursor; }
    [[nodiscard]] QString selectedText() const;
    // The selection's start, or -1 when nothing is selected (as QLineEdit).
    [[nodiscard]] qsizetype selectionStart() const;
    [[nodiscard]] qsizetype selectionEnd() const;
    [[nodiscard]] qsizetype selectionLength() const { return selectionEnd() - selectionStart(); }
    // Selects from `start` for `length` (negative: backwards) and puts the caret at
    // the far end; both ends are moved to cluster boundaries.
    void setSelection(qsizetype start, qsizetype length);
    void selectAll();
    void deselect();

    [[nodiscard]] bool isUndoAvailable() const { return m_done > 0; }
    [[nodiscard]] bool isRedoAvailable() const { return m_done < m_history.size(); }
    void undo();
    void redo();

    void copy() const;
    void cut();
    void paste();
    // Delete and Backspace: the selection, else the cluster after the caret, or
    // the code point before it (so Backspace takes back a combining mark alone).
    void del();
    void backspace();

    // The text from the first to the last cluster at least partly inside the box,
    // for tests and the accessible interface.
    [[nodiscard]] QString visibleText() const;
    // Where `position` is, in the box's coordinates: its caret rectangle, or an
    // empty rectangle when it is not in the laid-out part.
    [[nodiscard]] QRect positionRect(qsizetype position) const;
    // The position nearest to `point` in the box's coordinates.
    [[nodiscard]] qsizetype positionAt(QPoint point) const;
    // Scrolls so that `position` is visible.
    void showPosition(qsizetype position);

    // The context menu's entries: Undo, Redo, Cut, Copy, Paste, Delete, Select All.
    [[nodiscard]] QMenu *createStandardContextMenu();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The input methods' surrounding text is at most this many code units either
    // side of the caret.
    static constexpr qsizetype kSurroundingReach = 1024;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class EditKind { Typed, Backspaced, Deleted, Selection };
    // One edit of the undo history: at `at`, the text `held` gave way to
    // `insertedLength` code units. Undoing it swaps the two: `held` then keeps
    // what redo puts back, and `insertedLength` counts what it takes out again, so
    // no text is kept twice.
    struct Edit {
        EditKind kind;
        qsizetype at;
        QString held;
        qsizetype insertedLength;
        qsizetype cursorBefore;
        qsizetype anchorBefore;
        bool startsStep; // one undo goes back to before it
        bool separated;  // a caret move or a paste came before it
        // Where a redo of the step before a separated one leaves the caret, as
        // QLineEdit does: after the first code point typed, where the first
        // deletion was, or the selection that was removed.
        qsizetype resumeAt = 0;
    };
    // The laid-out part: [from, to) of the text, with the preedit spliced in at the
    // caret, and x of m_viewStart within it.
    struct Shown {
        qsizetype from = 0;
        qsizetype to = 0;
        qreal originX = 0;
        QTextLayout layout;
    };

    // Cluster boundaries.
    [[nodiscard]] bool surelyStartsCluster(qsizetype position) const;
    [[nodiscard]] qsizetype knownBoundaryAtOrBefore(qsizetype position) const;
    [[nodiscard]] qsizetype clusterFloor(qsizetype position) const;
    [[nodiscard]] qsizetype clusterCeil(qsizetype position) const;
    [[nodiscard]] qsizetype nextCluster(qsizetype position) const;
    [[nodiscard]] qsizetype previousCluster(qsizetype position) const;
    [[nodiscard]] qsizetype nextWord(qsizetype position) const;
    [[nodiscard]] qsizetype previousWord(qsizetype position) const;

    // Editing, with the undo history.
    void moveCursor(qsizetype position, bool mark);
    void replaceRange(qsizetype at, qsizetype length, const QString &with);
    void removeSelection();
    void record(Edit edit);
    void clearHistory();
    void changed(qsizetype at, const QString &removed, qsizetype insertedLength);
    void announceCursor();
    void selectWordAt(qsizetype position);
    void pasteFrom(int mode);

    // The view.
    [[nodiscard]] QRect lineRect() const;
    void initStyleOption(QStyleOptionFrame *option) const;
    void invalidateLayout();
    void ensureView() const;
    void layOut(qsizetype from, qsizetype to) const;
    void layOutFrom(qsizetype viewStart, qreal width) const;
    void placeAtRightEdge(qsizetype position) const;
    void renormalize() const;
    [[nodiscard]] qsizetype toLayout(qsizetype position) const;
    [[nodiscard]] qsizetype fromLayout(qsizetype index) const;
    [[nodiscard]] qreal xOf(qsizetype position) const; // in the line's coordinates
    [[nodiscard]] qreal caretX() const;
    [[nodiscard]] QRect caretRect() const;
    [[nodiscard]] bool hasPreedit() const { return !m_preedit.isEmpty(); }

    void restartBlink();
    void stopBlink();

    QString m_text;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;

    std::vector<Edit> m_history;
    std::size_t m_done = 0; // edits applied; those after it can be redone
    bool m_separate = false;

    QString m_preedit;
    qsizetype m_preeditCursor = 0;
    bool m_preeditCursorHidden = false;
    QList<QTextLayout::FormatRange> m_preeditFormats; // relative to the preedit

    mutable qsizetype m_viewStart = 0;
    mutable qreal m_scroll = 0; // pixels of the text from m_viewStart hidden left of the line
    mutable bool m_viewValid = false;
    mutable std::unique_ptr<Shown> m_shown;
    mutable qsizetype m_farBoundary = 0; // a boundary found by a long scan, for the next one

    QBasicTimer m_blink;
    bool m_caretOn = false;
    QBasicTimer m_tripleClick;
    QPoint m_tripleClickPoint;
    QPoint m_pressPoint;
    bool m_selectingWithMouse = false;

    friend class TextBoxAccessible;
};

} // namespace morvanel
