#include "window/text_box_slice.h"

#include "window/text_box_model.h"

#include <QTextBoundaryFinder>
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
    const std::vector<Piece> &pieces = m_shown->pieces;
    const auto piece = std::lower_bound(pieces.begin(), pieces.end(), position,
                                        [](const Piece &p, qsizetype at) { return p.textTo < at; });
    if (piece == pieces.end())
        return pieces.back().layoutFrom + position - pieces.back().textFrom;
    if (position >= piece->textFrom || piece == pieces.begin())
        return piece->layoutFrom + position - piece->textFrom;
    // Inside the part of a cluster left out: where the mark starts.
    const Piece &before = *(piece - 1);
    return before.layoutFrom + before.textTo - before.textFrom;
}

qsizetype TextBoxSlice::inText(qsizetype index) const
{
    const std::vector<Piece> &pieces = m_shown->pieces;
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), index,
                                  [](qsizetype at, const Piece &p) { return at < p.layoutFrom; });
    if (piece != pieces.begin())
        --piece;
    const qsizetype length = piece->textTo - piece->textFrom;
    const qsizetype size = m_model.text().size();
    if (piece->then == Insert::Mark && index > piece->layoutFrom + piece->clusterFrom - piece->textFrom)
        return (piece + 1)->textFrom;
    if (index <= piece->layoutFrom + length)
        return std::clamp<qsizetype>(piece->textFrom + index - piece->layoutFrom, 0, size);
    return piece->textTo; // in the preedit: the caret
}

qsizetype TextBoxSlice::laidOutBetween(qsizetype from, qsizetype to) const
{
    qsizetype leftOut = 0;
    const std::vector<Piece> &pieces = m_shown->pieces;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].then == Insert::Mark && pieces[i].textTo >= from && pieces[i + 1].textFrom <= to)
            leftOut += pieces[i + 1].textFrom - pieces[i].textTo;
    }
    return to - from - leftOut;
}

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

std::vector<std::pair<qsizetype, qsizetype>> TextBoxSlice::longClusters(qsizetype from, qsizetype to) const
{
    // Only a stretch with no position that surely starts a cluster for more
    // than kLongestCluster code units can hold one; the finder looks there.
    std::vector<std::pair<qsizetype, qsizetype>> found;
    const QStringView text(m_model.text());
    const qsizetype cursor = m_model.cursor();
    qsizetype sure = from;
    for (qsizetype i = from + 1; i <= to; ++i) {
        if (i < to && !m_model.surelyStartsCluster(i))
            continue;
        if (i - sure > kLongestCluster) {
            const QStringView stretch = text.sliced(sure, i - sure);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stretch);
            qsizetype start = 0;
            for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
                // A caret inside (the finder, over more text, saw a boundary
                // there) keeps the cluster whole.
                if (end - start > kLongestCluster && !(cursor > sure + start && cursor < sure + end))
                    found.emplace_back(sure + start, sure + end);
                start = end;
            }
        }
        sure = i;
    }
    return found;
}

void TextBoxSlice::layOut(qsizetype from, qsizetype to)
{
    auto shown = std::make_unique<Shown>();
    shown->from = from;
    shown->to = to;
    const QStringView text(m_model.text());
    QString line;
    QList<QTextLayout::FormatRange> formats;
    const auto addText = [&](qsizetype pieceFrom, qsizetype pieceTo) {
        shown->pieces.push_back({pieceFrom, pieceTo, line.size(), Insert::None});
        line += shownForm(text.sliced(pieceFrom, pieceTo - pieceFrom));
    };

    const qsizetype cursor = m_model.cursor();
    bool preeditPlaced = !(hasPreedit() && cursor >= from && cursor <= to);
    qsizetype at = from;
    const std::vector<std::pair<qsizetype, qsizetype>> longOnes = longClusters(from, to);
    for (std::size_t next = 0;;) {
        const bool cluster = next < longOnes.size();
        const qsizetype kept = cluster ? m_model.codePointFloor(longOnes[next].first + kLongestCluster) : to;
        if (!preeditPlaced && cursor <= kept) {
            addText(at, cursor);
            shown->pieces.back().then = Insert::Preedit;
            for (QTextLayout::FormatRange range : m_preedit.formats) {
                range.start += int(line.size());
                formats.append(range);
            }
            line += m_preedit.text;
            at = cursor;
            preeditPlaced = true;
            continue;
        }
        addText(at, kept);
        if (!cluster)
            break;
        const qsizetype end = longOnes[next].second;
        qsizetype leftOut = end - kept;
        for (qsizetype i = kept + 1; i < end; ++i) {
            if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
                --leftOut;
        }
        shown->pieces.back().then = Insert::Mark;
        shown->pieces.back().clusterFrom = longOnes[next].first;
        const QString mark = m_markText ? m_markText(leftOut) : QString();
        formats.append({int(line.size()), int(mark.size()), m_markFormat});
        line += mark;
        at = end;
        ++next;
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
    qsizetype laidOutFrom = -1;
    for (qsizetype back = 64;; back *= 4) {
        const qsizetype start = position - back <= 0 ? 0 : m_model.knownBoundaryAtOrBefore(position - back);
        // Inside a long cluster the start stays, and so would the layout.
        if (start != laidOutFrom) {
            setViewStart(start);
            layOutFrom(start, 2 * width);
            laidOutFrom = start;
        }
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
    if (hasPreedit() && index > toLayout(m_model.cursor()))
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
    // What is laid out already serves while the caret is near enough in it;
    // a cluster's part left out does not count.
    const bool reused = covered();
    if ((reused ? laidOutBetween(m_viewStart, cursor) : cursor - m_viewStart) > kFarCaret)
        placeAtRightEdge(cursor);
    else if (!reused)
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

qsizetype TextBoxSlice::layoutIndexAt(qreal x) const
{
    return m_shown->layout.lineAt(0).xToCursor(x + m_scroll + m_shown->originX,
                                               QTextLine::CursorBetweenCharacters);
}

qsizetype TextBoxSlice::positionAt(qreal x) const
{
    return fromLayout(layoutIndexAt(x));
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
