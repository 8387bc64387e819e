// The window's text box: the same edits as QLineEdit for a table of texts and key
// sequences, input methods, the accessible interface, and 16 MiB in the real window.

#include "form_fixture.h"
#include "app/application.h"
#include "window/control_pictures.h"
#include "window/text_box.h"
#include "window/text_box_accessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <private/qinputmethod_p.h>
#include <qpa/qplatforminputcontext.h>

using namespace morvanel;

namespace {

// A key sequence written as words: "home right s-right c-left bs del end",
// "undo", "redo", "all" (Ctrl+A), "paste", "type:text" (one key per code point).
// s- is Shift, c- is Ctrl, cs- both.
void press(QWidget *widget, const QString &word)
{
    if (word.startsWith(u"type:")) {
        const QString text = word.mid(5).replace(u'_', u' ');
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, units));
            QCoreApplication::sendEvent(widget, &key);
            i += units;
        }
        return;
    }
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString name = word;
    if (name.startsWith(u"cs-")) {
        modifiers = Qt::ControlModifier | Qt::ShiftModifier;
        name = name.mid(3);
    } else if (name.startsWith(u"s-")) {
        modifiers = Qt::ShiftModifier;
        name = name.mid(2);
    } else if (name.startsWith(u"c-")) {
        modifiers = Qt::ControlModifier;
        name = name.mid(2);
    }
    static const QHash<QString, Qt::Key> keys = {
        {"left", Qt::Key_Left}, {"right", Qt::Key_Right}, {"home", Qt::Key_Home},
        {"end", Qt::Key_End},   {"bs", Qt::Key_Backspace}, {"del", Qt::Key_Delete}};
    if (name == u"undo")
        QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier);
    else if (name == u"redo")
        QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    else if (name == u"all")
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    else if (name == u"paste")
        QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
    else if (name == u"cut")
        QTest::keyClick(widget, Qt::Key_X, Qt::ControlModifier);
    else if (keys.contains(name))
        QTest::keyClick(widget, keys[name], modifiers);
    else
        QTest::qFail(qPrintable(QStringLiteral("no such key: ") + word), __FILE__, __LINE__);
}

bool atClusterBoundary(const QString &text, qsizetype position)
{
    if (position == 0 || position == text.size())
        return true;
    // Qt 6.4's finder has boundaries inside surrogate pairs after Thai letters.
    if (text[position].isLowSurrogate() && text[position - 1].isHighSurrogate())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// Whether `a` and `b` are the same picture of a box, but for the text inside its
// frame being placed up to a pixel differently across, and so shaded a little
// differently. (The box lays out from where its visible part starts, so glyphs
// at fractional positions fall on other fractions of a pixel than QLineEdit's,
// which counts them from the text's start.) The frame must be the same.
bool sameDrawing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    constexpr int kFrame = 1; // the frame's outer line; the text may reach inside it
    constexpr int kShade = 64; // glyphs drawn at another fraction of a pixel shade apart
    const auto matchesNear = [](const QImage &one, const QImage &other, int x, int y) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int near = x + dx;
            if (near >= 0 && near < other.width()
                && std::abs(qGray(one.pixel(x, y)) - qGray(other.pixel(near, y))) <= kShade)
                return true;
        }
        return false;
    };
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inside = x >= kFrame && x < a.width() - kFrame && y >= kFrame && y < a.height() - kFrame;
            if (inside ? !(matchesNear(a, b, x, y) && matchesNear(b, a, x, y)) : a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

// A line edit laid out left to right, as the window's boxes are.
std::unique_ptr<QLineEdit> oracle(const QString &text)
{
    auto edit = std::make_unique<QLineEdit>();
    edit->setMaxLength(std::numeric_limits<int>::max());
    QKeyEvent leftToRight(QEvent::KeyPress, Qt::Key_Direction_L, Qt::NoModifier);
    QCoreApplication::sendEvent(edit.get(), &leftToRight);
    edit->setText(text);
    return edit;
}

// An input method that records what the box asks of it, installed for as long
// as it lives.
class FakeInputContext final : public QPlatformInputContext {
public:
    FakeInputContext() { QInputMethodPrivate::get(QGuiApplication::inputMethod())->testContext = this; }
    ~FakeInputContext() override { QInputMethodPrivate::get(QGuiApplication::inputMethod())->testContext = nullptr; }

    bool isValid() const override { return true; }
    void invokeAction(QInputMethod::Action action, int cursorPosition) override
    {
        actions.append({action, cursorPosition});
    }
    // Commits what it composes into `target`, as a real one does.
    void commit() override
    {
        ++commits;
        QInputMethodEvent committing;
        committing.setCommitString(composing);
        composing.clear();
        if (target)
            QCoreApplication::sendEvent(target, &committing);
    }

    QList<std::pair<QInputMethod::Action, int>> actions;
    int commits = 0;
    QObject *target = nullptr;
    QString composing;
};

struct Announced {
    QAccessible::Event type;
    int position;
    QString text;
};

} // namespace

