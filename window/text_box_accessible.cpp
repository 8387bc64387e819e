#include "window/text_box_accessible.h"

#include "window/text_box.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace morvanel {

namespace accessibility {

namespace {
std::function<void(QAccessibleEvent &)> &recorder()
{
    static std::function<void(QAccessibleEvent &)> recording;
    return recording;
}
} // namespace

bool isActive()
{
    return recorder() || QAccessible::isActive();
}

void announce(QAccessibleEvent &event)
{
    if (recorder())
        recorder()(event);
    else if (QAccessible::isActive())
        QAccessible::updateAccessibility(&event);
}

void recordAnnouncements(std::function<void(QAccessibleEvent &)> recording)
{
    recorder() = std::move(recording);
}

} // namespace accessibility

TextBoxAccessible::TextBoxAccessible(TextBox *box) : QAccessibleWidget(box, QAccessible::EditableText) {}

QAccessibleInterface *TextBoxAccessible::create(const QString &className, QObject *object)
{
    if (className == QLatin1String(TextBox::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new TextBoxAccessible(static_cast<TextBox *>(object));
    return nullptr;
}

TextBox *TextBoxAccessible::box() const
{
    return static_cast<TextBox *>(widget());
}

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString TextBoxAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return box()->text();
    return QAccessibleWidget::text(type);
}

QAccessible::State TextBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.selectableText = true;
    state.multiLine = false;
    return state;
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && box()->hasSelectedText()) {
        *startOffset = int(box()->selectionStart());
        *endOffset = int(box()->selectionEnd());
    }
}

int TextBoxAccessible::selectionCount() const
{
    return box()->hasSelectedText() ? 1 : 0;
}

void TextBoxAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextBoxAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        box()->deselect();
}

void TextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        box()->setSelection(startOffset, endOffset - startOffset);
}

int TextBoxAccessible::cursorPosition() const
{
    return int(box()->cursorPosition());
}

void TextBoxAccessible::setCursorPosition(int position)
{
    box()->setCursorPosition(position);
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    const QString &all = box()->model().text();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, all.size());
    const qsizetype to = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, from, all.size());
    return all.mid(from, to - from);
}

void TextBoxAccessible::unitAt(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const
{
    const TextBoxModel &b = box()->model();
    const qsizetype size = b.text().size();
    const qsizetype at = std::clamp<qsizetype>(offset, 0, size);
    switch (type) {
    case QAccessible::CharBoundary: {
        const qsizetype from = b.clusterFloor(at);
        *start = int(from);
        *end = int(b.nextCluster(from));
        return;
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        const qsizetype from = at - kReach <= 0 ? 0 : b.knownBoundaryAtOrBefore(at - kReach);
        const qsizetype to = std::min(size, at + kReach);
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                     : QTextBoundaryFinder::Sentence,
                                   QStringView(b.text()).sliced(from, to - from));
        finder.setPosition(at - from);
        qsizetype unitStart = finder.isAtBoundary() ? at - from : finder.toPreviousBoundary();
        finder.setPosition(at - from);
        qsizetype unitEnd = finder.toNextBoundary();
        if (unitEnd < 0)
            unitEnd = to - from;
        if (unitStart < 0)
            unitStart = 0;
        *start = int(from + unitStart);
        *end = int(from + unitEnd);
        return;
    }
    default: // one line, one paragraph
        *start = 0;
        *end = int(size);
        return;
    }
}

// `which` picks the unit from the one at the offset: -1 the one before it, 0 that
// one, 1 the one after it.
QString TextBoxAccessible::unitText(int offset, QAccessible::TextBoundaryType type, int which,
                                    int *startOffset, int *endOffset) const
{
    if (offset == -2) // the caret, as screen readers ask for it
        offset = cursorPosition();
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return {};
    int start = 0;
    int end = 0;
    unitAt(offset, type, &start, &end);
    if (which < 0 && start <= 0)
        return {};
    if (which > 0 && end >= characterCount())
        return {};
    unitAt(which < 0 ? start - 1 : which > 0 ? end : offset, type, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString TextBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int *startOffset, int *endOffset) const
{
    return unitText(offset, boundaryType, 0, startOffset, endOffset);
}

QString TextBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    return unitText(offset, boundaryType, -1, startOffset, endOffset);
}

QString TextBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    return unitText(offset, boundaryType, 1, startOffset, endOffset);
}

int TextBoxAccessible::characterCount() const
{
    return int(box()->model().text().size());
}

QRect TextBoxAccessible::characterRect(int offset) const
{
    const TextBox &b = *box();
    if (offset < 0 || offset >= characterCount())
        return {};
    const QRect left = b.positionRect(offset);
    const QRect right = b.positionRect(b.model().nextCluster(offset));
    if (left.isEmpty() && left.isNull())
        return {};
    QRect rect(left.topLeft(), QPoint(std::max(left.x(), right.isNull() ? left.x() : right.x()),
                                      left.bottom()));
    return QRect(b.mapToGlobal(rect.topLeft()), rect.size());
}

int TextBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    const TextBox &b = *box();
    const QPoint local = b.mapFromGlobal(point);
    if (!b.rect().contains(local))
        return -1;
    return int(b.positionAt(local));
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    box()->setCursorPosition(endIndex);
    box()->setCursorPosition(startIndex);
}

QString TextBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void TextBoxAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void TextBoxAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    TextBox &b = *box();
    const qsizetype size = b.model().text().size();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, size);
    const qsizetype to = endOffset == -1 ? size : std::clamp<qsizetype>(endOffset, from, size);
    b.setSelection(from, to - from);
    if (b.hasSelectedText())
        b.del();
    else
        b.setCursorPosition(from);
    b.insert(text);
}

} // namespace morvanel
