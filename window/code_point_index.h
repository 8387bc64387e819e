#pragma once

// CodePointIndex: positions of a text counted in code points as well as in UTF-16
// units, for what counts characters as code points (screen readers on Linux).
// Qt Core only.
//
// A surrogate pair is one code point, and so is a lone surrogate. A position
// between the halves of a pair has the high half's code point before it.
//
// Counts are kept per block of the text until it changes before that block, so
// a query costs a scan of at most one block once the blocks before it have been
// counted, and the blocks are counted only as far as queries reach. A query near
// the one before it (a client stepping through the text) is counted on from
// there. The count of the whole text is kept through edits at the cost of the
// edit's size.

#include <QString>

#include <vector>

namespace morvanel {

class CodePointIndex {
public:
    // The text was replaced: nothing counted holds any more.
    void reset();
    // `text` is the text after `removed` at `at` gave way to `insertedLength` units.
    void changed(QStringView text, qsizetype at, QStringView removed, qsizetype insertedLength);

    // The code points of `text` before `position` (clamped to the text).
    [[nodiscard]] qsizetype codePointsBefore(QStringView text, qsizetype position) const;
    // The position with `codePoints` code points before it, never inside a pair
    // (clamped to the text).
    [[nodiscard]] qsizetype positionAfter(QStringView text, qsizetype codePoints) const;
    // The code points of the whole `text`.
    [[nodiscard]] qsizetype count(QStringView text) const;

    // The block counted at once, in UTF-16 units.
    static constexpr qsizetype kBlock = 4096;

private:
    // Counts the first block not counted yet (a whole one).
    void countNextBlock(QStringView text) const;

    // A position and the code points before it.
    struct Place {
        qsizetype position = 0;
        qsizetype codePoints = 0;
    };

    // m_blocks[i]: the code points before (i + 1) * kBlock.
    mutable std::vector<qsizetype> m_blocks;
    mutable qsizetype m_count = -1; // of the whole text; -1 until counted
    mutable Place m_recent;         // the last one asked about
};

} // namespace morvanel