class TextBoxTest : public QObject {
    Q_OBJECT

private slots:
    void editsAsLineEdit_data();
    void editsAsLineEdit();
    void looksAsLineEdit_data();
    void looksAsLineEdit();
    void inputMethodComposesInPlace();
    void clickInComposedTextGoesToInputMethod();
    void inputMethodRangesKeepPairs_data();
    void inputMethodRangesKeepPairs();
    void accessibleTextAroundCaret();
    void sixteenMebibytesInTheWindow();
    void visiblePartStartsOnClusterBoundary();
    void clicksNeverSplitPairs_data();
    void clicksNeverSplitPairs();
    void longClusterIsOneStep();
};

void TextBoxTest::editsAsLineEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");
    // Where QLineEdit is at fault (a split cluster, a selection not deleted): the
    // box's caret and text.
    QTest::addColumn<int>("soundCursor");
    QTest::addColumn<QString>("soundText");

    const std::pair<const char *, QString> texts[] = {
        {"ASCII", QStringLiteral("Hello, world foo-bar (x)")},
        {"Vietnamese precomposed", QStringLiteral("Tiếng Việt có dấu")},
        {"Vietnamese decomposed", QStringLiteral("Tie\u0302\u0301ng Vie\u0323\u0302t co\u0301 da\u0302\u0301u")},
        {"CJK", QStringLiteral("中文 日本語テキスト 한국어")},
        {"emoji", QStringLiteral("a 👩\u200D💻 b 👨\u200D👩\u200D👧 🇻🇳🇯🇵 c👍🏽")},
        {"right to left", QStringLiteral("abc שלום עולם def")},
        {"pictures and marks", withControlPictures(QStringLiteral("line\r\nnext\u202E!\u200B \u2400"))},
    };
    const std::pair<const char *, const char *> sequences[] = {
        {"arrows", "home right right right left end left left"},
        {"word steps", "home c-right c-right c-right c-left end c-left c-left c-left"},
        {"shift selections", "home s-right s-right s-end s-home end s-left s-left cs-left right left"},
        {"backspace and delete", "end bs bs home del del right right bs"},
        {"typing", "home right right type:xy end type:ệ!_z"},
        {"typing over a selection", "home cs-right type:Q s-end type:z"},
        {"undo and redo", "end type:abc left type:d bs undo undo redo undo undo undo redo redo"},
        {"undo after deletes", "home del del right type:x undo undo redo"},
        {"select all, cut, paste", "all cut paste home right paste undo undo redo"},
        {"word deletes", "end c-bs home right c-del undo"},
        {"typing after a paste is undone alone", "end paste type:x undo"},
    };
    for (const auto &[textName, text] : texts)
        for (const auto &[keysName, keys] : sequences)
            QTest::addRow("%s, %s", textName, keysName) << text << QString::fromLatin1(keys) << -1 << QString();

    // QLineEdit leaves its caret between 🇻 and 🇯 once Backspace has taken 🇳,
    // inside the flag they now make; the box's caret goes to that flag's start.
    QTest::newRow("flags re-paired by Backspace")
        << QStringLiteral("x🇻🇳🇯🇵") << QStringLiteral("home right right bs") << 1 << QString();
    // After Thai or Indic letters Qt 6.4 has cluster boundaries inside surrogate
    // pairs, and QLineEdit's caret stops there; the box's never does.
    QTest::newRow("Thai, emoji: typed before the emoji")
        << QStringLiteral("\u0E01\U0001F600") << QStringLiteral("end left type:x") << 2
        << QStringLiteral("\u0E01x\U0001F600");
    QTest::newRow("Thai, emoji: Backspace after Left")
        << QStringLiteral("\u0E01\U0001F600") << QStringLiteral("end left bs type:a") << 1
        << QStringLiteral("a\U0001F600");
    QTest::newRow("Thai, emoji: Shift+Left and cut")
        << QStringLiteral("\u0E01\U0001F600") << QStringLiteral("end s-left cut") << 1
        << QStringLiteral("\u0E01");
    QTest::newRow("emoji, Thai: typed after the emoji")
        << QStringLiteral("\U0001F600\u0E01") << QStringLiteral("home right type:x") << 3
        << QStringLiteral("\U0001F600x\u0E01");
    QTest::newRow("Devanagari, emoji: typed before the emoji")
        << QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947\U0001F600x")
        << QStringLiteral("end left left type:y") << 7
        << QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947y\U0001F600x");
    // Qt 6.4's QLineEdit moves the caret a word on from a selection and then
    // deletes the character after it; the box deletes the selection, as later Qt
    // does.
    QTest::newRow("Ctrl+Delete and Ctrl+Backspace over a selection")
        << QStringLiteral("Hello, world foo-bar (x)")
        << QStringLiteral("home right s-right c-del end s-left c-bs home c-bs") << 0
        << QStringLiteral("Hllo, world foo-bar (x");
}

