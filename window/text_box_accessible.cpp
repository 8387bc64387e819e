#include "window/text_box_accessible.h"

#include "window/text_box.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>

namespace morvanel {

namespace accessibility {

namespace {
// Returns a reference to the one stored callback, so installing a recorder here is seen by both
// isActive and announce. An empty std::function tests false and means that none is installed.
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
    // The recorder takes precedence even while accessibility is active, so a recorded event does
    // not also reach Qt.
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

TextBoxAccessible::TextBoxAccessible(TextBox *box, accessibility::OffsetUnit unit)
    : QAccessibleWidget(box, QAccessible::EditableText), m_unit(unit)
{
}

QAccessibleInterface *TextBoxAccessible::create(const QString &className, QObject *object)
{
    if (className == QLatin1String(TextBox::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new TextBoxAccessible(static_cast<TextBox *>(object), accessibility::platformOffsetUnit());
    return nullptr;
}

TextBox *TextBoxAccessible::box() const
{
    return static_cast<TextBox *>(widget());
}

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The casts go through the exact base class because, with multiple inheritance, each base can
    // sit at a different address. A void pointer made from plain `this` would not point at the
    // interface the caller expects.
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

qsizetype TextBoxAccessible::toPosition(int offset) const
{
    const TextBoxModel &model = box()->model();
    if (m_unit == accessibility::OffsetUnit::CodePoint)
        return model.positionAfterCodePoints(offset);
    return model.codePointFloor(std::clamp<qsizetype>(offset, 0, model.text().size()));
}

int TextBoxAccessible::toOffset(qsizetype position) const
{
    if (m_unit == accessibility::OffsetUnit::CodePoint)
        return int(box()->model().codePointsBefore(position));
    return int(position);
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && box()->hasSelectedText()) {
        *startOffset = toOffset(box()->selectionStart());
        *endOffset = toOffset(box()->selectionEnd());
    }
}

int TextBoxAccessible::selectionCount() const
{
    return box()->hasSelectedText() ? 1 : 0;
}

// With room for a single selection, adding one replaces whatever was selected.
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
    if (selectionIndex != 0)
        return;
    const qsizetype start = toPosition(startOffset);
    box()->setSelection(start, toPosition(endOffset) - start);
}

int TextBoxAccessible::cursorPosition() const
{
    return toOffset(box()->cursorPosition());
}

void TextBoxAccessible::setCursorPosition(int position)
{
    box()->setCursorPosition(toPosition(position));
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    const QString &all = box()->model().text();
    const qsizetype from = toPosition(startOffset);
    const qsizetype to = endOffset < 0 ? all.size() : std::max(from, toPosition(endOffset));
    return all.mid(from, to - from);
}

std::pair<qsizetype, qsizetype> TextBoxAccessible::lineStretch(int fromOffset, int toOffset,
                                                               qsizetype keepFrom, qsizetype keepTo) const
{
    const TextBoxModel &model = box()->model();
    const qsizetype from = toPosition(fromOffset);
    const qsizetype to = toPosition(toOffset);
    const qsizetype clusterFrom = model.clusterCeil(from);
    const qsizetype clusterTo = model.clusterFloor(to);
    return {clusterFrom <= keepFrom ? clusterFrom : from, clusterTo >= keepTo ? clusterTo : to};
}

std::pair<qsizetype, qsizetype> TextBoxAccessible::unitAt(qsizetype position,
                                                          QAccessible::TextBoundaryType type) const
{
    const TextBoxModel &b = box()->model();
    const qsizetype size = b.text().size();
    const qsizetype at = std::clamp<qsizetype>(position, 0, size);
    switch (type) {
    case QAccessible::CharBoundary: {
        const qsizetype from = b.clusterFloor(at);
        return {from, b.nextCluster(from)};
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
        return {from + unitStart, from + unitEnd};
    }
    case QAccessible::NoBoundary:
        return {0, size};
    default: { // the one line: a stretch of it around the position
        const int offset = toOffset(at);
        const int count = characterCount();
        const int from = std::clamp(offset - kLineReach / 2, 0, std::max(0, count - kLineReach));
        return lineStretch(from, std::min(count, from + kLineReach), at, std::min(size, at + 1));
    }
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
    const qsizetype size = box()->model().text().size();
    auto [start, end] = unitAt(toPosition(offset), type);
    if ((which < 0 && start <= 0) || (which > 0 && end >= size))
        return {};
    const bool line = type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
    if (line && which < 0) {
        // The stretch before the one at the offset, up to where that one starts.
        const int to = toOffset(start);
        std::tie(start, end) = lineStretch(std::max(0, to - kLineReach), to, start - 1, start);
    } else if (line && which > 0) {
        const int from = toOffset(end);
        std::tie(start, end) = lineStretch(from, std::min(characterCount(), from + kLineReach), end, end + 1);
    } else if (which != 0) {
        std::tie(start, end) = unitAt(which < 0 ? start - 1 : end, type);
    }
    *startOffset = toOffset(start);
    *endOffset = toOffset(end);
    return box()->model().text().mid(start, end - start);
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
    const TextBoxModel &model = box()->model();
    return int(m_unit == accessibility::OffsetUnit::CodePoint ? model.codePointCount() : model.text().size());
}

QRect TextBoxAccessible::characterRect(int offset) const
{
    const TextBox &b = *box();
    if (offset < 0 || offset >= characterCount())
        return {};
    const qsizetype position = toPosition(offset);
    const QRect left = b.positionRect(position);
    if (left.isEmpty() && left.isNull()) // not in the laid-out part
        return {};
    const QRect right = b.positionRect(b.model().nextCluster(position));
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
    return toOffset(b.positionAt(local));
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    box()->setCursorPosition(toPosition(endIndex));
    box()->setCursorPosition(toPosition(startIndex));
}

QString TextBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // The text has no formatting runs, so the whole of it is reported as one run with no
    // attributes, whatever the offset.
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
    // A client's text can hold no NUL (a D-Bus string cannot), so one is where
    // Qt 6.4's AT-SPI bridge stretched the text to the length the client gave,
    // with whatever its memory held: the text ends there, and so it does before
    // the half of a pair that such a length cut.
    QStringView given = text;
    if (const qsizetype nul = given.indexOf(QChar(0)); nul >= 0)
        given.truncate(nul);
    if (!given.isEmpty() && given.back().isHighSurrogate())
        given.chop(1);
    TextBox &b = *box();
    const qsizetype from = toPosition(startOffset);
    const qsizetype to = endOffset == -1 ? b.model().text().size() : std::max(from, toPosition(endOffset));
    b.setSelection(from, to - from);
    if (b.hasSelectedText())
        b.del();
    else
        b.setCursorPosition(from);
    b.insert(given.toString());
}

QString TextBoxAccessible::eventText(QStringView text) const
{
    // Enough of the text for the cap in either unit; the rest is never looked at.
    const QString piece = text.first(std::min<qsizetype>(text.size(), 2 * kEventReach + 1)).toString();
    TextBoxModel words;
    words.setText(piece);
    const qsizetype cap = m_unit == accessibility::OffsetUnit::CodePoint
                              ? words.positionAfterCodePoints(kEventReach)
                              : words.codePointFloor(std::min<qsizetype>(piece.size(), kEventReach));
    if (cap >= text.size())
        return piece;
    const qsizetype cut = words.clusterFloor(cap);
    // A cluster longer than the cap is cut where the cap falls, between code points.
    return piece.first(cut > 0 ? cut : cap);
}

void TextBoxAccessible::announceChange(TextBox *box, const TextBoxModel::Change &change)
{
    if (!accessibility::isActive())
        return;
    const auto *accessible = static_cast<const TextBoxAccessible *>(QAccessible::queryAccessibleInterface(box));
    const int at = accessible->toOffset(change.at);
    if (!change.removed.isEmpty()) {
        QAccessibleTextRemoveEvent removed(box, at, accessible->eventText(change.removed));
        accessibility::announce(removed);
    }
    if (change.insertedLength > 0) {
        QAccessibleTextInsertEvent inserted(
            box, at, accessible->eventText(QStringView(box->model().text()).sliced(change.at, change.insertedLength)));
        accessibility::announce(inserted);
    }
}

void TextBoxAccessible::announceCursor(TextBox *box)
{
    if (!accessibility::isActive())
        return;
    const auto *accessible = static_cast<const TextBoxAccessible *>(QAccessible::queryAccessibleInterface(box));
    const TextBoxModel &model = box->model();
    if (model.hasSelectedText()) {
        QAccessibleTextSelectionEvent selection(box, accessible->toOffset(model.selectionStart()),
                                                accessible->toOffset(model.selectionEnd()));
        selection.setCursorPosition(accessible->toOffset(model.cursor()));
        accessibility::announce(selection);
    } else {
        QAccessibleTextCursorEvent cursor(box, accessible->toOffset(model.cursor()));
        accessibility::announce(cursor);
    }
}

} // namespace morvanel
