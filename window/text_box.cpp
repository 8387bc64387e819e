/*
 * Edits and draws one line of UTF-16 text, with positions counted in code units. The state is
 * m_text with a caret and an anchor, which are equal when nothing is selected. An edit changes
 * m_text, then calls record() for undo and changed() for the view and accessibility, and last sets
 * the caret and calls announceCursor(). Layout is lazy: changes mark the view invalid, and
 * painting, hit testing and caret geometry call ensureView(), which lays out a limited stretch of
 * the text around the view, so a long text need not be shaped whole.
 */
#include "window/text_box.h"

#include "window/text_box_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace morvanel {

namespace {

// Space between the frame's contents and the text, as QLineEdit keeps.
constexpr int kHorizontalMargin = 2;
// Enters the size hints alone; lineRect() centres the line vertically without it.
constexpr int kVerticalMargin = 1;
// How far back a position that surely starts a cluster is looked for before a
// boundary found earlier is used instead.
constexpr qsizetype kSureReach = 256;
// Code units laid out before the view's start, so that shaping there sees its
// neighbours.
constexpr qsizetype kLeftContext = 16;
// A caret further than this past the view's start is shown anew from the caret.
constexpr qsizetype kFarCaret = 4096;
// The laid-out part grows to at most this many code units (zero-width text).
constexpr qsizetype kMostLaidOut = qsizetype(1) << 16;

// ASCII punctuation that ends a word step. The underscore is not in the list, so "foo_bar" is one
// word; spaces are handled by the callers.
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

// What the line shows for a piece of the text: line breaks and other control
// characters as spaces (a font has no glyph for them).
QString shownForm(QStringView piece)
{
    QString shown = piece.toString();
    for (QChar &c : shown) {
        const char16_t u = c.unicode();
        // One unit is replaced by one unit, so an index into the shown string is still an index
        // into the piece of m_text it came from. The tab is kept.
        if ((u < 0x20 && u != u'\t') || u == QChar::LineSeparator || u == QChar::ParagraphSeparator
            || u == QChar::ObjectReplacementCharacter)
            c = QChar(u' ');
    }
    return shown;
}

QString withShortcut(const QString &entry, QKeySequence::StandardKey key)
{
    // The tab character makes the menu show the keys in its shortcut column. A platform with no
    // binding for the key gets the bare entry.
    const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
    return keys.isEmpty() ? entry : entry + u'\t' + keys;
}

// A key event's text that is typed into the box, or an empty string.
QString typedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return {};
    const QChar first = text.front();
    // Zero-width joiners and the like are typed with Ctrl+Shift on some systems.
    if (first.category() == QChar::Other_Format)
        return text;
    // Ctrl and Ctrl+Shift mean a command, not text. Ctrl+Alt is let through, since AltGr is
    // reported that way on some systems and types ordinary characters.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return {};
    // A character outside the BMP arrives as a surrogate pair, whose halves do not count as
    // printable, so the pair is tested for itself. Enter and Esc carry control characters and fall
    // through to the empty result.
    if (first.isPrint() || first.category() == QChar::Other_PrivateUse
        || (first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()))
        return text;
    return {};
}

// Whether Left and Right without Shift first go to the selection's end, as they
// do everywhere but under the Windows keyboard scheme (which binds Redo to Ctrl+Y
// first).
bool arrowsLeaveSelectionAtItsEnd()
{
    const QList<QKeySequence> redo = QKeySequence::keyBindings(QKeySequence::Redo);
    return redo.isEmpty() || redo.front() != QKeySequence(Qt::CTRL | Qt::Key_Y);
}