void TextBoxTest::editsAsLineEdit()
{
    QFETCH(QString, text);
    QFETCH(QString, keys);
    QFETCH(int, soundCursor);
    QFETCH(QString, soundText);

    QGuiApplication::clipboard()->setText(QStringLiteral("pa\u0301 ste"));
    TextBox box;
    box.setText(text);
    const auto edit = oracle(text);
    QString done;
    for (const QString &word : keys.split(u' ')) {
        press(&box, word);
        press(edit.get(), word);
        done += u' ' + word;
        QVERIFY2(atClusterBoundary(box.text(), box.cursorPosition()),
                 qPrintable(QStringLiteral("caret inside a cluster after") + done));
        if (soundCursor >= 0)
            continue;
        QCOMPARE(box.text(), edit->text());
        if (box.cursorPosition() != edit->cursorPosition() || box.selectedText() != edit->selectedText())
            QFAIL(qPrintable(QStringLiteral("after%1: caret %2, selection \"%3\"; QLineEdit: caret %4, "
                                            "selection \"%5\"")
                                 .arg(done).arg(box.cursorPosition()).arg(box.selectedText())
                                 .arg(edit->cursorPosition()).arg(edit->selectedText())));
        QCOMPARE(box.selectionStart(), edit->selectionStart());
    }
    if (soundCursor >= 0) {
        QCOMPARE(box.cursorPosition(), soundCursor);
        QCOMPARE(box.text(), soundText.isNull() ? edit->text() : soundText);
    }
}

// What QLineEdit draws: frame and focus frame, padding, text, caret, scrolling
// to the caret and the selection's colours.
void TextBoxTest::looksAsLineEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");

    const QString longText = QStringLiteral("Tiếng Việt có dấu, 中文 and plain ASCII words").repeated(4);
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short, caret at the start") << QStringLiteral("AT+RST") << QStringLiteral("home");
    QTest::newRow("long, scrolled to its end") << longText << QString();
    QTest::newRow("long ASCII, scrolled to its end") << QStringLiteral("plain ASCII words, ").repeated(20) << QString();
    QTest::newRow("long, back at the start") << longText << QStringLiteral("home");
    QTest::newRow("long, caret moved back into view")
        << longText << QStringLiteral("home c-right c-right c-right end c-left c-left c-left c-left c-left c-left c-left c-left");
    QTest::newRow("selection") << longText << QStringLiteral("s-left s-left s-left s-left c-left cs-left");
    QTest::newRow("pictures") << withControlPictures(QStringLiteral("OK\r\n\x1b[0m")) << QStringLiteral("home");
}

