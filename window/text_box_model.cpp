#include "window/text_box_model.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace morvanel {

namespace {

// How far back a position that surely starts a cluster is looked for before a
// boundary found earlier is used instead.
constexpr qsizetype kSureReach = 256;

bool isWordSeparator(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u',': case u'?': case u'!': case u'@': case u'#': case u'$':
    case u':': case u';': case u'-': case u'<': case u'>': case u'[': case u']':
    case u'(': case u')': case u'{': case u'}': case u'=': case u'/': case u'+':
    case u'%': case u'&': case u'^': case u'*': case u'\'': case u'"': case u'`':
    case u'~': case u'|': case u'\\':
        return true;
    default:
        return false;
    }
}

// Whether `position` falls between the halves of a surrogate pair in `text`.
bool splitsPair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position].isLowSurrogate()
           && text[position - 1].isHighSurrogate();
}

// The finder's steps, over `text`, past any boundary it reports inside a
// surrogate pair: Qt 6.4 reports them after Thai or Indic letters.
bool isAtBoundary(const QTextBoundaryFinder &finder, QStringView text)
{
    return finder.isAtBoundary() && !splitsPair(text, finder.position());
}

qsizetype toPreviousBoundary(QTextBoundaryFinder &finder, QStringView text)
{
    qsizetype boundary = finder.toPreviousBoundary();
    while (splitsPair(text, boundary))
        boundary = finder.toPreviousBoundary();
    return boundary;
}

qsizetype toNextBoundary(QTextBoundaryFinder &finder, QStringView text)
{
    qsizetype boundary = finder.toNextBoundary();
    while (splitsPair(text, boundary))
        boundary = finder.toNextBoundary();
    return boundary;
}

// The cluster boundaries of a model's text from a position on, in order, found
// with a finder over a stretch that grows each time it is used up, so that a run
// of text with few boundaries costs one pass, not one scan per cluster.
class ClusterWalk {
public:
    ClusterWalk(const TextBoxModel &model, qsizetype from)
        : m_text(model.text()), m_at(model.clusterFloor(from))
    {
    }

    // The first boundary at or after `position`; positions asked about never go
    // back.
    qsizetype ceil(qsizetype position)
    {
        while (m_at < position)
            m_at = next();
        return m_at;
    }

private:
    qsizetype next()
    {
        const qsizetype size = m_text.size();
        if (m_at >= size)
            return size;
        for (;;) {
            if (m_finder) {
                const qsizetype found = toNextBoundary(*m_finder, m_stretch);
                const qsizetype end = m_start + m_stretch.size();
                // A boundary at the stretch's end is only where the stretch ends.
                if (found > 0 && (m_start + found < end || end == size))
                    return m_start + found;
            }
            m_reach *= 4;
            m_start = m_at;
            qsizetype end = std::min(size, m_at + m_reach);
            if (end < size && m_text[end - 1].isHighSurrogate())
                ++end;
            m_stretch = m_text.sliced(m_start, end - m_start);
            m_finder.emplace(QTextBoundaryFinder::Grapheme, m_stretch);
        }
    }

    QStringView m_text;
    qsizetype m_at;
    qsizetype m_start = 0;
    qsizetype m_reach = 16;
    QStringView m_stretch;
    std::optional<QTextBoundaryFinder> m_finder;
};

} // namespace

// ---------------------------------------------------------------------------
// Cluster boundaries

qsizetype TextBoxModel::codePointFloor(qsizetype position) const
{
    return splitsPair(m_text, position) ? position - 1 : position;
}

qsizetype TextBoxModel::codePointCeil(qsizetype position) const
{
    return splitsPair(m_text, position) ? position + 1 : position;
}