void installAccessibleFactory()
{
    // The function-local static makes the lambda run once per process, however many boxes are
    // built.
    static const bool installed = [] {
        QAccessible::installFactory(&TextBoxAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

TextBox::TextBox(QWidget *parent) : QWidget(parent)
{
    installAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setBackgroundRole(QPalette::Base);
    // Qt may merge quick key presses into one event, so the text of a key event can hold several
    // characters.
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_MacShowFocusRect);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    // Set explicitly, so that a right-to-left application does not pass its own direction down to
    // the box.
    setLayoutDirection(Qt::LeftToRight);
}

TextBox::~TextBox() = default;

// ---------------------------------------------------------------------------
// Cluster boundaries

// A cheap test that needs no scan: between two characters that each stand alone
// (ASCII other than CR, CJK ideographs, cased letters), so no rule can join them.
bool TextBox::surelyStartsCluster(qsizetype position) const
{
    // Both ends of the text are boundaries whatever stands there. A false result further down
    // means "not known without a scan", not "no boundary".
    if (position <= 0 || position >= m_text.size())
        return true;
    const auto standsAlone = [](QChar c) {
        const char16_t u = c.unicode();
        // CR is left out because CR and LF form one cluster, so a position after CR proves
        // nothing.
        if (u < 0x80)
            return u != u'\r';
        if (u >= 0x3400 && u <= 0x9FFF) // CJK ideographs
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
    // The character at the position may be of a few more kinds than the one before it, since a
    // digit, a space or CR does not attach to a character that stands alone. In "ab" position 1
    // passes; in "e" followed by U+0301 it fails, because the accent is a mark.
    const QChar at = m_text[position];
    if (!standsAlone(m_text[position - 1]))
        return false;
    return standsAlone(at) || at.category() == QChar::Number_DecimalDigit
           || at.category() == QChar::Separator_Space || at == u'\r';
}

// Returns a boundary not after `position`, which need not be the nearest one. Callers start a
// grapheme scan from it, so that the scan stays short even in a very long text.
qsizetype TextBox::knownBoundaryAtOrBefore(qsizetype position) const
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
    // m_viewStart can serve here because it is kept on a cluster boundary. Whoever changes the
    // text must first reset both candidates if they lie at or after the change, as changed() does.
    for (qsizetype candidate : {m_farBoundary, m_viewStart}) {
        if (candidate <= position && candidate > known)
            known = candidate;
    }
    // A boundary this near is good enough as it is: the caller's own scan from it covers at most
    // kSureReach units and a code point.
    if (position - known <= kSureReach || position >= m_text.size())
        return position >= m_text.size() ? m_text.size() : known;
    // Takes in both halves of a surrogate pair, because the finder must see the whole code point
    // to tell whether it joins the one before.
    const qsizetype end = position + (m_text[position].isHighSurrogate() ? 2 : 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(m_text).sliced(known, std::min(end, m_text.size()) - known));
    finder.setPosition(position - known);
    m_farBoundary = finder.isAtBoundary() ? position : known + finder.toPreviousBoundary();
    return m_farBoundary;
}

// Gives the last cluster boundary at or before `position`. With "e", U+0301, "x", position 1 gives
// 0, because the accent belongs to the "e", and position 2 gives 2.
qsizetype TextBox::clusterFloor(qsizetype position) const
{
    if (position <= 0)
        return 0;
    if (position >= m_text.size())
        return m_text.size();
    // The cheap test often answers at once, and then no boundary finder is built.
    const qsizetype known = knownBoundaryAtOrBefore(position);
    if (known == position)
        return position;
    // The whole code point at `position` decides whether a cluster starts there.
    const qsizetype end = position + (m_text[position].isHighSurrogate() ? 2 : 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(m_text).sliced(known, std::min(end, m_text.size()) - known));
    finder.setPosition(position - known);
    return finder.isAtBoundary() ? position : known + finder.toPreviousBoundary();
}

// Rounds up where clusterFloor() rounds down: inside "e" with U+0301, position 1 gives 2. A
// position already on a boundary is returned unchanged.
qsizetype TextBox::clusterCeil(qsizetype position) const
{
    const qsizetype floor = clusterFloor(position);
    return floor == position ? floor : nextCluster(floor);
}

// Expects `position` to be a cluster boundary, since the scan starts there without looking at what
// comes before.
qsizetype TextBox::nextCluster(qsizetype position) const
{
    const qsizetype size = m_text.size();
    if (position >= size)
        return size;
    // Scans a window of 32 units, then 128, 512 and so on, so an ordinary step does not touch the
    // rest of a long text.
    for (qsizetype reach = 32;; reach *= 4) {
        qsizetype end = std::min(size, position + reach);
        // Cutting a surrogate pair at the window's end would hide what its character is.
        if (end < size && m_text[end - 1].isHighSurrogate())
            ++end;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                                   QStringView(m_text).sliced(position, end - position));
        const qsizetype next = finder.toNextBoundary();
        // A boundary at the window's very end is not believed unless the text ends there too,
        // since the cut itself makes one. The minimum of 1 guarantees progress, so loops and
        // deletions built on this cannot stand still.
        if ((next > 0 && next < end - position) || end == size)
            return position + std::max<qsizetype>(next, 1);
    }
}

qsizetype TextBox::previousCluster(qsizetype position) const
{
    if (position <= 0)
        return 0;
    // Searching from position - 1 keeps the slice from being empty, so stepping back from its end
    // finds a boundary before `position`.
    const qsizetype known = knownBoundaryAtOrBefore(position - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(m_text).sliced(known, position - known));
    finder.toEnd();
    return known + std::max<qsizetype>(finder.toPreviousBoundary(), 0);
}

// Word steps as QLineEdit takes them: over a run of punctuation or a run of other
// characters, then over the spaces after it.
qsizetype TextBox::nextWord(qsizetype position) const
{
    // In "foo, bar" a step from 0 stops at 3, before the comma, and a step from 3 passes the comma
    // and the space and stops at 5. Starting on a space, both run loops are skipped and the spaces
    // alone are passed.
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
    // The run is measured in code units and may end inside a cluster, for example at a combining
    // mark after a space; the step is rounded on in its own direction.
    return clusterCeil(i);
}

qsizetype TextBox::previousWord(qsizetype position) const
{
    // The mirror of nextWord(): spaces first, then one run. In "foo, bar" it goes from 8 to 5 and
    // from 5 to 3.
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

void TextBox::setText(const QString &text)
{
    // The input method drops its composition before the text under it is exchanged; the box's own
    // copy of it is cleared after that.
    if (hasPreedit())
        QGuiApplication::inputMethod()->reset();
    m_preedit.clear();
    m_preeditFormats.clear();
    // QString shares its data, so keeping the old text for the comparison below costs no copy.
    const QString old = m_text;
    m_text = text;
    m_cursor = m_anchor = m_text.size();
    // View start, scroll and remembered boundary describe the old text. They go back to 0, which
    // is a boundary in any text, before something can scan from them.
    m_viewStart = 0;
    m_scroll = 0;
    m_farBoundary = 0;
    // The recorded edits hold positions in the old text, so setting a text cannot be undone.
    clearHistory();
    if (accessibility::isActive()) {
        // Only the part that differs is announced.
        const qsizetype common = std::min(old.size(), text.size());
        // Finds the common start and end. From "12 V" to "15 V" the head is 1 and the tail 2, so
        // the removal of "2" and the insertion of "5" at position 1 are announced.
        qsizetype head = 0;
        while (head < common && old[head] == text[head])
            ++head;
        qsizetype tail = 0;
        // Bounding the tail by what the head has left keeps the two from overlapping. From "aa" to
        // "aaa" the head takes 2 and the tail 0, leaving one "a" inserted at 2.
        while (tail < common - head && old[old.size() - 1 - tail] == text[text.size() - 1 - tail])
            ++tail;
        if (old.size() - head - tail > 0) {
            QAccessibleTextRemoveEvent removed(this, int(head), old.mid(head, old.size() - head - tail));
            accessibility::announce(removed);
        }
        if (text.size() - head - tail > 0) {
            QAccessibleTextInsertEvent inserted(this, int(head), text.mid(head, text.size() - head - tail));
            accessibility::announce(inserted);
        }
    }
    invalidateLayout();
    announceCursor();
}

// Replaces the selection, if there is one, with `text` and puts the caret after it. With an empty
// text the selection is still removed.
void TextBox::insert(const QString &text)
{
    removeSelection();
    if (text.isEmpty())
        return;
    const qsizetype at = m_cursor;
    // An empty box takes over the string's shared data instead of copying it.
    if (m_text.isEmpty())
        m_text = text;
    else
        m_text.insert(at, text);
    // The order matters: record() reads the inserted character from m_text, so the text is changed
    // first, and it is given the caret as it was before the edit.
    record({EditKind::Typed, at, {}, text.size(), m_cursor, m_anchor, false, false});
    changed(at, {}, text.size());
    // The inserted text can join what follows it, such as a combining mark, so the caret moves on
    // to the next boundary. This comes after changed(), which has discarded boundaries that the
    // edit made doubtful.
    m_cursor = m_anchor = clusterCeil(at + text.size());
    announceCursor();
}

void TextBox::setCursorPosition(qsizetype position)
{
    moveCursor(clusterFloor(std::clamp<qsizetype>(position, 0, m_text.size())), false);
}

QString TextBox::selectedText() const
{
    return hasSelectedText() ? m_text.mid(selectionStart(), selectionLength()) : QString();
}

// Gives -1 with no selection, so callers check for one before using it as an index.
qsizetype TextBox::selectionStart() const
{
    return hasSelectedText() ? std::min(m_anchor, m_cursor) : -1;
}

qsizetype TextBox::selectionEnd() const
{
    return hasSelectedText() ? std::max(m_anchor, m_cursor) : -1;
}

// Rounds the start down and the end up, so a range that cuts into a cluster selects all of it.
// Out-of-range values are clamped to the text.
void TextBox::setSelection(qsizetype start, qsizetype length)
{
    const qsizetype size = m_text.size();
    const qsizetype from = clusterFloor(std::clamp<qsizetype>(start, 0, size));
    const qsizetype to = clusterCeil(std::clamp<qsizetype>(start + length, 0, size));
    // The first move sets the anchor and the caret together; the second takes the caret alone,
    // which makes the range between them the selection.
    moveCursor(from, false);
    moveCursor(to, true);
}

void TextBox::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    m_viewValid = false;
    update();
    announceCursor();
}

void TextBox::deselect()
{
    if (!hasSelectedText())
        return;
    m_anchor = m_cursor;
    update();
    announceCursor();
}

// Moves the caret; `mark` leaves the anchor behind and so extends the selection. The position is
// taken as it is, so callers round it to a cluster boundary first.
void TextBox::moveCursor(qsizetype position, bool mark)
{
    // An edit after a caret move must start its own undo step. Asking for the position the caret
    // already has does not break up typing.
    if (position != m_cursor)
        m_separate = true;
    m_cursor = position;
    if (!mark)
        m_anchor = position;
    m_viewValid = false;
    update();
    restartBlink();
    announceCursor();
}

// The last call of an edit or caret move, made when caret and anchor have their final values,
// since it passes them on to accessibility clients.
void TextBox::announceCursor()
{
    m_viewValid = false;
    update();
    // Makes the input method query the caret rectangle and surrounding text again.
    updateMicroFocus();
    if (!accessibility::isActive())
        return;
    if (hasSelectedText()) {
        QAccessibleTextSelectionEvent selection(this, int(selectionStart()), int(selectionEnd()));
        selection.setCursorPosition(int(m_cursor));
        accessibility::announce(selection);
    } else {
        QAccessibleTextCursorEvent cursor(this, int(m_cursor));
        accessibility::announce(cursor);
    }
}

// Deletes the selection as an edit of its own and leaves the caret where it began. It does not
// call announceCursor(), because callers often insert text next.
void TextBox::removeSelection()
{
    if (!hasSelectedText())
        return;
    const qsizetype from = selectionStart();
    const qsizetype length = selectionLength();
    const QString removed = m_text.mid(from, length);
    m_separate = true;
    // Built before the text and caret change, so that undo can bring back the same caret and
    // anchor and thereby the selection.
    Edit edit{EditKind::Selection, from, removed, 0, m_cursor, m_anchor, true, true};
    replaceRange(from, length, QString());
    m_cursor = m_anchor = from;
    record(std::move(edit));
    changed(from, removed, 0);
}

// Adds an edit that m_text already contains. Entries before m_done are applied and those from
// m_done on are undone; a run marked by startsStep at its first entry is undone and redone
// together.
void TextBox::record(Edit edit)
{
    // A new edit discards what could still be redone, because those entries hold positions in a
    // text that no longer comes about.
    m_history.erase(m_history.begin() + qsizetype(m_done), m_history.end());
    edit.separated = m_separate || edit.separated;
    const Edit *last = m_history.empty() ? nullptr : &m_history.back();
    // A change of kind starts a new step, except after a removed selection: typing "x" over
    // selected text gives two entries in one step, so a single undo removes the "x" and restores
    // the selection.
    edit.startsStep = edit.startsStep || edit.separated || !last
                      || (last->kind != edit.kind && last->kind != EditKind::Selection);
    m_separate = false;
    switch (edit.kind) {
    case EditKind::Typed:
        // Reads the character just inserted at edit.at, which is why callers change m_text before
        // recording.
        edit.resumeAt = edit.at + (m_text[edit.at].isHighSurrogate() ? 2 : 1);
        break;
    case EditKind::Backspaced:
    case EditKind::Deleted:
        edit.resumeAt = edit.at;
        break;
    case EditKind::Selection:
        // resumeAt is where redo() puts the caret when it stops just ahead of this edit; for a
        // removed selection that is the caret's end of it.
        edit.resumeAt = edit.cursorBefore;
        break;
    }
    // Adjoining edits of one kind grow into a single entry, so a long run of typing does not add
    // an entry per key. The early returns can leave m_done alone: the erase above made it equal to
    // the history's size.
    if (last && !edit.startsStep && last->kind == edit.kind) {
        Edit &joined = m_history.back();
        switch (edit.kind) {
        case EditKind::Typed:
            // Typing "a" at 0 and then "b" at 1 meets 0 + 1 == 1, and the entry becomes two units
            // at 0. The text itself is not stored until undo takes it out.
            if (joined.at + joined.insertedLength == edit.at && edit.held.isEmpty()) {
                joined.insertedLength += edit.insertedLength;
                return;
            }
            break;
        case EditKind::Backspaced:
            // Backspacing over "c" at 2 and then "b" at 1 meets 1 + 1 == 2, and the entry becomes
            // "bc" at 1. The later piece stood earlier in the text, so it goes in front.
            if (edit.at + edit.held.size() == joined.at) {
                joined.held.prepend(edit.held);
                joined.at = edit.at;
                return;
            }
            break;
        case EditKind::Deleted:
            // After a forward deletion the following text moves up to the same index, so the next
            // piece has the same position and is appended.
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

void TextBox::clearHistory()
{
    m_history.clear();
    m_done = 0;
    m_separate = false;
}

// Brings boundaries, view and accessibility into line with a replacement at `at`. m_text must
// already hold the new text, since the inserted part is read from it.
void TextBox::changed(qsizetype at, const QString &removed, qsizetype insertedLength)
{
    // Boundaries before `at` still are; those at or after it may not be.
    if (m_farBoundary >= at)
        m_farBoundary = 0;
    if (m_viewStart >= at) {
        // Set to 0 first, because knownBoundaryAtOrBefore() would otherwise consider the outdated
        // view start as a boundary. The search begins before `at`, as the cluster there may have
        // changed its extent.
        m_viewStart = 0;
        m_viewStart = at > 0 ? knownBoundaryAtOrBefore(at - 1) : 0;
        // The scroll is measured from the view start and means nothing once that has moved.
        m_scroll = 0;
    }
    invalidateLayout();
    if (accessibility::isActive()) {
        // The removal is announced before the insertion, in the order in which a replacement takes
        // place.
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, int(at), removed);
            accessibility::announce(event);
        }
        if (insertedLength > 0) {
            QAccessibleTextInsertEvent event(this, int(at), m_text.mid(at, insertedLength));
            accessibility::announce(event);
        }
    }
}

void TextBox::replaceRange(qsizetype at, qsizetype length, const QString &with)
{
    if (length == m_text.size())
        m_text = with; // shared, not copied
    else
        m_text.replace(at, length, with);
}

// Takes back one step, from its last entry to the one that starts it.
void TextBox::undo()
{
    if (!isUndoAvailable())
        return;
    qsizetype cursor = m_cursor;
    qsizetype anchor = m_cursor;
    for (;;) {
        Edit &edit = m_history[--m_done];
        // Each pass swaps the text in the document with the text held by the entry, which leaves
        // the entry ready for redo(). Typed "ab" at 3 has nothing held and length 2; after undo it
        // holds "ab" with length 0.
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
            // Text taken by Backspace stood before the caret, so the caret returns to its end;
            // text taken by a forward deletion stood after it.
            cursor = anchor = edit.at + restored;
            break;
        case EditKind::Selection:
            cursor = edit.cursorBefore;
            anchor = edit.anchorBefore;
            break;
        }
        changed(edit.at, inserted, restored);
        // The entry that starts the step is itself undone before the loop ends.
        if (edit.startsStep || m_done == 0)
            break;
    }
    m_cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    announceCursor();
}

// Applies one step again, using the same swap as undo(). It runs forward until the next entry
// starts a step or the history ends.
void TextBox::redo()
{
    if (!isRedoAvailable())
        return;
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
        // The next entry removed a selection, so the anchor is restored with the caret and the
        // selection shows again as it stood before the removal.
        if (next.kind == EditKind::Selection)
            anchor = next.anchorBefore;
        else
            cursor = anchor = clusterCeil(cursor);
    }
    m_cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    announceCursor();
}