void TextBoxTest::looksAsLineEdit()
{
    QFETCH(QString, text);
    QFETCH(QString, keys);

    // Each is drawn with the focus, its frame and its caret, in one window.
    QWidget window;
    window.resize(300, 300);
    auto *box = new TextBox(&window);
    box->setText(text);
    const auto edit = oracle(text);
    edit->setParent(&window);
    const auto unparent = qScopeGuard([&edit] { edit->setParent(nullptr); });
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QList<QImage> drawn;
    for (QWidget *widget : {static_cast<QWidget *>(box), static_cast<QWidget *>(edit.get())}) {
        widget->setGeometry(56, 176, 153, 49);
        widget->setFocus();
        for (const QString &word : keys.split(u' ', Qt::SkipEmptyParts))
            press(widget, word);
        drawn.append(widget->grab().toImage());
    }
    QCOMPARE(box->cursorPosition(), edit->cursorPosition());
    if (!sameDrawing(drawn[0], drawn[1])) {
        drawn[0].save(QStringLiteral("text_box_drawn.png"));
        drawn[1].save(QStringLiteral("line_edit_drawn.png"));
        QFAIL("the box draws differently from QLineEdit (see text_box_drawn.png, line_edit_drawn.png)");
    }
}

// A Vietnamese engine composes "o" after "cha", then replaces the "a" before
// the caret with "à" as it commits: the box ends as QLineEdit does. Its
// surrounding text is a window around the caret, and the engine's selection is
// taken in that window's terms.
void TextBoxTest::inputMethodComposesInPlace()
{
    TextBox box;
    box.setText(QStringLiteral("xin cha"));
    const auto edit = oracle(QStringLiteral("xin cha"));
    const int caretBefore = box.inputMethodQuery(Qt::ImCursorRectangle).toRect().x();

    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    QInputMethodEvent composing(QStringLiteral("o"),
                                {{QInputMethodEvent::TextFormat, 0, 1, underlined},
                                 {QInputMethodEvent::Cursor, 1, 1, {}}});
    QCoreApplication::sendEvent(&box, &composing);
    QCoreApplication::sendEvent(edit.get(), &composing);
    QCOMPARE(box.text(), QStringLiteral("xin cha"));
    QCOMPARE(box.cursorPosition(), 7);
    QCOMPARE(box.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("xin cha"));
    QVERIFY2(box.inputMethodQuery(Qt::ImCursorRectangle).toRect().x() > caretBefore,
             "the caret is not after the composed text shown in place");

    QInputMethodEvent committing;
    committing.setCommitString(QStringLiteral("ào"), -1, 1);
    QCoreApplication::sendEvent(&box, &committing);
    QCoreApplication::sendEvent(edit.get(), &committing);
    QCOMPARE(box.text(), QStringLiteral("xin chào"));
    QCOMPARE(box.text(), edit->text());
    QCOMPARE(box.cursorPosition(), 8);
    QCOMPARE(box.cursorPosition(), edit->cursorPosition());
    QCOMPARE(box.inputMethodQuery(Qt::ImCursorPosition).toInt(), 8);
    QCOMPARE(box.inputMethodQuery(Qt::ImCursorRectangle).toRect().x(),
             box.positionRect(8).x() - 5);

    press(&box, QStringLiteral("undo"));
    press(edit.get(), QStringLiteral("undo"));
    QCOMPARE(box.text(), edit->text());

    const QString tail = QStringLiteral("Vie\u0323\u0302t");
    const QString large = QString(100'000, u'a') + tail;
    box.setText(large);
    const QString surrounding = box.inputMethodQuery(Qt::ImSurroundingText).toString();
    QVERIFY2(surrounding.size() <= 2 * TextBox::kSurroundingReach, qPrintable(QString::number(surrounding.size())));
    QVERIFY(surrounding.endsWith(tail));
    QCOMPARE(box.inputMethodQuery(Qt::ImCursorPosition).toInt(), surrounding.size());
    QCOMPARE(box.inputMethodQuery(Qt::ImAbsolutePosition).toInt(), large.size());
    QCOMPARE(box.inputMethodQuery(Qt::ImTextBeforeCursor).toString(), surrounding);

    QInputMethodEvent selecting(QString(), {{QInputMethodEvent::Selection,
                                             int(surrounding.size() - tail.size()), int(tail.size()), {}}});
    QCoreApplication::sendEvent(&box, &selecting);
    QCOMPARE(box.selectedText(), tail);
    QCOMPARE(box.text(), large);
}

// A click inside the word an input method is composing is the input method's,
// as QLineEdit hands it on: Click at the offset in the preedit, and no commit.
// A click outside it commits the word, as before.
void TextBoxTest::clickInComposedTextGoesToInputMethod()
{
    FakeInputContext context;
    TextBox box;
    box.resize(300, 30);
    box.setText(QStringLiteral("Ti\u1EBFng "));
    QInputMethodEvent composing(QStringLiteral("Vi\u1EC7t"), {{QInputMethodEvent::Cursor, 4, 1, {}}});
    QCoreApplication::sendEvent(&box, &composing);
    context.target = &box;
    context.composing = composing.preeditString();

    const int start = box.positionRect(box.cursorPosition()).x();
    const int y = box.height() / 2;
    const QFontMetrics metrics(box.font());
    const QString preedit = QStringLiteral("Vi\u1EC7t");
    for (int offset : {2, 0, 4}) {
        context.actions.clear();
        QTest::mouseClick(&box, Qt::LeftButton, {},
                          QPoint(start + metrics.horizontalAdvance(preedit.left(offset)), y));
        QCOMPARE(context.actions.size(), 1);
        QCOMPARE(context.actions.front().first, QInputMethod::Click);
        QCOMPARE(context.actions.front().second, offset);
    }
    QCOMPARE(context.commits, 0);
    QCOMPARE(box.text(), QStringLiteral("Ti\u1EBFng "));
    QCOMPARE(box.cursorPosition(), 6);
    // Still composing: the caret is after the composed word, up to rounding.
    const int caret = box.inputMethodQuery(Qt::ImCursorRectangle).toRect().x() + 5;
    QVERIFY2(std::abs(caret - start - metrics.horizontalAdvance(preedit)) <= 1, qPrintable(QString::number(caret)));

    context.actions.clear();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.positionRect(1).x(), y));
    QCOMPARE(context.commits, 1);
    QVERIFY(context.actions.isEmpty());
    QCOMPARE(box.text(), QStringLiteral("Ti\u1EBFng Vi\u1EC7t"));
    QCOMPARE(box.cursorPosition(), 1);
}

