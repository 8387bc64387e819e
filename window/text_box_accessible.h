#pragma once

// What screen readers see of a TextBox: an editable text with its accessible
// name, the text around the caret, the caret's offset and the selection, edits
// made through them, and the changes and caret moves announced to them.
//
// Offsets count what the platform's screen readers count: code points on Linux,
// where AT-SPI counts characters so, and UTF-16 units on Windows, where UI
// Automation does. Every offset the interface takes or gives, and every event's
// position, is in that one unit. (Qt 6.4's AT-SPI bridge counts the length it
// sends with a change in UTF-16 units of the change's text, whatever the offsets
// are in; the text itself and its position are right.)
//
// Nothing costs the whole text: words and sentences are found in a stretch of
// text around the offset asked about, the line at an offset is a stretch of at
// most kLineReach characters around it, and an announced change carries at most
// kEventReach characters of its text (Qt 6.4's bridge sends no change without
// its text). TextBox registers the factory itself.

#include "window/text_box_model.h"

#include <QAccessibleWidget>

#include <functional>
#include <utility>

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

// What offsets count.
enum class OffsetUnit { Utf16, CodePoint };
// The platform's: code points on Linux, UTF-16 units on Windows.
[[nodiscard]] OffsetUnit platformOffsetUnit();

} // namespace accessibility

class TextBoxAccessible final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    // An interface counting offsets in `unit`; the factory gives the platform's.
    TextBoxAccessible(TextBox *box, accessibility::OffsetUnit unit);

    // A QAccessible::InterfaceFactory: the interface for a TextBox, else none.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    // Tell screen readers, when one listens, of a change of `box`'s text (what was
    // removed, then what was inserted, each as at most kEventReach characters from
    // the change's start, cut after a whole cluster unless the first cluster is
    // longer), and of where its caret and selection are.
    static void announceChange(TextBox *box, const TextBoxModel::Change &change);
    static void announceCursor(TextBox *box);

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
    // outside the text is clamped too. The text inserted ends at a NUL, and never
    // with the high half of a pair: Qt 6.4's AT-SPI bridge cuts or stretches a
    // client's text to the length the client gives (in bytes, for some), and
    // fills what it stretched with whatever its memory held.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    // How far either side of an offset words and sentences are looked for, in
    // UTF-16 units.
    static constexpr int kReach = 2048;
    // The most characters (in the interface's unit) that the line at an offset
    // holds, and that an announced change carries.
    static constexpr int kLineReach = 4096;
    static constexpr int kEventReach = 4096;

private:
    [[nodiscard]] TextBox *box() const;
    // The box's position at `offset` (clamped to the text, never inside a pair),
    // and the offset of `position`.
    [[nodiscard]] qsizetype toPosition(int offset) const;
    [[nodiscard]] int toOffset(qsizetype position) const;
    // The unit of `type` that holds `position`: its start and end positions.
    [[nodiscard]] std::pair<qsizetype, qsizetype> unitAt(qsizetype position,
                                                         QAccessible::TextBoundaryType type) const;
    // The stretch of the line from `fromOffset` to `toOffset`, its ends moved in to
    // cluster boundaries, except an end that would then start after `keepFrom` or
    // end before `keepTo` (a cluster longer than the stretch): that one stays.
    [[nodiscard]] std::pair<qsizetype, qsizetype> lineStretch(int fromOffset, int toOffset,
                                                              qsizetype keepFrom, qsizetype keepTo) const;
    QString unitText(int offset, QAccessible::TextBoundaryType type, int which, int *startOffset,
                     int *endOffset) const;
    // What an announced change carries of `text`, the change's text.
    [[nodiscard]] QString eventText(QStringView text) const;

    accessibility::OffsetUnit m_unit;
};

} // namespace morvanel
