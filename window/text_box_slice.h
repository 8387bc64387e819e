#pragma once

// TextBoxSlice: the part of a TextBoxModel's text that a TextBox lays out, and
// where things are in it.
//
// Only the part around the view's start is laid out: from a little before it
// until a little more than the line's width past it and past the caret, at most
// kMostLaidOut code units, with the input method's preedit spliced in at the
// caret. The view's start is a cluster boundary; the line shows the laid-out
// text from `scroll` pixels past it. The text is laid out left to right whatever
// it holds: right-to-left letters read right to left among themselves, nothing
// else moves. Line breaks and other control characters show as spaces.
//
// A cluster longer than kLongestCluster code units (a letter with a million
// combining marks) is laid out only in part: its first kLongestCluster code
// units (fewer by one rather than half a surrogate pair), then a mark that says
// how many code points were left out. The mark is no part of the text and no
// caret stop: every layout index inside the cluster's laid-out part or in the
// mark is the cluster's end.
//
// x positions are in the line's coordinates: 0 is the view's start, so the
// line's left edge is at scroll(). Functions that need the layout lay out what
// is missing first (ensure), with the width and font given to the last ensure.

#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace morvanel {

class TextBoxModel;

class TextBoxSlice {
public:
    // What an input method is composing at the caret.
    struct Preedit {
        QString text;
        qsizetype cursor = 0; // in `text`
        bool cursorHidden = false;
        QList<QTextLayout::FormatRange> formats; // relative to `text`
    };

    // Both are read, never changed, and must outlive the slice.
    TextBoxSlice(const TextBoxModel &model, const Preedit &preedit);
    ~TextBoxSlice();

    // The words of the mark after an over-long cluster, for how many code points
    // were left out.
    void setMarkText(std::function<QString(qsizetype count)> markText) { m_markText = std::move(markText); }
    // How the mark looks; lay out anew after a change.
    void setMarkFormat(const QTextCharFormat &format) { m_markFormat = format; }

    // After a change of the text, the preedit or the font: lay out anew.
    void invalidate();
    // After a move of the caret or a change of the line's width: place the view anew.
    void invalidateView() { m_viewValid = false; }
    // For a new text: the view starts at its start.
    void reset();
    // After the model's text changed at `at`: a view starting there or later
    // starts at a boundary before it.
    void textChanged(qsizetype at);

    // Lays out and places the view so that the caret is inside a line `width`
    // pixels wide, in `font`.
    void ensure(qreal width, const QFont &font);

    // The laid-out part [from, to) of the text, and its layout (with the preedit).
    [[nodiscard]] qsizetype from() const { return m_shown->from; }
    [[nodiscard]] qsizetype to() const { return m_shown->to; }
    [[nodiscard]] const QTextLayout &layout() const { return m_shown->layout; }
    // The laid-out line's height (ascent and descent), or 0 when nothing is laid out.
    [[nodiscard]] qreal laidOutHeight() const;
    // x of the view's start in the layout, and the pixels hidden left of the line.
    [[nodiscard]] qreal originX() const { return m_shown->originX; }
    [[nodiscard]] qreal scroll() const { return m_scroll; }

    // Indexes between the text and the layout, which has the preedit at the caret.
    // fromLayout never gives a position inside a surrogate pair.
    [[nodiscard]] qsizetype toLayout(qsizetype position) const;
    [[nodiscard]] qsizetype fromLayout(qsizetype index) const;
    // The caret's index in the layout, inside the preedit when there is one.
    [[nodiscard]] qsizetype caretIndex() const;
    // x of a laid-out position, and of the caret.
    [[nodiscard]] qreal xOf(qsizetype position) const;
    [[nodiscard]] qreal caretX() const;
    // The position nearest to `x` pixels right of the line's left edge.
    [[nodiscard]] qsizetype positionAt(qreal x) const;
    // The layout index nearest to `x` pixels right of the line's left edge.
    [[nodiscard]] qsizetype layoutIndexAt(qreal x) const;
    // The text from the first to the last cluster at least partly inside the line.
    [[nodiscard]] std::pair<qsizetype, qsizetype> visibleRange() const;

    // The laid-out part grows to at most this many code units (zero-width text).
    static constexpr qsizetype kMostLaidOut = qsizetype(1) << 16;
    // Longer clusters are laid out only in part.
    static constexpr qsizetype kLongestCluster = 4096;

private:
    // What follows a piece of the text in the layout.
    enum class Insert { None, Preedit, Mark };
    // A piece of the text, [textFrom, textTo), laid out from layoutFrom.
    struct Piece {
        qsizetype textFrom = 0;
        qsizetype textTo = 0;
        qsizetype layoutFrom = 0;
        Insert then = Insert::None;
        qsizetype clusterFrom = 0; // before a mark: where its cluster starts
    };
    struct Shown {
        qsizetype from = 0;
        qsizetype to = 0;
        qreal originX = 0;
        std::vector<Piece> pieces; // in order; between two, the preedit or a mark
        QTextLayout layout;
    };

    [[nodiscard]] bool hasPreedit() const { return !m_preedit.text.isEmpty(); }
    // The text's position for a layout index, as it is.
    [[nodiscard]] qsizetype inText(qsizetype index) const;
    // Code units of the text laid out between `from` and `to`.
    [[nodiscard]] qsizetype laidOutBetween(qsizetype from, qsizetype to) const;
    // The clusters in [from, to) longer than kLongestCluster, each [start, end).
    [[nodiscard]] std::vector<std::pair<qsizetype, qsizetype>> longClusters(qsizetype from, qsizetype to) const;
    void setViewStart(qsizetype position);
    void layOut(qsizetype from, qsizetype to);
    void layOutFrom(qsizetype viewStart, qreal width);
    void placeAtRightEdge(qsizetype position);
    void renormalize();

    const TextBoxModel &m_model;
    const Preedit &m_preedit;
    std::function<QString(qsizetype)> m_markText;
    QTextCharFormat m_markFormat;
    QFont m_font;
    qreal m_width = 0;

    qsizetype m_viewStart = 0;
    qreal m_scroll = 0; // pixels of the text from m_viewStart hidden left of the line
    bool m_viewValid = false;
    std::unique_ptr<Shown> m_shown;
};

} // namespace morvanel
