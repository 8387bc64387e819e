#pragma once

// What screen readers see of a TextBox: an editable text with its accessible
// name, the text around the caret, the caret's offset and the selection, and
// edits made through them. Offsets are the box's positions (UTF-16 indexes).
// Words and sentences are found in a stretch of text around the offset asked
// about, never in the whole text. TextBox registers the factory itself.

#include <QAccessibleWidget>

#include <functional>

namespace morvanel {

class TextBox;

namespace accessibility {

// Whether the boxes announce their changes: while a screen reader listens
// (QAccessible::isActive), or while a test records them.
[[nodiscard]] bool isActive();
// Hands `event` to the screen reader, or to the test's recorder.
void announce(QAccessibleEvent &event);
// For tests, which have no screen reader: every event announced goes to
// `recorder` instead, until it is reset with an empty one.
void recordAnnouncements(std::function<void(QAccessibleEvent &)> recorder);

} // namespace accessibility

class TextBoxAccessible final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit TextBoxAccessible(TextBox *box);

    // A QAccessible::InterfaceFactory: the interface for a TextBox, else none.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    [[nodiscard]] void *interface_cast(QAccessible::InterfaceType type) override;
    [[nodiscard]] QString text(QAccessible::Text type) const override;
    [[nodiscard]] QAccessible::State state() const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    [[nodiscard]] int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    [[nodiscard]] int cursorPosition() const override;
    void setCursorPosition(int position) override;
    [[nodiscard]] QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                         int *startOffset, int *endOffset) const override;
    [[nodiscard]] int characterCount() const override;
    [[nodiscard]] QRect characterRect(int offset) const override;
    [[nodiscard]] int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface. An end offset of -1 is the text's end, as
    // for GTK's editable text; any other end outside the text is clamped to it,
    // one before the start makes the range empty (never reversed), and a start
    // outside the text is clamped too.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    // How far either side of an offset words and sentences are looked for.
    static constexpr int kReach = 2048;

private:
    [[nodiscard]] TextBox *box() const;
    // The unit of `type` that holds `offset`: its start and end.
    void unitAt(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const;
    QString unitText(int offset, QAccessible::TextBoundaryType type, int which, int *startOffset,
                     int *endOffset) const;
};

} // namespace morvanel
