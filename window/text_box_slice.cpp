#include "window/text_box_slice.h"

#include "window/text_box_model.h"

#include <QTextOption>

#include <algorithm>

namespace morvanel {

namespace {

// Code units laid out before the view's start, so that shaping there sees its
// neighbours.
constexpr qsizetype kLeftContext = 16;
// A caret further than this past the view's start is shown anew from the caret.
constexpr qsizetype kFarCaret = 4096;

// What the line shows for a piece of the text: line breaks and other control
// characters as spaces (a font has no glyph for them).
QString shownForm(QStringView piece)
{
    QString shown = piece.toString();
    for (QChar &c : shown) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || u == QChar::LineSeparator || u == QChar::ParagraphSeparator
            || u == QChar::ObjectReplacementCharacter)
            c = QChar(u' ');
    }
    return shown;
}

} // namespace

TextBoxSlice::TextBoxSlice(const TextBoxModel &model, const Preedit &preedit)
    : m_model(model), m_preedit(preedit)
{
}

TextBoxSlice::~TextBoxSlice() = default;

void TextBoxSlice::invalidate()
{
    m_shown.reset();
    m_viewValid = false;
}

void TextBoxSlice::reset()
{
    setViewStart(0);
    m_scroll = 0;
}

void TextBoxSlice::textChanged(qsizetype at)
{
    if (m_viewStart >= at) {
        setViewStart(0);
        setViewStart(at > 0 ? m_model.knownBoundaryAtOrBefore(at - 1) : 0);
        m_scroll = 0;
    }
    invalidate();
}

void TextBoxSlice::setViewStart(qsizetype position)
{
    m_viewStart = position;
    m_model.setBoundaryHint(position);
}

qreal TextBoxSlice::laidOutHeight() const
{
    if (!m_shown)
        return 0;
    const QTextLine line = m_shown->layout.lineAt(0);
    return line.ascent() + line.descent();
}

qsizetype TextBoxSlice::toLayout(qsizetype position) const
{
    const qsizetype index = position - m_shown->from;
    return hasPreedit() && position > m_model.cursor() ? index + m_preedit.text.size() : index;
}

qsizetype TextBoxSlice::inText(qsizetype index) const
{
    if (hasPreedit()) {
        const qsizetype caret = m_model.cursor() - m_shown->from;
        if (index > caret)
            index = std::max(caret, index - m_preedit.text.size());
    }
    return std::clamp<qsizetype>(m_shown->from + index, 0, m_model.text().size());
}

// The layout's cursor positions can split a surrogate pair where Qt 6.4's
// boundaries do (after Thai letters).
qsizetype TextBoxSlice::fromLayout(qsizetype index) const
{
    return m_model.codePointFloor(inText(index));
}

qsizetype TextBoxSlice::caretIndex() const
{
    qsizetype index = toLayout(m_model.cursor());
    if (hasPreedit())
        index += m_preedit.cursor;
    return index;
}

qreal TextBoxSlice::xOf(qsizetype position) const
{
    return m_shown->layout.lineAt(0).cursorToX(int(toLayout(position))) - m_shown->originX;
}

qreal TextBoxSlice::caretX() const
{
    return m_shown->layout.lineAt(0).cursorToX(int(caretIndex())) - m_shown->originX;
}