void TextBox::copy() const
{
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

// The copy comes first, since removeSelection() leaves nothing selected to copy.
void TextBox::cut()
{
    if (!hasSelectedText())
        return;
    copy();
    removeSelection();
    announceCursor();
}

void TextBox::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void TextBox::pasteFrom(int mode)
{
    const QString pasted = QGuiApplication::clipboard()->text(QClipboard::Mode(mode));
    // An empty clipboard still removes a selection, as pasting an empty text over it would.
    if (pasted.isEmpty() && !hasSelectedText())
        return;
    // Keeps a paste from joining the typing before it. With a selection, its removal starts the
    // step and the pasted text joins that step, so one undo takes back both.
    m_separate = true;
    insert(pasted);
    m_separate = true; // what is typed next is undone apart from the paste
}

// Removes the selection, or else the whole cluster after the caret. backspace() goes by code point
// instead.
void TextBox::del()
{
    if (hasSelectedText()) {
        removeSelection();
        announceCursor();
        return;
    }
    if (m_cursor >= m_text.size())
        return;
    const qsizetype at = m_cursor;
    const qsizetype end = nextCluster(at);
    const QString removed = m_text.mid(at, end - at);
    m_text.remove(at, end - at);
    record({EditKind::Deleted, at, removed, 0, m_cursor, m_anchor, false, false});
    changed(at, removed, 0);
    // With the text between them gone, the neighbours may form one cluster, so the old index can
    // lie inside it.
    m_cursor = m_anchor = clusterFloor(at);
    announceCursor();
}

// Removes the selection, or else one code point: after "e" with U+0301 the accent goes and the "e"
// stays.
void TextBox::backspace()
{
    if (hasSelectedText()) {
        removeSelection();
        announceCursor();
        return;
    }
    if (m_cursor == 0)
        return;
    qsizetype at = m_cursor - 1;
    // Both halves of a surrogate pair go together; a lone half would be no valid character.
    if (at > 0 && m_text[at].isLowSurrogate() && m_text[at - 1].isHighSurrogate())
        --at;
    const QString removed = m_text.mid(at, m_cursor - at);
    m_text.remove(at, m_cursor - at);
    record({EditKind::Backspaced, at, removed, 0, m_cursor, m_anchor, false, false});
    changed(at, removed, 0);
    m_cursor = m_anchor = clusterFloor(at);
    announceCursor();
}

// Selects the word at `position`. In "foo bar", position 1 selects 0 to 3 and position 4 selects 4
// to 7.
void TextBox::selectWordAt(qsizetype position)
{
    // Looking back from behind the cluster pointed at makes a click on a word's first letter find
    // that word, not the one before.
    const qsizetype next = position < m_text.size() ? nextCluster(position) : position;
    const qsizetype start = previousWord(next);
    qsizetype end = nextWord(start);
    // nextWord() has passed the spaces after the word, and these are given back, though not to
    // before `position`.
    while (end > position && end > start && m_text[end - 1].isSpace())
        --end;
    moveCursor(start, false);
    moveCursor(clusterCeil(end), true);
}

// ---------------------------------------------------------------------------
// Keys

bool TextBox::event(QEvent *event)
{
    // Qt asks here before it triggers a shortcut. Accepting makes the key arrive as an ordinary
    // key press, so a window shortcut cannot take a key the box edits with. Enter and Esc are not
    // claimed, which leaves Esc to the window's cancel shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        static const QKeySequence::StandardKey ours[] = {
            QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo,
            QKeySequence::Redo, QKeySequence::SelectAll, QKeySequence::Delete,
            QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
            QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
            QKeySequence::MoveToNextChar,
            QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
            QKeySequence::MoveToPreviousWord, QKeySequence::MoveToStartOfLine,
            QKeySequence::MoveToEndOfLine, QKeySequence::SelectNextChar,
            QKeySequence::SelectPreviousChar, QKeySequence::SelectNextWord,
            QKeySequence::SelectPreviousWord, QKeySequence::SelectStartOfLine,
            QKeySequence::SelectEndOfLine};
        const bool handled = std::any_of(std::begin(ours), std::end(ours),
                                         [key](auto standard) { return key->matches(standard); })
                             || !typedText(key).isEmpty() || key->key() == Qt::Key_Backspace
                             || key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
        if (handled) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Commands are tried before typed text, and the first match wins. An unmatched key is ignored, so
// that it passes on to the parent widget.
void TextBox::keyPressEvent(QKeyEvent *event)
{
    const auto is = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    if (is(QKeySequence::Undo)) {
        undo();
    } else if (is(QKeySequence::Redo)) {
        redo();
    } else if (is(QKeySequence::SelectAll)) {
        selectAll();
    } else if (is(QKeySequence::Copy)) {
        copy();
    } else if (is(QKeySequence::Paste)) {
        // Ctrl+Shift+Insert, where it pastes, takes the X selection.
        const bool selection = event->key() == Qt::Key_Insert
                               && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        pasteFrom(selection ? QClipboard::Selection : QClipboard::Clipboard);
    } else if (is(QKeySequence::Cut)) {
        cut();
    } else if (is(QKeySequence::DeleteCompleteLine)) {
        // The whole text goes to the clipboard before it is deleted.
        selectAll();
        copy();
        del();
    } else if (is(QKeySequence::DeleteEndOfLine)) {
        if (m_cursor < m_text.size()) {
            // Extends from the anchor to the text's end, so that the part removed can be copied
            // first. The test above makes the key do nothing with the caret already at the end.
            moveCursor(m_text.size(), true);
            copy();
            del();
        }
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::MoveToStartOfBlock)
               || is(QKeySequence::MoveToStartOfDocument)) {
        moveCursor(0, false);
    } else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::MoveToEndOfBlock)
               || is(QKeySequence::MoveToEndOfDocument)) {
        moveCursor(m_text.size(), false);
    } else if (is(QKeySequence::SelectStartOfLine) || is(QKeySequence::SelectStartOfBlock)
               || is(QKeySequence::SelectStartOfDocument)) {
        moveCursor(0, true);
    } else if (is(QKeySequence::SelectEndOfLine) || is(QKeySequence::SelectEndOfBlock)
               || is(QKeySequence::SelectEndOfDocument)) {
        moveCursor(m_text.size(), true);
    } else if (is(QKeySequence::MoveToNextChar)) {
        moveCursor(hasSelectedText() && arrowsLeaveSelectionAtItsEnd() ? selectionEnd()
                                                                       : nextCluster(m_cursor),
                   false);
    } else if (is(QKeySequence::MoveToPreviousChar)) {
        moveCursor(hasSelectedText() && arrowsLeaveSelectionAtItsEnd() ? selectionStart()
                                                                       : previousCluster(m_cursor),
                   false);
    } else if (is(QKeySequence::SelectNextChar)) {
        moveCursor(nextCluster(m_cursor), true);
    } else if (is(QKeySequence::SelectPreviousChar)) {
        moveCursor(previousCluster(m_cursor), true);
    } else if (is(QKeySequence::MoveToNextWord)) {
        moveCursor(nextWord(m_cursor), false);
    } else if (is(QKeySequence::MoveToPreviousWord)) {
        moveCursor(previousWord(m_cursor), false);
    } else if (is(QKeySequence::SelectNextWord)) {
        moveCursor(nextWord(m_cursor), true);
    } else if (is(QKeySequence::SelectPreviousWord)) {
        moveCursor(previousWord(m_cursor), true);
    } else if (is(QKeySequence::DeleteStartOfWord) || is(QKeySequence::DeleteEndOfWord)) {
        // The selection goes, or else the word step from the caret.
        if (!hasSelectedText())
            moveCursor(is(QKeySequence::DeleteEndOfWord) ? nextWord(m_cursor) : previousWord(m_cursor), true);
        // At the text's start a step back selects nothing, and del() would then take the cluster
        // after the caret; this test prevents that.
        if (hasSelectedText())
            del();
    } else if (is(QKeySequence::Delete)) {
        del();
    } else if (event->key() == Qt::Key_Backspace
               && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        backspace();
    } else if (event->key() == Qt::Key_Direction_L || event->key() == Qt::Key_Direction_R) {
        // The box is laid out left to right whatever is asked.
    } else if (const QString typed = typedText(event); !typed.isEmpty()) {
        insert(typed);
    } else {
        // Enter, Esc, Up, Down and the rest are the window's.
        event->ignore();
        // Returns before the accept() below, which would stop the event from reaching the parent.
        return;
    }
    // A selection made with the keys is the X selection too.
    if (hasSelectedText() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

// ---------------------------------------------------------------------------
// Mouse, focus, menu

void TextBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    m_pressPoint = point;
    // The composition becomes text before the click is turned into a position, since committing it
    // changes m_text and the layout.
    if (hasPreedit())
        QGuiApplication::inputMethod()->commit();
    // The right button leaves caret and selection alone, because the context menu acts on them.
    if (event->button() == Qt::RightButton)
        return;
    // A press close to the last double click, while its timer runs, counts as the third click and
    // selects everything.
    if (m_tripleClick.isActive()
        && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        selectAll();
        return;
    }
    // The middle button moves the caret too, which decides where its release pastes.
    moveCursor(positionAt(point), event->modifiers() & Qt::ShiftModifier);
    m_selectingWithMouse = event->button() == Qt::LeftButton;
}