// A cheap test that needs no scan: between two characters that each stand alone
// (ASCII other than CR, CJK ideographs, cased letters, the letters of Hebrew,
// Arabic and Thai), so no rule can join them. Without the uncased scripts a
// long text in them, with no spaces, would be scanned from its start for every
// boundary.
bool TextBoxModel::surelyStartsCluster(qsizetype position) const
{
    if (position <= 0 || position >= m_text.size())
        return true;
    const auto standsAlone = [](QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            return u != u'\r';
        if (u >= 0x3400 && u <= 0x9FFF) // CJK ideographs
            return true;
        if ((u >= 0x05D0 && u <= 0x05EA) || (u >= 0x05F0 && u <= 0x05F2)) // Hebrew letters
            return true;
        if ((u >= 0x0620 && u <= 0x064A) || (u >= 0x0671 && u <= 0x06D3)) // Arabic letters
            return true;
        // Thai letters and vowels written on the line, but SARA AM, which joins
        // the letter before it.
        if ((u >= 0x0E01 && u <= 0x0E30) || u == 0x0E32 || (u >= 0x0E40 && u <= 0x0E46))
            return true;
        switch (c.category()) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
            return true;
        default:
            return false;
        }
    };
    const QChar at = m_text[position];
    if (!standsAlone(m_text[position - 1]))
        return false;
    return standsAlone(at) || at.category() == QChar::Number_DecimalDigit
           || at.category() == QChar::Separator_Space || at == u'\r';
}

qsizetype TextBoxModel::knownBoundaryAtOrBefore(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const qsizetype stop = std::max<qsizetype>(0, position - kSureReach);
    for (qsizetype i = position; i >= stop; --i) {
        if (surelyStartsCluster(i))
            return i;
    }
    // None near: scan from the nearest boundary known, once; what it finds is
    // kept for the next time.
    qsizetype known = 0;
    for (qsizetype candidate : {m_farBoundary, m_hint}) {
        if (candidate <= position && candidate > known)
            known = candidate;
    }
    if (position - known <= kSureReach || position >= m_text.size())
        return position >= m_text.size() ? m_text.size() : known;
    const qsizetype end = position + (m_text[position].isHighSurrogate() ? 2 : 1);
    const QStringView scanned = QStringView(m_text).sliced(known, std::min(end, m_text.size()) - known);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, scanned);
    finder.setPosition(position - known);
    m_farBoundary = isAtBoundary(finder, scanned) ? position : known + toPreviousBoundary(finder, scanned);
    return m_farBoundary;
}

qsizetype TextBoxModel::clusterFloor(qsizetype position) const
{
    if (position <= 0)
        return 0;
    if (position >= m_text.size())
        return m_text.size();
    const qsizetype known = knownBoundaryAtOrBefore(position);
    if (known == position)
        return position;
    // The whole code point at `position` decides whether a cluster starts there.
    const qsizetype end = position + (m_text[position].isHighSurrogate() ? 2 : 1);
    const QStringView scanned = QStringView(m_text).sliced(known, std::min(end, m_text.size()) - known);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, scanned);
    finder.setPosition(position - known);
    return isAtBoundary(finder, scanned) ? position : known + toPreviousBoundary(finder, scanned);
}

qsizetype TextBoxModel::clusterCeil(qsizetype position) const
{
    const qsizetype floor = clusterFloor(position);
    if (floor == position)
        return floor;
    // The finder can see a cluster end short of `position` in a longer stretch
    // of text than it saw to find the floor (after Thai letters, in Qt 6.4).
    qsizetype ceil = nextCluster(floor);
    while (ceil < position)
        ceil = nextCluster(ceil);
    return ceil;
}

qsizetype TextBoxModel::nextCluster(qsizetype position) const
{
    const qsizetype size = m_text.size();
    if (position >= size)
        return size;
    for (qsizetype reach = 32;; reach *= 4) {
        qsizetype end = std::min(size, position + reach);
        if (end < size && m_text[end - 1].isHighSurrogate())
            ++end;
        const QStringView scanned = QStringView(m_text).sliced(position, end - position);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, scanned);
        const qsizetype next = toNextBoundary(finder, scanned);
        if ((next > 0 && next < end - position) || end == size)
            return position + std::max<qsizetype>(next, 1);
    }
}