void TextBoxSlice::layOut(qsizetype from, qsizetype to)
{
    auto shown = std::make_unique<Shown>();
    shown->from = from;
    shown->to = to;
    QString line = shownForm(QStringView(m_model.text()).sliced(from, to - from));
    QList<QTextLayout::FormatRange> formats;
    const qsizetype cursor = m_model.cursor();
    if (hasPreedit() && cursor >= from && cursor <= to) {
        const qsizetype at = cursor - from;
        line.insert(at, m_preedit.text);
        for (QTextLayout::FormatRange range : m_preedit.formats) {
            range.start += int(at);
            formats.append(range);
        }
    }
    shown->layout.setText(line);
    shown->layout.setFont(m_font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    shown->layout.setTextOption(option);
    shown->layout.setCacheEnabled(true);
    shown->layout.setFormats(formats);
    shown->layout.beginLayout();
    shown->layout.createLine();
    shown->layout.endLayout();
    m_shown = std::move(shown);
    m_shown->originX = 0;
    m_shown->originX = m_shown->layout.lineAt(0).cursorToX(int(toLayout(m_viewStart)));
}

// Lays out from a little before `viewStart` until `width` pixels past it and
// past `reach`, or to the end of the text.
void TextBoxSlice::layOutFrom(qsizetype viewStart, qreal width)
{
    const qsizetype size = m_model.text().size();
    const qsizetype reach = std::max(viewStart, std::min(m_model.cursor(), size));
    qsizetype from = std::max<qsizetype>(0, viewStart - kLeftContext);
    while (from < viewStart && !m_model.surelyStartsCluster(from))
        ++from;
    setViewStart(viewStart);
    for (qsizetype count = std::max<qsizetype>(256, reach - viewStart + 64);; count *= 4) {
        qsizetype to = viewStart + count;
        to = to >= size ? size : m_model.clusterFloor(to);
        if (to <= reach && to < size)
            to = reach == size ? size : m_model.clusterCeil(reach + 1);
        layOut(from, to);
        const qreal laidOut = m_shown->layout.lineAt(0).naturalTextWidth() - m_shown->originX;
        if (to == size || laidOut >= width || count >= kMostLaidOut)
            return;
    }
}

// Shows the text so that `position` stands at the line's right edge.
void TextBoxSlice::placeAtRightEdge(qsizetype position)
{
    const qreal width = m_width;
    for (qsizetype back = 64;; back *= 4) {
        const qsizetype start = position - back <= 0 ? 0 : m_model.knownBoundaryAtOrBefore(position - back);
        setViewStart(start);
        layOutFrom(start, 2 * width);
        const qreal x = xOf(position);
        if (x >= width - 1 || start == 0 || back >= kMostLaidOut) {
            m_scroll = std::max<qreal>(0, x - width + 1);
            return;
        }
    }
}

// Moves the view's start forward to the cluster at the line's left edge, so
// that the laid-out part stays small as the caret moves on.
void TextBoxSlice::renormalize()
{
    const qreal width = m_width;
    if (m_scroll <= width)
        return;
    const QTextLine line = m_shown->layout.lineAt(0);
    int index = line.xToCursor(m_shown->originX + m_scroll, QTextLine::CursorOnCharacter);
    if (hasPreedit() && index > m_model.cursor() - m_shown->from)
        return;
    while (index > 0 && line.cursorToX(index) > m_shown->originX + m_scroll)
        index = m_shown->layout.previousCursorPosition(index);
    const qsizetype start = fromLayout(index);
    if (start <= m_viewStart)
        return;
    const qreal moved = xOf(start);
    if (moved <= 0 || moved > m_scroll)
        return;
    setViewStart(start);
    m_scroll -= moved;
    m_shown->originX += moved;
}

void TextBoxSlice::ensure(qreal width, const QFont &font)
{
    if (m_viewValid && m_shown)
        return;
    m_width = width;
    m_font = font;
    const qsizetype size = m_model.text().size();
    const qsizetype cursor = m_model.cursor();
    if (cursor < m_viewStart) {
        setViewStart(m_model.clusterFloor(cursor));
        m_scroll = 0;
    }
    const auto covered = [&] {
        if (!m_shown || m_shown->from > m_viewStart || m_shown->to < cursor)
            return false;
        m_shown->originX = 0;
        m_shown->originX = m_shown->layout.lineAt(0).cursorToX(int(toLayout(m_viewStart)));
        return m_shown->to == size
               || m_shown->layout.lineAt(0).naturalTextWidth() - m_shown->originX >= m_scroll + 2 * width;
    };
    if (cursor - m_viewStart > kFarCaret)
        placeAtRightEdge(cursor);
    else if (!covered())
        layOutFrom(m_viewStart, m_scroll + 2 * width);

    const QTextLine line = m_shown->layout.lineAt(0);
    const qreal caret = caretX();
    const qreal used = line.naturalTextWidth() - m_shown->originX + 1;
    if (m_shown->from == 0 && m_viewStart == 0 && m_shown->to == size && used <= width) {
        m_scroll = 0;
    } else if (caret - m_scroll >= width) {
        m_scroll = caret - width + 1;
    } else if (caret - m_scroll < 0) {
        m_scroll = caret;
    } else if (m_shown->to == size && used - m_scroll < width) {
        // The text ends inside the line: its end goes to the right edge.
        m_scroll = used - width;
        if (m_scroll < 0 && m_viewStart > 0) {
            placeAtRightEdge(size);
        }
    }
    m_scroll = std::max<qreal>(0, m_scroll);
    renormalize();
    if (m_shown->to < size
        && m_shown->layout.lineAt(0).naturalTextWidth() - m_shown->originX < m_scroll + width)
        layOutFrom(m_viewStart, m_scroll + 2 * width);
    m_viewValid = true;
}

qsizetype TextBoxSlice::positionAt(qreal x) const
{
    const int index = m_shown->layout.lineAt(0).xToCursor(x + m_scroll + m_shown->originX,
                                                          QTextLine::CursorBetweenCharacters);
    return fromLayout(index);
}

std::pair<qsizetype, qsizetype> TextBoxSlice::visibleRange() const
{
    const QTextLine line = m_shown->layout.lineAt(0);
    const qreal left = m_shown->originX + m_scroll;
    const qreal right = left + m_width;
    int first = line.xToCursor(left, QTextLine::CursorOnCharacter);
    while (first > 0 && line.cursorToX(first) > left)
        first = m_shown->layout.previousCursorPosition(first);
    int last = line.xToCursor(right, QTextLine::CursorOnCharacter);
    if (line.cursorToX(last) < right)
        last = m_shown->layout.nextCursorPosition(last);
    return {fromLayout(first), m_model.codePointCeil(inText(last))};
}

} // namespace morvanel