void TextBox::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking also delivers moves with no button down; only a drag begun by a left press in
    // the text selects.
    if (!(event->buttons() & Qt::LeftButton) || !m_selectingWithMouse)
        return;
    const QPoint point = event->position().toPoint();
    // A drag farther below or above the press than this threshold selects to the text's end or
    // start. A threshold of 0 or less turns that off.
    const int threshold = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
    if (threshold > 0 && point.y() > m_pressPoint.y() + threshold)
        moveCursor(m_text.size(), true);
    else if (threshold > 0 && point.y() < m_pressPoint.y() - threshold)
        moveCursor(0, true);
    else
        moveCursor(positionAt(point), true);
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_selectingWithMouse = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    if (event->button() == Qt::LeftButton) {
        if (hasSelectedText())
            clipboard->setText(selectedText(), QClipboard::Selection);
    } else if (event->button() == Qt::MiddleButton) {
        // The paste is to go in at the caret the press has set, so what is selected must not be
        // replaced by it.
        deselect();
        pasteFrom(QClipboard::Selection);
    }
}

void TextBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (hasPreedit())
        QGuiApplication::inputMethod()->commit();
    selectWordAt(positionAt(event->position().toPoint()));
    // Opens the time in which another press is a triple click; timerEvent() stops it after the
    // first firing.
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
    m_tripleClickPoint = event->position().toPoint();
}

