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

#include <algorithm>

namespace morvanel {

namespace {

// Space between the frame's contents and the text, as QLineEdit keeps.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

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
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_MacShowFocusRect);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    setLayoutDirection(Qt::LeftToRight);
    m_model.onChange([this](const TextBoxModel::Change &change) { changed(change); });
    m_slice.setMarkText([this](qsizetype count) {
        return count == 1 ? tr("[1 more code point not shown]")
                          : tr("[%1 more code points not shown]").arg(locale().toString(qlonglong(count)));
    });
}

TextBox::~TextBox() = default;

// ---------------------------------------------------------------------------
// Text, caret and selection

void TextBox::setText(const QString &text)
{
    if (hasPreedit())
        QGuiApplication::inputMethod()->reset();
    m_preedit.text.clear();
    m_preedit.formats.clear();
    const QString old = m_model.text();
    m_model.setText(text);
    m_slice.reset();
    if (accessibility::isActive()) // only the part that differs is announced
        TextBoxAccessible::announceChange(this, TextBoxModel::difference(old, text));
    invalidateLayout();
    announceCursor();
}

void TextBox::insert(const QString &text)
{
    if (m_model.insert(text))
        announceCursor();
}

void TextBox::setCursorPosition(qsizetype position)
{
    moveCursor(m_model.clusterFloor(std::clamp<qsizetype>(position, 0, m_model.text().size())), false);
}

void TextBox::setSelection(qsizetype start, qsizetype length)
{
    const auto [from, to] = m_model.selectionFor(start, length);
    moveCursor(from, false);
    moveCursor(to, true);
}

void TextBox::selectAll()
{
    m_model.selectAll();
    m_slice.invalidateView();
    update();
    announceCursor();
}

void TextBox::deselect()
{
    if (!m_model.deselect())
        return;
    update();
    announceCursor();
}

void TextBox::moveCursor(qsizetype position, bool mark)
{
    m_model.moveCursor(position, mark);
    m_slice.invalidateView();
    update();
    restartBlink();
    announceCursor();
}

void TextBox::announceCursor()
{
    m_slice.invalidateView();
    update();
    updateMicroFocus();
    TextBoxAccessible::announceCursor(this);
}

void TextBox::changed(const TextBoxModel::Change &change)
{
    m_slice.textChanged(change.at);
    invalidateLayout();
    TextBoxAccessible::announceChange(this, change);
}

void TextBox::undo()
{
    if (m_model.undo())
        announceCursor();
}

void TextBox::redo()
{
    if (m_model.redo())
        announceCursor();
}

void TextBox::copy() const
{
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void TextBox::cut()
{
    if (!hasSelectedText())
        return;
    copy();
    m_model.removeSelection();
    announceCursor();
}

void TextBox::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void TextBox::pasteFrom(int mode)
{
    if (m_model.paste(QGuiApplication::clipboard()->text(QClipboard::Mode(mode))))
        announceCursor();
}

void TextBox::del()
{
    if (m_model.del())
        announceCursor();
}

void TextBox::backspace()
{
    if (m_model.backspace())
        announceCursor();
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
        selectAll();
        copy();
        del();
    } else if (is(QKeySequence::DeleteEndOfLine)) {
        if (m_model.cursor() < m_model.text().size()) {
            moveCursor(m_model.text().size(), true);
            copy();
            del();
        }
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::MoveToStartOfBlock)
               || is(QKeySequence::MoveToStartOfDocument)) {
        moveCursor(0, false);
    } else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::MoveToEndOfBlock)
               || is(QKeySequence::MoveToEndOfDocument)) {
        moveCursor(m_model.text().size(), false);
    } else if (is(QKeySequence::SelectStartOfLine) || is(QKeySequence::SelectStartOfBlock)
               || is(QKeySequence::SelectStartOfDocument)) {
        moveCursor(0, true);
    } else if (is(QKeySequence::SelectEndOfLine) || is(QKeySequence::SelectEndOfBlock)
               || is(QKeySequence::SelectEndOfDocument)) {
        moveCursor(m_model.text().size(), true);
    } else if (is(QKeySequence::MoveToNextChar)) {
        moveCursor(hasSelectedText() && arrowsLeaveSelectionAtItsEnd() ? selectionEnd()
                                                                       : m_model.nextCluster(m_model.cursor()),
                   false);
    } else if (is(QKeySequence::MoveToPreviousChar)) {
        moveCursor(hasSelectedText() && arrowsLeaveSelectionAtItsEnd() ? selectionStart()
                                                                       : m_model.previousCluster(m_model.cursor()),
                   false);
    } else if (is(QKeySequence::SelectNextChar)) {
        moveCursor(m_model.nextCluster(m_model.cursor()), true);
    } else if (is(QKeySequence::SelectPreviousChar)) {
        moveCursor(m_model.previousCluster(m_model.cursor()), true);
    } else if (is(QKeySequence::MoveToNextWord)) {
        moveCursor(m_model.nextWord(m_model.cursor()), false);
    } else if (is(QKeySequence::MoveToPreviousWord)) {
        moveCursor(m_model.previousWord(m_model.cursor()), false);
    } else if (is(QKeySequence::SelectNextWord)) {
        moveCursor(m_model.nextWord(m_model.cursor()), true);
    } else if (is(QKeySequence::SelectPreviousWord)) {
        moveCursor(m_model.previousWord(m_model.cursor()), true);
    } else if (is(QKeySequence::DeleteStartOfWord) || is(QKeySequence::DeleteEndOfWord)) {
        // The selection goes, or else the word step from the caret.
        if (!hasSelectedText())
            moveCursor(is(QKeySequence::DeleteEndOfWord) ? m_model.nextWord(m_model.cursor()) : m_model.previousWord(m_model.cursor()), true);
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
        return;
    }
    // A selection made with the keys is the X selection too.
    if (hasSelectedText() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

// ---------------------------------------------------------------------------
// Mouse, focus, menu

bool TextBox::mouseEventForInputMethod(QMouseEvent *event)
{
    if (!hasPreedit())
        return false;
    ensureView();
    const qsizetype offset = m_slice.layoutIndexAt(event->position().toPoint().x() - lineRect().x())
                             - m_slice.toLayout(m_model.cursor());
    if (offset < 0 || offset > m_preedit.text.size())
        return false;
    if (event->type() == QEvent::MouseButtonRelease)
        QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(offset));
    return true;
}

void TextBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    m_pressPoint = point;
    if (mouseEventForInputMethod(event))
        return;
    if (hasPreedit())
        QGuiApplication::inputMethod()->commit();
    if (event->button() == Qt::RightButton)
        return;
    if (m_tripleClick.isActive()
        && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        selectAll();
        return;
    }
    moveCursor(positionAt(point), event->modifiers() & Qt::ShiftModifier);
    m_selectingWithMouse = event->button() == Qt::LeftButton;
}

void TextBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_selectingWithMouse)
        return;
    const QPoint point = event->position().toPoint();
    const int threshold = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
    if (threshold > 0 && point.y() > m_pressPoint.y() + threshold)
        moveCursor(m_model.text().size(), true);
    else if (threshold > 0 && point.y() < m_pressPoint.y() - threshold)
        moveCursor(0, true);
    else
        moveCursor(positionAt(point), true);
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_selectingWithMouse = false;
    if (mouseEventForInputMethod(event))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    if (event->button() == Qt::LeftButton) {
        if (hasSelectedText())
            clipboard->setText(selectedText(), QClipboard::Selection);
    } else if (event->button() == Qt::MiddleButton) {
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
    const auto [start, end] = m_model.wordAt(positionAt(event->position().toPoint()));
    moveCursor(start, false);
    moveCursor(end, true);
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

QMenu *TextBox::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const auto add = [menu](const QString &text, const char *icon, auto slot, bool enabled) {
        QAction *action = menu->addAction(text);
        action->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        action->setEnabled(enabled);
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
            if (hasSelectedText())
                del();
        },
        hasSelectedText());
    menu->addSeparator();
    add(withShortcut(tr("Select All"), QKeySequence::SelectAll), "edit-select-all",
        [this] { selectAll(); }, !m_model.text().isEmpty() && selectionLength() != m_model.text().size());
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
    const QString &text = m_model.text();
    const qsizetype windowFrom = std::max<qsizetype>(0, m_model.cursor() - kSurroundingReach);
    const qsizetype surroundingFrom =
        windowFrom > 0 && text[windowFrom].isLowSurrogate() ? windowFrom + 1 : windowFrom;
    const QString commit = event->commitString();
    const bool input = !commit.isEmpty() || event->preeditString() != m_preedit.text
                       || event->replacementLength() > 0;
    if (input)
        m_model.removeSelection();

    // Ranges are taken to whole code points: half a surrogate pair is never
    // replaced, nor is the caret put between its halves.
    const qsizetype replaced = std::clamp<qsizetype>(m_model.cursor() + event->replacementStart(), 0, text.size());
    const qsizetype from = m_model.codePointFloor(replaced);
    const qsizetype to = event->replacementLength() > 0
                             ? m_model.codePointCeil(std::clamp<qsizetype>(
                                 replaced + event->replacementLength(), replaced, text.size()))
                             : from;
    if (to > from) {
        m_model.setCursorAndAnchor(from, to);
        m_model.removeSelection();
    } else if (!commit.isEmpty()) {
        m_model.setCursorAndAnchor(from, from);
    }
    if (!commit.isEmpty())
        insert(commit);

    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type != QInputMethodEvent::Selection)
            continue;
        const qsizetype start = surroundingFrom + attribute.start;
        const qsizetype first = std::clamp<qsizetype>(start, 0, text.size());
        const qsizetype last = std::clamp<qsizetype>(start + attribute.length, 0, text.size());
        if (!attribute.length) {
            const qsizetype cursor = m_model.codePointFloor(last);
            m_model.setCursorAndAnchor(cursor, cursor);
        } else if (last >= first) {
            m_model.setCursorAndAnchor(m_model.codePointCeil(last), m_model.codePointFloor(first));
        } else {
            m_model.setCursorAndAnchor(m_model.codePointFloor(last), m_model.codePointCeil(first));
        }
    }

    m_preedit.text = event->preeditString();
    m_preedit.cursor = m_preedit.text.size();
    m_preedit.cursorHidden = false;
    m_preedit.formats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preedit.cursor = attribute.start;
            m_preedit.cursorHidden = attribute.length == 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                m_preedit.formats.append({int(attribute.start), int(attribute.length), format});
        }
    }
    invalidateLayout();
    restartBlink();
    announceCursor();
    event->accept();
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QString &text = m_model.text();
    const qsizetype cursor = m_model.cursor();
    const qsizetype size = text.size();
    qsizetype from = std::max<qsizetype>(0, cursor - kSurroundingReach);
    if (from > 0 && text[from].isLowSurrogate())
        ++from;
    qsizetype to = std::min(size, cursor + kSurroundingReach);
    if (to < size && text[to].isLowSurrogate())
        --to;
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle:
        return caretRect();
    case Qt::ImAnchorRectangle:
        return positionRect(m_model.anchor());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(cursor - from);
    case Qt::ImAnchorPosition:
        return int(std::clamp(m_model.anchor(), from, to) - from);
    case Qt::ImAbsolutePosition:
        return int(cursor);
    case Qt::ImSurroundingText:
        return text.mid(from, to - from);
    case Qt::ImCurrentSelection: {
        if (!hasSelectedText())
            return QString();
        const qsizetype start = std::max(selectionStart(), from);
        const qsizetype end = std::min(selectionEnd(), to);
        return end > start ? text.mid(start, end - start) : QString();
    }
    case Qt::ImTextBeforeCursor:
        return text.mid(from, cursor - from);
    case Qt::ImTextAfterCursor:
        return text.mid(cursor, to - cursor);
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
    const int height = std::max(fontMetrics().height(), qRound(m_slice.laidOutHeight()));
    const int top = contents.y() + (contents.height() - height + 1) / 2;
    return {contents.x() + kHorizontalMargin, top, contents.width() - 2 * kHorizontalMargin, height};
}