void TextBoxTest::inputMethodRangesKeepPairs_data()
{
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replaceFrom"); // from the caret, at the end of "a😀b"
    QTest::addColumn<int>("replaceLength");
    QTest::addColumn<int>("selectFrom"); // -1: no selection
    QTest::addColumn<int>("selectLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("cursor");

    const QString emoji = QStringLiteral("\U0001F600");
    const QString all = QStringLiteral("a\U0001F600b");
    QTest::newRow("replacing from inside the pair")
        << QStringLiteral("x") << -2 << 1 << -1 << 0 << QStringLiteral("axb") << QString() << 2;
    QTest::newRow("replacing up to inside the pair")
        << QStringLiteral("x") << -3 << 1 << -1 << 0 << QStringLiteral("axb") << QString() << 2;
    QTest::newRow("committing inside the pair")
        << QStringLiteral("x") << -2 << 0 << -1 << 0 << QStringLiteral("ax\U0001F600b") << QString() << 2;
    QTest::newRow("selecting inside the pair")
        << QString() << 0 << 0 << 2 << 1 << all << emoji << 3;
    QTest::newRow("selecting backwards into the pair")
        << QString() << 0 << 0 << 4 << -2 << all << QStringLiteral("\U0001F600b") << 1;
    QTest::newRow("caret put inside the pair")
        << QString() << 0 << 0 << 2 << 0 << all << QString() << 1;
}

// Input methods' replacement and selection ranges are taken to whole code
// points, so that no lone surrogate is left in the text.
void TextBoxTest::inputMethodRangesKeepPairs()
{
    QFETCH(QString, commit);
    QFETCH(int, replaceFrom);
    QFETCH(int, replaceLength);
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, cursor);

    TextBox box;
    box.setText(QStringLiteral("a\U0001F600b"));
    QList<QInputMethodEvent::Attribute> attributes;
    if (selectFrom >= 0)
        attributes.append({QInputMethodEvent::Selection, selectFrom, selectLength, {}});
    QInputMethodEvent event(QString(), attributes);
    event.setCommitString(commit, replaceFrom, replaceLength);
    QCoreApplication::sendEvent(&box, &event);
    QCOMPARE(box.text(), text);
    QCOMPARE(box.selectedText(), selected);
    QCOMPARE(box.cursorPosition(), cursor);
}