void TextBox::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    // Arriving by keyboard selects the whole text, so typing replaces it. Focus by mouse or from
    // code leaves the selection as it is.
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
         || reason == Qt::ShortcutFocusReason)
        && !hasSelectedText())
        selectAll();
    restartBlink();
    update();
    QWidget::focusInEvent(event);
}

void TextBox::focusOutEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    // The selection survives a switch to another window and the opening of a popup; otherwise the
    // box's own menu would find nothing to cut or copy.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        deselect();
    stopBlink();
    update();
    QWidget::focusOutEvent(event);
}

// Builds the menu as a child of the box. Which entries are enabled is settled here, so a menu is
// made for one showing and not kept.
QMenu *TextBox::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const auto add = [menu](const QString &text, const char *icon, auto slot, bool enabled) {
        QAction *action = menu->addAction(text);
        action->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        action->setEnabled(enabled);
        // With the menu as context object, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, slot);
        return action;
    };
    add(withShortcut(tr("&Undo"), QKeySequence::Undo), "edit-undo", [this] { undo(); },
        isUndoAvailable());
    add(withShortcut(tr("&Redo"), QKeySequence::Redo), "edit-redo", [this] { redo(); },
        isRedoAvailable());
    menu->addSeparator();
    add(withShortcut(tr("Cu&t"), QKeySequence::Cut), "edit-cut", [this] { cut(); },
        hasSelectedText());
    add(withShortcut(tr("&Copy"), QKeySequence::Copy), "edit-copy", [this] { copy(); },
        hasSelectedText());
    add(withShortcut(tr("&Paste"), QKeySequence::Paste), "edit-paste", [this] { paste(); },
        !QGuiApplication::clipboard()->text().isEmpty());
    add(tr("Delete"), "edit-delete",
        [this] {
            // Checked again when triggered, because del() with no selection would remove the
            // cluster after the caret.
            if (hasSelectedText())
                del();
        },
        hasSelectedText());
    menu->addSeparator();
    add(withShortcut(tr("Select All"), QKeySequence::SelectAll), "edit-select-all",
        [this] { selectAll(); }, !m_text.isEmpty() && selectionLength() != m_text.size());
    return menu;
}

void TextBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // popup() returns at once, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------
// Input methods

void TextBox::inputMethodEvent(QInputMethodEvent *event)
{
    // Works out where the surrounding text reported by inputMethodQuery() starts, by the same rule
    // as there. It is done before any change, because selection attributes count from the text the
    // input method was last given.
    const qsizetype windowFrom = std::max<qsizetype>(0, m_cursor - kSurroundingReach);
    const qsizetype surroundingFrom =
        windowFrom > 0 && m_text[windowFrom].isLowSurrogate() ? windowFrom + 1 : windowFrom;
    const QString commit = event->commitString();
    // An event that carries just a selection or caret attribute is not input and must not delete
    // the selected text.
    const bool input = !commit.isEmpty() || event->preeditString() != m_preedit
                       || event->replacementLength() > 0;
    if (input)
        removeSelection();

    // The replacement is given relative to the caret, which removeSelection() may just have moved,
    // so this follows it. Both ends are clamped to the text.
    const qsizetype from = std::clamp<qsizetype>(m_cursor + event->replacementStart(), 0, m_text.size());
    const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), from, m_text.size());
    if (to > from) {
        // The range to replace is made the selection and removed as one. The commit inserted next
        // joins that undo step, so one undo restores what was replaced.
        m_anchor = to;
        m_cursor = from;
        removeSelection();
    } else if (!commit.isEmpty()) {
        m_cursor = m_anchor = from;
    }
    if (!commit.isEmpty())
        insert(commit);

    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type != QInputMethodEvent::Selection)
            continue;
        const qsizetype start = surroundingFrom + attribute.start;
        // The attribute's start becomes the anchor and start plus length the caret, so a negative
        // length puts the caret in front of the anchor.
        m_cursor = std::clamp<qsizetype>(start + attribute.length, 0, m_text.size());
        m_anchor = attribute.length ? std::clamp<qsizetype>(start, 0, m_text.size()) : m_cursor;
    }

    // The composition is kept apart from m_text and out of the undo history; layOut() inserts it
    // at the caret for display.
    m_preedit = event->preeditString();
    m_preeditCursor = m_preedit.size();
    m_preeditCursorHidden = false;
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = attribute.start;
            // A length of 0 in the cursor attribute asks for the caret to be hidden while
            // composing.
            m_preeditCursorHidden = attribute.length == 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                m_preeditFormats.append({int(attribute.start), int(attribute.length), format});
        }
    }
    invalidateLayout();
    restartBlink();
    announceCursor();
    event->accept();
}

// Reports a stretch of at most kSurroundingReach units on either side of the caret, so a long text
// is not handed over whole. Positions are relative to its start `from`, except the absolute one.
QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype size = m_text.size();
    qsizetype from = std::max<qsizetype>(0, m_cursor - kSurroundingReach);
    // Moving in past a low surrogate keeps the stretch from starting with half a character; its
    // end is drawn in likewise.
    if (from > 0 && m_text[from].isLowSurrogate())
        ++from;
    qsizetype to = std::min(size, m_cursor + kSurroundingReach);
    if (to < size && m_text[to].isLowSurrogate())
        --to;
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle:
        return caretRect();
    case Qt::ImAnchorRectangle:
        return positionRect(m_anchor);
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(m_cursor - from);
    case Qt::ImAnchorPosition:
        // The anchor can lie outside the stretch and is then reported at its nearer end.
        return int(std::clamp(m_anchor, from, to) - from);
    case Qt::ImAbsolutePosition:
        return int(m_cursor);
    case Qt::ImSurroundingText:
        return m_text.mid(from, to - from);
    case Qt::ImCurrentSelection: {
        if (!hasSelectedText())
            return QString();
        const qsizetype start = std::max(selectionStart(), from);
        const qsizetype end = std::min(selectionEnd(), to);
        return end > start ? m_text.mid(start, end - start) : QString();
    }
    case Qt::ImTextBeforeCursor:
        return m_text.mid(from, m_cursor - from);
    case Qt::ImTextAfterCursor:
        return m_text.mid(m_cursor, to - m_cursor);
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImReadOnly:
        return false;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---------------------------------------------------------------------------
// The view

void TextBox::initStyleOption(QStyleOptionFrame *option) const
{
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    option->features = QStyleOptionFrame::None;
}

QRect TextBox::lineRect() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    // As tall as the font, or as the fonts that stand in for it in the part shown.
    int height = fontMetrics().height();
    // Characters from a substitute font can be taller than the box's own. With no layout yet, the
    // font's height alone is used, so ensureView() may call this before it has built one.
    if (m_shown) {
        const QTextLine line = m_shown->layout.lineAt(0);
        height = std::max(height, qRound(line.ascent() + line.descent()));
    }
    // Adding 1 rounds an odd remainder up: contents 20 high and a line of 15 give an offset of 3.
    const int top = contents.y() + (contents.height() - height + 1) / 2;
    return {contents.x() + kHorizontalMargin, top, contents.width() - 2 * kHorizontalMargin, height};
}

// Drops the layout, so until ensureView() has run again, code that reads m_shown directly must not
// be called.
void TextBox::invalidateLayout()
{
    m_shown.reset();
    m_viewValid = false;
    update();
}

// Turns a text position into an index of the laid-out line. With `from` 10, the caret at 12 and a
// composition of 3 units, position 12 gives 2 and position 13 gives 6.
qsizetype TextBox::toLayout(qsizetype position) const
{
    const qsizetype index = position - m_shown->from;
    return hasPreedit() && position > m_cursor ? index + m_preedit.size() : index;
}

qsizetype TextBox::fromLayout(qsizetype index) const
{
    // Undoes the shift of toLayout(). With the same numbers index 6 gives 13, while index 4,
    // inside the composition, falls back to the caret at 12.
    if (hasPreedit()) {
        const qsizetype caret = m_cursor - m_shown->from;
        if (index > caret)
            index = std::max(caret, index - m_preedit.size());
    }
    return std::clamp<qsizetype>(m_shown->from + index, 0, m_text.size());
}

// Gives the distance in pixels from the view start; subtracting m_scroll from it gives the place
// within the line.
qreal TextBox::xOf(qsizetype position) const
{
    return m_shown->layout.lineAt(0).cursorToX(int(toLayout(position))) - m_shown->originX;
}

qreal TextBox::caretX() const
{
    // toLayout() places the caret in front of the composition, so the caret's offset within it is
    // added.
    qsizetype index = toLayout(m_cursor);
    if (hasPreedit())
        index += m_preeditCursor;
    return m_shown->layout.lineAt(0).cursorToX(int(index)) - m_shown->originX;
}

