#pragma once

// TextBoxModel: what a TextBox edits, with no widget: the text, the caret and
// the selection, cluster and word boundaries, and the undo history. Qt Core only.
//
// Positions are UTF-16 indexes into text(). The caret and the selection's ends
// stay on grapheme-cluster boundaries: a base letter with its combining marks, a
// surrogate pair, an emoji sequence or a flag is never split. A surrogate pair is
// never split even where QTextBoundaryFinder would (Qt 6.4 does after Thai and
// Indic letters). Boundaries are found
// by scanning forward from a position known to start a cluster: one that surely
// does, one found by an earlier long scan, or the hint the view gives
// (setBoundaryHint).
//
// Every change of the text is reported, as it happens, to the function given to
// onChange, with the range that changed; setText reports nothing (its caller
// compares the old and the new text with difference() if it needs to).

#include "window/code_point_index.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace morvanel {

class TextBoxModel {
public:
    // At `at`, `removed` gave way to `insertedLength` code units of text().
    struct Change {
        qsizetype at = 0;
        QString removed;
        qsizetype insertedLength = 0;
    };

    // The whole text. Returned shared, so it costs no copy.
    [[nodiscard]] const QString &text() const { return m_text; }
    // Replaces the text (kept shared), puts the caret at its end, clears the
    // selection and the undo history.
    void setText(const QString &text);
    // The part where `old` and `now` differ, as one change turning `old` into `now`,
    // or a change with nothing removed or inserted when they are equal. Its ends
    // are cluster boundaries of both texts, so what it removes and inserts are
    // whole clusters: "😀 ok" to "😁 ok" is "😀" giving way to "😁", not its low
    // half to another.
    [[nodiscard]] static Change difference(const QString &old, const QString &now);
    // As if typed: replaces the selection, or inserts at the caret; undoable.
    // False when `text` is empty (the selection still goes).
    bool insert(const QString &text);

    [[nodiscard]] qsizetype cursor() const { return m_cursor; }
    [[nodiscard]] qsizetype anchor() const { return m_anchor; }
    // Moves the caret to `position` (a cluster boundary), leaving the anchor where
    // it is when `mark`, else with it. A caret that moves ends the undo step.
    void moveCursor(qsizetype position, bool mark);
    // Puts the caret and the anchor where they are, as they are (boundaries).
    void setCursorAndAnchor(qsizetype cursor, qsizetype anchor);

    [[nodiscard]] bool hasSelectedText() const { return m_anchor != m_cursor; }
    [[nodiscard]] QString selectedText() const;
    // The selection's start and end, or -1 when nothing is selected.
    [[nodiscard]] qsizetype selectionStart() const;
    [[nodiscard]] qsizetype selectionEnd() const;
    [[nodiscard]] qsizetype selectionLength() const { return selectionEnd() - selectionStart(); }
    // The ends of a selection from `start` for `length` (negative: backwards),
    // clamped to the text and moved out to cluster boundaries: first, last.
    [[nodiscard]] std::pair<qsizetype, qsizetype> selectionFor(qsizetype start, qsizetype length) const;
    void selectAll();
    // Collapses the selection onto the caret; false when there was none.
    bool deselect();
    // Removes the selection as one undo step; nothing when there is none.
    void removeSelection();
    // The word at `position` as a double click selects it: its start and end.
    [[nodiscard]] std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;

    [[nodiscard]] bool isUndoAvailable() const { return m_done > 0; }
    [[nodiscard]] bool isRedoAvailable() const { return m_done < m_history.size(); }
    // Each false when there was nothing to do.
    bool undo();
    bool redo();

    // Delete and Backspace: the selection, else the cluster after the caret, or
    // the code point before it (so Backspace takes back a combining mark alone).
    // False when there was nothing to delete.
    bool del();
    bool backspace();
    // Inserts `text` as a paste, undone apart from what is typed before and after
    // it. An empty `text` only removes the selection; false when nothing was
    // inserted.
    bool paste(const QString &text);

    // Cluster boundaries. Floor and ceil give the boundary at or before, at or
    // after `position`; next and previous the one after, before it.
    [[nodiscard]] bool surelyStartsCluster(qsizetype position) const;
    [[nodiscard]] qsizetype knownBoundaryAtOrBefore(qsizetype position) const;
    [[nodiscard]] qsizetype clusterFloor(qsizetype position) const;
    [[nodiscard]] qsizetype clusterCeil(qsizetype position) const;
    [[nodiscard]] qsizetype nextCluster(qsizetype position) const;
    [[nodiscard]] qsizetype previousCluster(qsizetype position) const;
    // `position`, or the start or end of the surrogate pair it would split.
    [[nodiscard]] qsizetype codePointFloor(qsizetype position) const;
    [[nodiscard]] qsizetype codePointCeil(qsizetype position) const;
    // Word steps as QLineEdit takes them: over a run of punctuation or a run of
    // other characters, then over the spaces after it.
    [[nodiscard]] qsizetype nextWord(qsizetype position) const;
    [[nodiscard]] qsizetype previousWord(qsizetype position) const;

    // A position the caller knows to start a cluster (the view's start), used as
    // a place to scan from; 0 forgets it.
    void setBoundaryHint(qsizetype position) const { m_hint = position; }

    // Positions in code points, for screen readers that count characters so: the
    // code points before `position`, the position after `codePoints` code points
    // (never inside a surrogate pair), and the text's code points. A query costs
    // at most a scan of a few thousand units once the text before it has been
    // counted, and what was counted holds until the text changes before it.
    [[nodiscard]] qsizetype codePointsBefore(qsizetype position) const
    {
        return m_codePoints.codePointsBefore(m_text, position);
    }
    [[nodiscard]] qsizetype positionAfterCodePoints(qsizetype codePoints) const
    {
        return m_codePoints.positionAfter(m_text, codePoints);
    }
    [[nodiscard]] qsizetype codePointCount() const { return m_codePoints.count(m_text); }

    // Called after every change of the text but setText's.
    void onChange(std::function<void(const Change &)> listener) { m_listener = std::move(listener); }

private:
    enum class EditKind { Typed, Backspaced, Deleted, Selection };
    // One edit of the undo history: at `at`, the text `held` gave way to
    // `insertedLength` code units. Undoing it swaps the two: `held` then keeps
    // what redo puts back, and `insertedLength` counts what it takes out again, so
    // no text is kept twice.
    struct Edit {
        EditKind kind;
        qsizetype at;
        QString held;
        qsizetype insertedLength;
        qsizetype cursorBefore;
        qsizetype anchorBefore;
        bool startsStep; // one undo goes back to before it
        bool separated;  // a caret move or a paste came before it
        // Where a redo of the step before a separated one leaves the caret, as
        // QLineEdit does: after the first code point typed, where the first
        // deletion was, or the selection that was removed.
        qsizetype resumeAt = 0;
    };

    void replaceRange(qsizetype at, qsizetype length, const QString &with);
    void record(Edit edit);
    void clearHistory();
    void changed(qsizetype at, const QString &removed, qsizetype insertedLength);

    QString m_text;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;

    std::vector<Edit> m_history;
    std::size_t m_done = 0; // edits applied; those after it can be redone
    bool m_separate = false;

    mutable qsizetype m_farBoundary = 0; // a boundary found by a long scan, for the next one
    mutable qsizetype m_hint = 0;

    CodePointIndex m_codePoints;

    std::function<void(const Change &)> m_listener;
};

} // namespace morvanel