qsizetype TextBoxModel::previousCluster(qsizetype position) const
{
    if (position <= 0)
        return 0;
    const qsizetype known = knownBoundaryAtOrBefore(position - 1);
    const QStringView scanned = QStringView(m_text).sliced(known, position - known);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, scanned);
    finder.toEnd();
    return known + std::max<qsizetype>(toPreviousBoundary(finder, scanned), 0);
}

qsizetype TextBoxModel::nextWord(qsizetype position) const
{
    const qsizetype size = m_text.size();
    qsizetype i = position;
    if (i >= size)
        return size;
    if (isWordSeparator(m_text[i])) {
        while (i < size && isWordSeparator(m_text[i]))
            ++i;
    } else {
        while (i < size && !m_text[i].isSpace() && !isWordSeparator(m_text[i]))
            ++i;
    }
    while (i < size && m_text[i].isSpace())
        ++i;
    return clusterCeil(i);
}

qsizetype TextBoxModel::previousWord(qsizetype position) const
{
    qsizetype i = position;
    while (i > 0 && m_text[i - 1].isSpace())
        --i;
    if (i > 0 && isWordSeparator(m_text[i - 1])) {
        while (i > 0 && isWordSeparator(m_text[i - 1]))
            --i;
    } else {
        while (i > 0 && !m_text[i - 1].isSpace() && !isWordSeparator(m_text[i - 1]))
            --i;
    }
    return clusterFloor(i);
}

// ---------------------------------------------------------------------------
// Text, caret and selection

void TextBoxModel::setText(const QString &text)
{
    m_text = text;
    m_cursor = m_anchor = m_text.size();
    m_farBoundary = 0;
    m_hint = 0;
    m_codePoints.reset();
    clearHistory();
}

TextBoxModel::Change TextBoxModel::difference(const QString &old, const QString &now)
{
    const qsizetype common = std::min(old.size(), now.size());
    qsizetype head = 0;
    while (head < common && old[head] == now[head])
        ++head;
    qsizetype tail = 0;
    while (tail < common - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;

    // Out to whole clusters: the change starts where both texts start a cluster,
    // at or before the common head (the texts agree on every boundary before it),
    // and ends where both do, at or after the common tail's start.
    TextBoxModel before;
    before.setText(old);
    TextBoxModel after;
    after.setText(now);
    for (qsizetype floor = head;; head = floor) {
        floor = std::min(before.clusterFloor(head), after.clusterFloor(head));
        if (floor == head)
            break;
    }
    ClusterWalk inBefore(before, old.size() - tail);
    ClusterWalk inAfter(after, now.size() - tail);
    for (;;) {
        const qsizetype tailBefore = old.size() - inBefore.ceil(old.size() - tail);
        const qsizetype tailAfter = now.size() - inAfter.ceil(now.size() - tail);
        if (tailBefore == tail && tailAfter == tail)
            break;
        tail = std::min(tailBefore, tailAfter);
    }
    return {head, old.mid(head, old.size() - head - tail), now.size() - head - tail};
}

bool TextBoxModel::insert(const QString &text)
{
    removeSelection();
    if (text.isEmpty())
        return false;
    const qsizetype at = m_cursor;
    if (m_text.isEmpty())
        m_text = text;
    else
        m_text.insert(at, text);
    record({EditKind::Typed, at, {}, text.size(), m_cursor, m_anchor, false, false});
    changed(at, {}, text.size());
    m_cursor = m_anchor = clusterCeil(at + text.size());
    return true;
}

QString TextBoxModel::selectedText() const
{
    return hasSelectedText() ? m_text.mid(selectionStart(), selectionLength()) : QString();
}

qsizetype TextBoxModel::selectionStart() const
{
    return hasSelectedText() ? std::min(m_anchor, m_cursor) : -1;
}

qsizetype TextBoxModel::selectionEnd() const
{
    return hasSelectedText() ? std::max(m_anchor, m_cursor) : -1;
}

std::pair<qsizetype, qsizetype> TextBoxModel::selectionFor(qsizetype start, qsizetype length) const
{
    const qsizetype size = m_text.size();
    return {clusterFloor(std::clamp<qsizetype>(start, 0, size)),
            clusterCeil(std::clamp<qsizetype>(start + length, 0, size))};
}

void TextBoxModel::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
}

