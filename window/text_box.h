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
// never split. The text and its editing are a TextBoxModel
// (window/text_box_model.h), what is laid out of it a TextBoxSlice
// (window/text_box_slice.h); the box handles events, paints, and holds the
// input method's preedit. The text is laid out left to right whatever it holds:
// right-to-left letters read right to left among themselves, nothing else moves.
// Line breaks and other control characters in the text show as spaces.
//
// The box has no length limit. Its accessible interface (window/text_box_accessible.h)
// gives screen readers the text around the caret and the selection.

#include "window/text_box_model.h"
#include "window/text_box_slice.h"

#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <QWidget>

class QMenu;
class QStyleOptionFrame;

namespace morvanel {

class TextBox final : public QWidget {
    Q_OBJECT

public:
    explicit TextBox(QWidget *parent = nullptr);
    ~TextBox() override;

    // The whole text. Returned shared, so it costs no copy.
    [[nodiscard]] QString text() const { return m_model.text(); }
    // Replaces the text (kept shared with `text`), puts the caret at its end, clears
    // the selection and the undo history, as QLineEdit::setText does.
    void setText(const QString &text);
    // As if typed: replaces the selection, or inserts at the caret; undoable.
    void insert(const QString &text);
    // The text, caret, selection and undo history, for reading.
    [[nodiscard]] const TextBoxModel &model() const { return m_model; }

    [[nodiscard]] qsizetype cursorPosition() const { return m_model.cursor(); }
    // Moves the caret to the cluster boundary at or before `position`, clearing the
    // selection.
    void setCursorPosition(qsizetype position);

    [[nodiscard]] bool hasSelectedText() const { return m_model.hasSelectedText(); }
    [[nodiscard]] QString selectedText() const { return m_model.selectedText(); }
    // The selection's start, or -1 when nothing is selected (as QLineEdit).
    [[nodiscard]] qsizetype selectionStart() const { return m_model.selectionStart(); }
    [[nodiscard]] qsizetype selectionEnd() const { return m_model.selectionEnd(); }
    [[nodiscard]] qsizetype selectionLength() const { return m_model.selectionLength(); }
    // Selects from `start` for `length` (negative: backwards) and puts the caret at
    // the far end; both ends are moved to cluster boundaries.
    void setSelection(qsizetype start, qsizetype length);
    void selectAll();
    void deselect();

    [[nodiscard]] bool isUndoAvailable() const { return m_model.isUndoAvailable(); }
    [[nodiscard]] bool isRedoAvailable() const { return m_model.isRedoAvailable(); }
    void undo();
    void redo();

    void copy() const;
    void cut();
    void paste();
    // Delete and Backspace, as TextBoxModel::del and backspace.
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
    void moveCursor(qsizetype position, bool mark);
    void changed(const TextBoxModel::Change &change);
    void announceCursor();
    void pasteFrom(int mode);
    // While an input method composes, a press or release over what it composes
    // is its own, as QLineEdit hands it on: a release there is a Click at that
    // offset in the preedit, and nothing is committed. False for any other.
    bool mouseEventForInputMethod(QMouseEvent *event);

    // The view.
    [[nodiscard]] QRect lineRect() const;
    void initStyleOption(QStyleOptionFrame *option) const;
    void invalidateLayout();
    void ensureView() const;
    [[nodiscard]] QRect caretRect() const;
    [[nodiscard]] bool hasPreedit() const { return !m_preedit.text.isEmpty(); }

    void restartBlink();
    void stopBlink();

    TextBoxModel m_model;
    TextBoxSlice::Preedit m_preedit;
    mutable TextBoxSlice m_slice{m_model, m_preedit};

    QBasicTimer m_blink;
    bool m_caretOn = false;
    QBasicTimer m_tripleClick;
    QPoint m_tripleClickPoint;
    QPoint m_pressPoint;
    bool m_selectingWithMouse = false;
};

} // namespace morvanel