void TextBox::invalidateLayout()
{
    m_slice.invalidate();
    update();
}

void TextBox::ensureView() const
{
    QTextCharFormat mark;
    mark.setForeground(palette().brush(QPalette::PlaceholderText));
    m_slice.setMarkFormat(mark);
    m_slice.ensure(lineRect().width(), font());
}

QRect TextBox::caretRect() const
{
    ensureView();
    const QRect line = lineRect();
    const int x = line.x() + qRound(m_slice.caretX() - m_slice.scroll());
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    return {x - 5, line.y(), width + 10, line.height() + 1};
}

QRect TextBox::positionRect(qsizetype position) const
{
    ensureView();
    if (position < m_slice.from() || position > m_slice.to())
        return {};
    const QRect line = lineRect();
    return {line.x() + qRound(m_slice.xOf(position) - m_slice.scroll()), line.y(), 1, line.height()};
}

qsizetype TextBox::positionAt(QPoint point) const
{
    ensureView();
    return m_slice.positionAt(point.x() - lineRect().x());
}

void TextBox::showPosition(qsizetype position)
{
    moveCursor(m_model.clusterFloor(std::clamp<qsizetype>(position, 0, m_model.text().size())),
               hasSelectedText());
}

QString TextBox::visibleText() const
{
    ensureView();
    const auto [from, to] = m_slice.visibleRange();
    return m_model.text().mid(from, to - from);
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
    const QRect line = lineRect();
    const QTextLine laidOut = m_slice.layout().lineAt(0);
    const QPointF topLeft(line.x() - qRound(m_slice.originX() + m_slice.scroll()),
                          line.y() - (qRound(laidOut.ascent()) - fontMetrics().ascent()));
    const QPalette palette = this->palette();
    painter.setPen(palette.text().color());

    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        const qsizetype from = std::max(selectionStart(), m_slice.from());
        const qsizetype to = std::min(selectionEnd(), m_slice.to());
        if (to > from) {
            QTextLayout::FormatRange range;
            range.start = int(m_slice.toLayout(from));
            range.length = int(m_slice.toLayout(to) - range.start);
            range.format.setBackground(palette.brush(QPalette::Highlight));
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections.append(range);
        }
    }
    m_slice.layout().draw(&painter, topLeft, selections, contents);

    const bool caretShown = hasFocus() && m_caretOn && !m_preedit.cursorHidden
                            && (!hasSelectedText()
                                || style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &panel, this));
    if (caretShown) {
        m_slice.layout().drawCursor(&painter, topLeft, int(m_slice.caretIndex()),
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
    m_slice.invalidateView();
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