bool TextBoxModel::deselect()
{
    if (!hasSelectedText())
        return false;
    m_anchor = m_cursor;
    return true;
}

void TextBoxModel::moveCursor(qsizetype position, bool mark)
{
    if (position != m_cursor)
        m_separate = true;
    m_cursor = position;
    if (!mark)
        m_anchor = position;
}

void TextBoxModel::setCursorAndAnchor(qsizetype cursor, qsizetype anchor)
{
    m_cursor = cursor;
    m_anchor = anchor;
}

void TextBoxModel::removeSelection()
{
    if (!hasSelectedText())
        return;
    const qsizetype from = selectionStart();
    const qsizetype length = selectionLength();
    const QString removed = m_text.mid(from, length);
    m_separate = true;
    Edit edit{EditKind::Selection, from, removed, 0, m_cursor, m_anchor, true, true};
    replaceRange(from, length, QString());
    m_cursor = m_anchor = from;
    record(std::move(edit));
    changed(from, removed, 0);
}

void TextBoxModel::record(Edit edit)
{
    m_history.erase(m_history.begin() + qsizetype(m_done), m_history.end());
    edit.separated = m_separate || edit.separated;
    const Edit *last = m_history.empty() ? nullptr : &m_history.back();
    edit.startsStep = edit.startsStep || edit.separated || !last
                      || (last->kind != edit.kind && last->kind != EditKind::Selection);
    m_separate = false;
    switch (edit.kind) {
    case EditKind::Typed:
        edit.resumeAt = edit.at + (m_text[edit.at].isHighSurrogate() ? 2 : 1);
        break;
    case EditKind::Backspaced:
    case EditKind::Deleted:
        edit.resumeAt = edit.at;
        break;
    case EditKind::Selection:
        edit.resumeAt = edit.cursorBefore;
        break;
    }
    if (last && !edit.startsStep && last->kind == edit.kind) {
        Edit &joined = m_history.back();
        switch (edit.kind) {
        case EditKind::Typed:
            if (joined.at + joined.insertedLength == edit.at && edit.held.isEmpty()) {
                joined.insertedLength += edit.insertedLength;
                return;
            }
            break;
        case EditKind::Backspaced:
            if (edit.at + edit.held.size() == joined.at) {
                joined.held.prepend(edit.held);
                joined.at = edit.at;
                return;
            }
            break;
        case EditKind::Deleted:
            if (edit.at == joined.at) {
                joined.held.append(edit.held);
                return;
            }
            break;
        case EditKind::Selection:
            break;
        }
    }
    m_history.push_back(std::move(edit));
    m_done = m_history.size();
}

void TextBoxModel::clearHistory()
{
    m_history.clear();
    m_done = 0;
    m_separate = false;
}

void TextBoxModel::changed(qsizetype at, const QString &removed, qsizetype insertedLength)
{
    m_codePoints.changed(m_text, at, removed, insertedLength);
    // Boundaries before `at` still are; those at or after it may not be.
    if (m_farBoundary >= at)
        m_farBoundary = 0;
    if (m_listener)
        m_listener({at, removed, insertedLength});
}

void TextBoxModel::replaceRange(qsizetype at, qsizetype length, const QString &with)
{
    if (length == m_text.size())
        m_text = with; // shared, not copied
    else
        m_text.replace(at, length, with);
}

