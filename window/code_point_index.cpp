#include "window/code_point_index.h"

#include <algorithm>

namespace morvanel {

namespace {

// The units in [from, to) of `text` that end a surrogate pair, so start no code
// point.
qsizetype pairEndsIn(QStringView text, qsizetype from, qsizetype to)
{
    const char16_t *units = text.utf16();
    qsizetype ends = 0;
    for (qsizetype i = std::max<qsizetype>(from, 1); i < to; ++i)
        ends += QChar::isLowSurrogate(units[i]) && QChar::isHighSurrogate(units[i - 1]);
    return ends;
}

} // namespace

void CodePointIndex::reset()
{
    m_blocks.clear();
    m_count = -1;
    m_recent = {};
}

void CodePointIndex::changed(QStringView text, qsizetype at, QStringView removed, qsizetype insertedLength)
{
    m_blocks.resize(std::min<std::size_t>(m_blocks.size(), std::size_t(at / kBlock)));
    if (m_recent.position > at)
        m_recent = {};
    if (m_count < 0)
        return;
    // Only pairs with a half in the change, or on either side of it, can have
    // come or gone: count them in the change with one unit around it, before and
    // after.
    const qsizetype from = std::max<qsizetype>(0, at - 1);
    const qsizetype after = at + insertedLength;
    const qsizetype to = std::min(text.size(), after + 1);
    QString before = text.sliced(from, at - from).toString();
    before += removed;
    before += text.sliced(after, to - after);
    const QStringView now = text.sliced(from, to - from);
    const qsizetype pairsGained = pairEndsIn(now, 0, now.size()) - pairEndsIn(before, 0, before.size());
    m_count += insertedLength - removed.size() - pairsGained;
}

void CodePointIndex::countNextBlock(QStringView text) const
{
    const qsizetype start = qsizetype(m_blocks.size()) * kBlock;
    const qsizetype before = m_blocks.empty() ? 0 : m_blocks.back();
    m_blocks.push_back(before + kBlock - pairEndsIn(text, start, start + kBlock));
}

qsizetype CodePointIndex::codePointsBefore(QStringView text, qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    Place from = m_recent;
    if (position < from.position || position - from.position > kBlock) {
        const qsizetype block = position / kBlock;
        while (qsizetype(m_blocks.size()) < block)
            countNextBlock(text);
        from = {block * kBlock, block > 0 ? m_blocks[block - 1] : 0};
    }
    m_recent = {position,
                from.codePoints + (position - from.position) - pairEndsIn(text, from.position, position)};
    return m_recent.codePoints;
}

qsizetype CodePointIndex::count(QStringView text) const
{
    if (m_count < 0)
        m_count = codePointsBefore(text, text.size());
    return m_count;
}

qsizetype CodePointIndex::positionAfter(QStringView text, qsizetype codePoints) const
{
    if (codePoints <= 0)
        return 0;
    if (codePoints >= count(text))
        return text.size();
    Place from = m_recent;
    if (codePoints < from.codePoints || codePoints - from.codePoints > kBlock) {
        // The first block with more code points before its end than asked for.
        const auto fullBlocks = std::size_t(text.size() / kBlock);
        while ((m_blocks.empty() || m_blocks.back() <= codePoints) && m_blocks.size() < fullBlocks)
            countNextBlock(text);
        const auto block = std::size_t(
            std::upper_bound(m_blocks.begin(), m_blocks.end(), codePoints) - m_blocks.begin());
        from = {qsizetype(block) * kBlock, block > 0 ? m_blocks[block - 1] : 0};
    }
    qsizetype at = from.position;
    if (at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
        ++at; // the pair's code point is counted before
    for (qsizetype counted = from.codePoints; counted < codePoints; ++counted)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
    m_recent = {at, codePoints};
    return at;
}

} // namespace morvanel