void TextBoxTest::accessibleTextAroundCaret()
{
    TextBox box;
    box.setAccessibleName(QStringLiteral("Received text"));
    box.setText(QStringLiteral("Xin chào thế giới"));
    box.setCursorPosition(10); // in "thế"
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Received text"));
    QVERIFY(accessible->state().editable);
    QAccessibleTextInterface *text = accessible->textInterface();
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    QVERIFY(text && editable);

    QCOMPARE(text->characterCount(), 17);
    QCOMPARE(text->cursorPosition(), 10);
    int start = 0;
    int end = 0;
    QCOMPARE(text->textAtOffset(-2, QAccessible::WordBoundary, &start, &end), QStringLiteral("thế"));
    QCOMPARE(std::pair(start, end), std::pair(9, 12));
    QCOMPARE(text->textAfterOffset(10, QAccessible::WordBoundary, &start, &end), QStringLiteral(" "));
    QCOMPARE(text->textBeforeOffset(9, QAccessible::WordBoundary, &start, &end), QStringLiteral(" "));
    QCOMPARE(text->textAtOffset(4, QAccessible::CharBoundary, &start, &end), QStringLiteral("c"));
    QCOMPARE(text->text(4, 8), QStringLiteral("chào"));

    box.setSelection(4, 4);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(4, 8));
    QCOMPARE(text->cursorPosition(), 8);

    // Changes are announced by their range alone.
    box.insert(QStringLiteral("ciao"));
    QList<Announced> announced;
    accessibility::recordAnnouncements([&announced](QAccessibleEvent &event) {
        if (event.type() == QAccessible::TextInserted) {
            auto &inserted = static_cast<QAccessibleTextInsertEvent &>(event);
            announced.append({event.type(), inserted.changePosition(), inserted.textInserted()});
        } else if (event.type() == QAccessible::TextRemoved) {
            auto &removed = static_cast<QAccessibleTextRemoveEvent &>(event);
            announced.append({event.type(), removed.changePosition(), removed.textRemoved()});
        } else if (event.type() == QAccessible::TextUpdated) {
            announced.append({event.type(), -1, {}});
        }
    });
    const auto stopRecording = qScopeGuard([] { accessibility::recordAnnouncements({}); });
    editable->replaceText(0, 3, QStringLiteral("Chào"));
    QCOMPARE(box.text(), QStringLiteral("Chào ciao thế giới"));
    box.setText(box.text() + u'!');
    QCOMPARE(announced.size(), 3);
    QCOMPARE(announced[0].type, QAccessible::TextRemoved);
    QCOMPARE(announced[0].position, 0);
    QCOMPARE(announced[0].text, QStringLiteral("Xin"));
    QCOMPARE(announced[1].type, QAccessible::TextInserted);
    QCOMPARE(announced[1].text, QStringLiteral("Chào"));
    QCOMPARE(announced[2].type, QAccessible::TextInserted);
    QCOMPARE(announced[2].position, 18);
    QCOMPARE(announced[2].text, QStringLiteral("!"));
}

// 16 MiB of mixed text received: the caret at the end, the end shown, and what
// is copied, typed and selected exact.
void TextBoxTest::sixteenMebibytesInTheWindow()
{
    const QString piece = QStringLiteral("dòng \r\nTie\u0302\u0301ng Việt 中文 👩\u200D💻 🇻🇳 ");
    const qsizetype pieces = (qsizetype(16) << 20) / piece.toUtf8().size() + 1;
    QString received;
    received.reserve(piece.size() * pieces);
    for (qsizetype i = 0; i < pieces; ++i)
        received += piece;
    const QString shown = withControlPictures(received);

    const auto form = test::showForm();
    form.control->pendingInput = {received};
    QTest::mouseClick(form.button("Command2"), Qt::LeftButton);
    TextBox *box = form.text("Text2");
    QCOMPARE(box->text().size(), shown.size());
    QVERIFY(box->text() == shown);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End);
    QCOMPARE(box->cursorPosition(), shown.size());
    const QString visible = box->visibleText();
    QVERIFY2(!visible.isEmpty() && visible.size() < 200, qPrintable(visible));
    QVERIFY2(shown.endsWith(visible), qPrintable(visible));
    // The piece starts a cluster, so the end's clusters are found from there.
    const QString lastPieces = shown.right(withControlPictures(piece).size() * 4);
    QVERIFY2(atClusterBoundary(lastPieces, lastPieces.size() - visible.size()), qPrintable(visible));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->text() == shown);

    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClicks(box, QStringLiteral("!"));
    QVERIFY(box->visibleText().endsWith(u"🇻🇳 !"));
    QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(box->selectionStart(), 0);
    QCOMPARE(box->selectedText().size(), shown.size() + 1);
    QVERIFY(box->visibleText().startsWith(u"dòng ␍␊"));
}