bool TextBoxModel::undo()
{
    if (!isUndoAvailable())
        return false;
    qsizetype cursor = m_cursor;
    qsizetype anchor = m_cursor;
    for (;;) {
        Edit &edit = m_history[--m_done];
        const QString inserted = m_text.mid(edit.at, edit.insertedLength);
        const qsizetype restored = edit.held.size();
        replaceRange(edit.at, edit.insertedLength, edit.held);
        edit.held = inserted;
        edit.insertedLength = restored;
        switch (edit.kind) {
        case EditKind::Typed:
        case EditKind::Deleted:
            cursor = anchor = edit.at;
            break;
        case EditKind::Backspaced:
            cursor = anchor = edit.at + restored;
            break;
        case EditKind::Selection:
            cursor = edit.cursorBefore;
            anchor = edit.anchorBefore;
            break;
        }
        changed(edit.at, inserted, restored);
        if (edit.startsStep || m_done == 0)
            break;
    }
    m_cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    return true;
}

bool TextBoxModel::redo()
{
    if (!isRedoAvailable())
        return false;
    qsizetype cursor = m_cursor;
    for (;;) {
        Edit &edit = m_history[m_done++];
        const QString removed = m_text.mid(edit.at, edit.insertedLength);
        const qsizetype inserting = edit.held.size();
        replaceRange(edit.at, edit.insertedLength, edit.held);
        edit.held = removed;
        edit.insertedLength = inserting;
        cursor = edit.kind == EditKind::Typed ? edit.at + inserting : edit.at;
        changed(edit.at, removed, inserting);
        if (m_done == m_history.size() || m_history[m_done].startsStep)
            break;
    }
    // A step that began with a caret move leaves the caret where that move took it.
    qsizetype anchor = cursor;
    if (m_done < m_history.size() && m_history[m_done].separated) {
        const Edit &next = m_history[m_done];
        cursor = anchor = std::min(next.resumeAt, m_text.size());
        if (next.kind == EditKind::Selection)
            anchor = next.anchorBefore;
        else
            cursor = anchor = clusterCeil(cursor);
    }
    m_cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    return true;
}

bool TextBoxModel::paste(const QString &text)
{
    if (text.isEmpty() && !hasSelectedText())
        return false;
    m_separate = true;
    const bool inserted = insert(text);
    m_separate = true; // what is typed next is undone apart from the paste
    return inserted;
}

bool TextBoxModel::del()
{
    if (hasSelectedText()) {
        removeSelection();
        return true;
    }
    if (m_cursor >= m_text.size())
        return false;
    const qsizetype at = m_cursor;
    const qsizetype end = nextCluster(at);
    const QString removed = m_text.mid(at, end - at);
    m_text.remove(at, end - at);
    record({EditKind::Deleted, at, removed, 0, m_cursor, m_anchor, false, false});
    changed(at, removed, 0);
    m_cursor = m_anchor = clusterFloor(at);
    return true;
}

bool TextBoxModel::backspace()
{
    if (hasSelectedText()) {
        removeSelection();
        return true;
    }
    if (m_cursor == 0)
        return false;
    qsizetype at = m_cursor - 1;
    if (at > 0 && m_text[at].isLowSurrogate() && m_text[at - 1].isHighSurrogate())
        --at;
    const QString removed = m_text.mid(at, m_cursor - at);
    m_text.remove(at, m_cursor - at);
    record({EditKind::Backspaced, at, removed, 0, m_cursor, m_anchor, false, false});
    changed(at, removed, 0);
    m_cursor = m_anchor = clusterFloor(at);
    return true;
}

std::pair<qsizetype, qsizetype> TextBoxModel::wordAt(qsizetype position) const
{
    const qsizetype next = position < m_text.size() ? nextCluster(position) : position;
    const qsizetype start = previousWord(next);
    qsizetype end = nextWord(start);
    while (end > position && end > start && m_text[end - 1].isSpace())
        --end;
    return {start, clusterCeil(end)};
}

} // namespace morvanel