// Shapes the text from `from` to `to` as a single line and replaces m_shown. m_viewStart must
// already be set and lie in that stretch, because the origin is taken from it.
void TextBox::layOut(qsizetype from, qsizetype to) const
{
    auto shown = std::make_unique<Shown>();
    shown->from = from;
    shown->to = to;
    QString line = shownForm(QStringView(m_text).sliced(from, to - from));
    QList<QTextLayout::FormatRange> formats;
    if (hasPreedit() && m_cursor >= from && m_cursor <= to) {
        const qsizetype at = m_cursor - from;
        line.insert(at, m_preedit);
        for (QTextLayout::FormatRange range : m_preeditFormats) {
            // The formats count from the composition's start and are shifted to where it stands in
            // this line.
            range.start += int(at);
            formats.append(range);
        }
    }
    shown->layout.setText(line);
    shown->layout.setFont(font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    // Counts spaces at the end in the natural width, which ensureView() compares with the line's
    // width when it scrolls.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    shown->layout.setTextOption(option);
    shown->layout.setCacheEnabled(true);
    shown->layout.setFormats(formats);
    shown->layout.beginLayout();
    shown->layout.createLine();
    shown->layout.endLayout();
    // The new layout is put in place before the origin is computed, since toLayout() reads
    // m_shown.
    m_shown = std::move(shown);
    m_shown->originX = 0;
    m_shown->originX = m_shown->layout.lineAt(0).cursorToX(int(toLayout(m_viewStart)));
}

// Lays out from a little before `viewStart` until `width` pixels past it and
// past `reach`, or to the end of the text.
void TextBox::layOutFrom(qsizetype viewStart, qreal width) const
{
    const qsizetype size = m_text.size();
    // The laid-out part has to include the caret, as caretX() asks for its place.
    const qsizetype reach = std::max(viewStart, std::min(m_cursor, size));
    qsizetype from = std::max<qsizetype>(0, viewStart - kLeftContext);
    // Begins at a position where shaping can surely start, or at the view start itself if there is
    // none between.
    while (from < viewStart && !surelyStartsCluster(from))
        ++from;
    m_viewStart = viewStart;
    // Begins with 256 units or 64 past the caret, whichever is more, and takes four times as many
    // until the width is filled.
    for (qsizetype count = std::max<qsizetype>(256, reach - viewStart + 64);; count *= 4) {
        qsizetype to = viewStart + count;
        to = to >= size ? size : clusterFloor(to);
        // Rounding down inside a very long cluster can bring the end back to the caret or before
        // it; the end is then moved past the cluster there.
        if (to <= reach && to < size)
            to = reach == size ? size : clusterCeil(reach + 1);
        layOut(from, to);
        const qreal laidOut = m_shown->layout.lineAt(0).naturalTextWidth() - m_shown->originX;
        if (to == size || laidOut >= width || count >= kMostLaidOut)
            return;
    }
}

// Shows the text so that `position` stands at the line's right edge.
void TextBox::placeAtRightEdge(qsizetype position) const
{
    const qreal width = lineRect().width();
    // How many units fill the line is not known beforehand, so it goes back 64, 256, 1024 and so
    // on until the text before `position` is wide enough or the text's start is reached.
    for (qsizetype back = 64;; back *= 4) {
        const qsizetype start = position - back <= 0 ? 0 : knownBoundaryAtOrBefore(position - back);
        m_viewStart = start;
        layOutFrom(start, 2 * width);
        const qreal x = xOf(position);
        if (x >= width - 1 || start == 0 || back >= kMostLaidOut) {
            // Puts the position on the line's last pixel: with width 200 and x 500 the scroll is
            // 301, and 500 - 301 is 199.
            m_scroll = std::max<qreal>(0, x - width + 1);
            return;
        }
    }
}

// Moves the view's start forward to the cluster at the line's left edge, so
// that the laid-out part stays small as the caret moves on.
void TextBox::renormalize() const
{
    // Up to one line width of scroll is left alone, so the view start does not move with each
    // small step.
    const qreal width = lineRect().width();
    if (m_scroll <= width)
        return;
    const QTextLine line = m_shown->layout.lineAt(0);
    int index = line.xToCursor(m_shown->originX + m_scroll, QTextLine::CursorOnCharacter);
    // Indexes behind the composition's start do not map one to one to text positions, so the view
    // start stays until composing ends.
    if (hasPreedit() && index > m_cursor - m_shown->from)
        return;
    // Steps back to a cursor position at or left of the edge, so a cluster cut by the edge stays
    // in the view.
    while (index > 0 && line.cursorToX(index) > m_shown->originX + m_scroll)
        index = m_shown->layout.previousCursorPosition(index);
    const qsizetype start = fromLayout(index);
    if (start <= m_viewStart)
        return;
    const qreal moved = xOf(start);
    if (moved <= 0 || moved > m_scroll)
        return;
    m_viewStart = start;
    // The scroll loses what the origin gains, so nothing moves on the screen. Origin 0 and scroll
    // 450 with a new start at 440 become origin 440 and scroll 10.
    m_scroll -= moved;
    m_shown->originX += moved;
}

// Makes m_shown, m_viewStart and m_scroll agree with the text, caret and width, and does nothing
// while they are valid. Code that reads the layout for geometry or painting calls this first.
void TextBox::ensureView() const
{
    if (m_viewValid && m_shown)
        return;
    const qsizetype size = m_text.size();
    const qreal width = lineRect().width();
    // A caret before the view start cannot be reached by scrolling, since the scroll is not
    // negative; the view start moves to it instead.
    if (m_cursor < m_viewStart) {
        m_viewStart = clusterFloor(m_cursor);
        m_scroll = 0;
    }
    // Tells whether the present layout still serves: it must include the view start and the caret
    // and reach two line widths past the scroll, or to the text's end. The origin is taken anew
    // because the view start may have moved.
    const auto covered = [&] {
        if (!m_shown || m_shown->from > m_viewStart || m_shown->to < m_cursor)
            return false;
        m_shown->originX = 0;
        m_shown->originX = m_shown->layout.lineAt(0).cursorToX(int(toLayout(m_viewStart)));
        return m_shown->to == size
               || m_shown->layout.lineAt(0).naturalTextWidth() - m_shown->originX >= m_scroll + 2 * width;
    };
    // Laying out everything between a distant view start and the caret would be slow, so the view
    // is built backwards from the caret.
    if (m_cursor - m_viewStart > kFarCaret)
        placeAtRightEdge(m_cursor);
    else if (!covered())
        layOutFrom(m_viewStart, m_scroll + 2 * width);

    const QTextLine line = m_shown->layout.lineAt(0);
    const qreal caret = caretX();
    // The extra pixel is room for the caret after the last character.
    const qreal used = line.naturalTextWidth() - m_shown->originX + 1;
    if (m_shown->from == 0 && m_viewStart == 0 && m_shown->to == size && used <= width) {
        m_scroll = 0;
    } else if (caret - m_scroll >= width) {
        // Scrolls just far enough to show the caret on the last pixel: with width 200 and the
        // caret at 250 the scroll becomes 51.
        m_scroll = caret - width + 1;
    } else if (caret - m_scroll < 0) {
        m_scroll = caret;
    } else if (m_shown->to == size && used - m_scroll < width) {
        // The text ends inside the line: its end goes to the right edge.
        m_scroll = used - width;
        if (m_scroll < 0 && m_viewStart > 0) {
            // There is room for text before the view start, so the view is rebuilt from the text's
            // end. This replaces m_shown, and `line` must not be used after it.
            placeAtRightEdge(size);
        }
    }
    m_scroll = std::max<qreal>(0, m_scroll);
    renormalize();
    // The changed scroll may have moved the line's right edge beyond what is laid out, which would
    // leave the end of the line blank.
    if (m_shown->to < size
        && m_shown->layout.lineAt(0).naturalTextWidth() - m_shown->originX < m_scroll + width)
        layOutFrom(m_viewStart, m_scroll + 2 * width);
    m_viewValid = true;
}

QRect TextBox::caretRect() const
{
    ensureView();
    const QRect line = lineRect();
    const int x = line.x() + qRound(caretX() - m_scroll);
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    // Wider than the caret by 5 pixels on either side, so the area repainted for a blink has some
    // room around it.
    return {x - 5, line.y(), width + 10, line.height() + 1};
}

// Returns an empty rectangle for a position outside the laid-out part, where no x is known without
// shaping more text.
QRect TextBox::positionRect(qsizetype position) const
{
    ensureView();
    if (position < m_shown->from || position > m_shown->to)
        return {};
    const QRect line = lineRect();
    return {line.x() + qRound(xOf(position) - m_scroll), line.y(), 1, line.height()};
}

qsizetype TextBox::positionAt(QPoint point) const
{
    ensureView();
    const QRect line = lineRect();
    // Reverses the shift used in painting, from widget to layout coordinates. A point outside the
    // line gives the nearest position in the laid-out part.
    const qreal x = point.x() - line.x() + m_scroll + m_shown->originX;
    const int index = m_shown->layout.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
    return fromLayout(index);
}

// The view follows the caret, so showing a position means moving the caret there. With a selection
// the anchor stays, and the selection then reaches to that position.
void TextBox::showPosition(qsizetype position)
{
    moveCursor(clusterFloor(std::clamp<qsizetype>(position, 0, m_text.size())), hasSelectedText());
}

// Includes clusters that are partly cut off at either edge.
QString TextBox::visibleText() const
{
    ensureView();
    const QTextLine line = m_shown->layout.lineAt(0);
    const qreal left = m_shown->originX + m_scroll;
    const qreal right = left + lineRect().width();
    int first = line.xToCursor(left, QTextLine::CursorOnCharacter);
    while (first > 0 && line.cursorToX(first) > left)
        first = m_shown->layout.previousCursorPosition(first);
    int last = line.xToCursor(right, QTextLine::CursorOnCharacter);
    if (line.cursorToX(last) < right)
        last = m_shown->layout.nextCursorPosition(last);
    const qsizetype from = fromLayout(first);
    const qsizetype to = fromLayout(last);
    return m_text.mid(from, to - from);
}

void TextBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    painter.setClipRect(contents);

    ensureView();
    // Asked for after ensureView(), because the line's height depends on the fonts in the layout.
    const QRect line = lineRect();
    const QTextLine laidOut = m_shown->layout.lineAt(0);
    // Keeps the baseline at the box font's ascent below the line's top even when a substitute font
    // has a larger ascent. With ascents 14 and 11 the layout is drawn 3 pixels higher.
    const QPointF topLeft(line.x() - qRound(m_shown->originX + m_scroll),
                          line.y() - (qRound(laidOut.ascent()) - fontMetrics().ascent()));
    const QPalette palette = this->palette();
    painter.setPen(palette.text().color());

    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        // The selection can extend far beyond the laid-out part, and toLayout() is meaningful just
        // within it.
        const qsizetype from = std::max(selectionStart(), m_shown->from);
        const qsizetype to = std::min(selectionEnd(), m_shown->to);
        if (to > from) {
            QTextLayout::FormatRange range;
            range.start = int(toLayout(from));
            range.length = int(toLayout(to) - range.start);
            range.format.setBackground(palette.brush(QPalette::Highlight));
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections.append(range);
        }
    }
    m_shown->layout.draw(&painter, topLeft, selections, contents);

    const bool caretShown = hasFocus() && m_caretOn && !m_preeditCursorHidden
                            && (!hasSelectedText()
                                || style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &panel, this));
    if (caretShown) {
        qsizetype index = toLayout(m_cursor);
        if (hasPreedit())
            index += m_preeditCursor;
        m_shown->layout.drawCursor(&painter, topLeft, int(index),
                                   style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this));
    }
}