// A long run with no point that surely starts a cluster: the part shown is
// paired from the run's start, never from a fixed distance back.
void TextBoxTest::visiblePartStartsOnClusterBoundary()
{
    QString flags = QStringLiteral("x");
    for (int i = 0; i < 200'000; ++i)
        flags += QStringLiteral("🇻🇳");
    flags += QStringLiteral("🇯");
    TextBox box;
    box.resize(153, 49);
    box.setText(flags);
    const QString visible = box.visibleText();
    QVERIFY(!visible.isEmpty());
    QVERIFY(flags.endsWith(visible));
    QCOMPARE((flags.size() - visible.size() - 1) % 4, 0);

    QTest::keyClick(&box, Qt::Key_Left);
    QCOMPARE(box.cursorPosition(), flags.size() - 2);
    QTest::keyClick(&box, Qt::Key_Left);
    QCOMPARE(box.cursorPosition(), flags.size() - 6);
}

void TextBoxTest::clicksNeverSplitPairs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Thai, emoji") << QStringLiteral("\u0E01\U0001F600\U0001F600\u0E01\U0001F1FB\U0001F1F3");
    QTest::newRow("Devanagari, emoji")
        << QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947\U0001F600\U0001F44D\U0001F3FD");
    QTest::newRow("long, scrolled") << QStringLiteral("\u0E01\U0001F600").repeated(3000);
}

// Where the layout's cursor positions split a pair (as Qt 6.4's do after Thai
// letters), a click, a drag or the visible part's edges still never do.
void TextBoxTest::clicksNeverSplitPairs()
{
    QFETCH(QString, text);
    TextBox box;
    box.resize(153, 49);
    box.setText(text);
    const auto splits = [&text](qsizetype position) {
        return position > 0 && position < text.size() && text[position].isLowSurrogate();
    };
    for (int x = 0; x < box.width(); ++x) {
        const qsizetype at = box.positionAt(QPoint(x, 20));
        QVERIFY2(!splits(at), qPrintable(QStringLiteral("%1 at x %2").arg(at).arg(x)));
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(x, 20));
        QVERIFY2(!splits(box.cursorPosition()), qPrintable(QString::number(box.cursorPosition())));
        const QString visible = box.visibleText();
        QVERIFY(!visible.isEmpty() && !visible.front().isLowSurrogate() && !visible.back().isHighSurrogate());
    }
}

// A letter with 200,000 combining marks is laid out only in part, with a mark
// after it; it is still one caret step, a click anywhere on it or on the mark
// puts the caret at one of its ends, and a copy holds every code unit.
void TextBoxTest::longClusterIsOneStep()
{
    const QString cluster = u'a' + QString(200'000, QChar(0x301));
    const QString text = QStringLiteral("x ") + cluster + QStringLiteral(" y");
    TextBox box;
    box.resize(300, 30);
    box.setText(text);
    for (const char *key : {"home", "right", "right"})
        press(&box, QString::fromLatin1(key));
    QCOMPARE(box.cursorPosition(), 2);
    press(&box, QStringLiteral("right"));
    QCOMPARE(box.cursorPosition(), 2 + cluster.size());
    press(&box, QStringLiteral("left"));
    QCOMPARE(box.cursorPosition(), 2);
    const int before = box.positionRect(2).x();
    const int after = box.positionRect(2 + cluster.size()).x();
    QVERIFY2(after - before > box.fontMetrics().horizontalAdvance(u'a') + 20, "no mark after the cluster");
    for (int x = before + 1; x < after; ++x) {
        const qsizetype at = box.positionAt(QPoint(x, 15));
        QVERIFY2(at == 2 || at == 2 + cluster.size(), qPrintable(QStringLiteral("%1 at x %2").arg(at).arg(x)));
    }
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(after - 5, 15));
    QCOMPARE(box.cursorPosition(), 2 + cluster.size());
    QVERIFY(box.visibleText().contains(cluster));
    press(&box, QStringLiteral("all"));
    box.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TextBoxTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_text_box.moc"