void TextBox::restartBlink()
{
    if (!hasFocus())
        return;
    // Showing the caret at once keeps it visible while it is being moved.
    m_caretOn = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time is a full on and off cycle, so 1000 ms gives a timer of 500 ms. Below 2 the
    // caret stays on without blinking.
    if (flash >= 2)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    update(caretRect());
}

void TextBox::stopBlink()
{
    m_blink.stop();
    m_caretOn = false;
}

void TextBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        // One firing hides the caret and the next shows it; only its own rectangle is repainted.
        m_caretOn = !m_caretOn;
        update(caretRect());
    } else if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
    }
    QWidget::timerEvent(event);
}

void TextBox::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::LayoutDirectionChange:
        // The layout was shaped with the old font, so it is discarded and not just repainted.
        invalidateLayout();
        break;
    case QEvent::ActivationChange:
        // The palette has separate colours for active and inactive windows, which can change how
        // the selection looks.
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TextBox::resizeEvent(QResizeEvent *event)
{
    // The shaped text does not depend on the box's width, so the layout is kept; ensureView() then
    // decides whether it reaches far enough.
    m_viewValid = false;
    QWidget::resizeEvent(event);
}

QSize TextBox::sizeHint() const
{
    // The style may set the font when the widget is polished, so this precedes the measuring.
    ensurePolished();
    const QFontMetrics metrics(font());
    // Room for 17 times the letter x, at least 14 pixels high before margins. An advance of 7
    // gives a width of 123 before the style adds the frame.
    const int height = std::max(metrics.height(), 14) + 2 * kVerticalMargin;
    const int width = metrics.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize TextBox::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    // The smallest useful box shows one character of the font's greatest width. The font's leading
    // replaces the vertical margins when it is larger than both together.
    const int height = metrics.height() + std::max(2 * kVerticalMargin, metrics.leading());
    const int width = metrics.maxWidth();
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

} // namespace morvanel
