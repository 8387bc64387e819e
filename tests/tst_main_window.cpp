// The main window through a recording fake control: layout, focus, keys, and what
// each button does with the text boxes.

#include "form_fixture.h"
#include "app/application.h"
#include "window/failure_boundary.h"

#include <QAccessible>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace morvanel;
using morvanel::test::Access;
using morvanel::test::showForm;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void geometryAndCaptions_data();
    void geometryAndCaptions();
    void windowItself();
    void headingLabel();
    void whatScreenReadersSay_data();
    void whatScreenReadersSay();
    void firstFocusAndTabOrder();
    void resizingMovesNothing();

    void enterInTextBoxPressesNothing_data();
    void enterInTextBoxPressesNothing();
    void keyOnFocusedButtonPressesIt_data();
    void keyOnFocusedButtonPressesIt();

    void transmitSendsTypedTextAndKeepsIt();
    void receiveReplacesLowerBox();
    void receiveWithNothingEmptiesLowerBox();
    void longTextSentAndShownWhole();
    void lineEndFollowsTheTextAndTheBoxKeepsIt();
    void hexTextSentAsItsBytes();
    void textThatIsNotHexWarnsAndSendsNothing_data();
    void textThatIsNotHexWarnsAndSendsNothing();
    void hexReceiveShowsBytesUnmarked();
    void reconnectingWindowWarnsAndShowsTheMarks();

    void receivedControlCharactersShownAsPictures();
    void lineEventsShownAsMarks_data();
    void lineEventsShownAsMarks();
    void receivedTextReadsLeftToRight_data();
    void receivedTextReadsLeftToRight();
};

void MainWindowTest::geometryAndCaptions_data()
{
    // Column names and types must match the QFETCH lines in geometryAndCaptions(), because they
    // are looked up by name only at run time.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    // Rectangles are x, y, width and height within the parent. Command3 stands beside both rows:
    // it ends at y 104 + 121 = 225, as Text2 and Command2 do at 176 + 49. The two spaces in the
    // heading belong to the expected text.
    QTest::newRow("Label1") << "Label1" << QRect(104, 16, 257, 33) << "MSCOM CONTROL  BACSIC";
    QTest::newRow("Text1") << "Text1" << QRect(56, 104, 153, 57) << "";
    QTest::newRow("Command1") << "Command1" << QRect(232, 104, 81, 57) << "TRUYEN";
    QTest::newRow("Text2") << "Text2" << QRect(56, 176, 153, 49) << "";
    QTest::newRow("Command2") << "Command2" << QRect(232, 176, 81, 49) << "NHAN";
    QTest::newRow("Command3") << "Command3" << QRect(328, 104, 81, 121) << "EXIT";
}

void MainWindowTest::geometryAndCaptions()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    const auto shown = showForm();
    QWidget *widget = shown.child(name.toLatin1().constData());
    // A failed QVERIFY returns from the test function, so a missing widget is not dereferenced
    // below.
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());

    // The widget's type picks the checks. What is neither a button nor a text box has to be the
    // label.
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), caption);
        // In a dialog, a default or auto-default button takes Enter pressed in other widgets, so
        // both flags must be off.
        QVERIFY(!button->isDefault() && !button->autoDefault());
        QVERIFY(!button->accessibleName().isEmpty());
        // Qt derives a button's shortcut from an ampersand in its text.
        QVERIFY2(button->shortcut().isEmpty(), "no caption has an access key");
    } else if (auto *box = qobject_cast<TextBox *>(widget)) {
        QCOMPARE(box->text(), caption);
        QVERIFY(box->testAttribute(Qt::WA_InputMethodEnabled));
        // StrongFocus takes the focus from Tab as well as from a click; other tests here reach the
        // boxes both ways.
        QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
        QVERIFY(!box->accessibleName().isEmpty());
    } else {
        QCOMPARE(qobject_cast<QLabel *>(widget)->text(), caption);
    }
}

void MainWindowTest::windowItself()
{
    const auto shown = showForm();
    Form1 &form = *shown.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("PELORIBAX"));
    // size() leaves out the frame and title bar, so this is the client area alone.
    QCOMPARE(form.size(), QSize(439, 302));
    QVERIFY(form.isWindow());
    QVERIFY(!form.isMaximized() && !form.isMinimized());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!form.accessibleName().isEmpty());

    const QIcon icon = form.windowIcon();
    QVERIFY(!icon.isNull());
    // Both sizes must be in the icon's own list. Further sizes may be there too.
    const QList<QSize> sizes = icon.availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));
}

void MainWindowTest::headingLabel()
{
    const auto shown = showForm();
    auto *label = shown.child<QLabel>("Label1");
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("MSCOM CONTROL  BACSIC"));
    // With Qt's default of AutoText, a text that looks like markup would be drawn as rich text.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    const QFont font = label->font();
    // family() returns the family that was asked for, not the one the system found, so this holds
    // on machines without that font. The style hint checked below guides the substitute.
    QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.pointSizeF(), 13.5);
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
    QCOMPARE(font.styleHint(), QFont::SansSerif);
}

void MainWindowTest::whatScreenReadersSay_data()
{
    // A button is named by its caption, as a voice-control user reads it; what it
    // does is in its description. The boxes, with no caption, are named.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("description");

    QTest::newRow("Text1") << "Text1" << "Text to send"
                           << "Type here the text that TRUYEN sends on the serial line";
    QTest::newRow("Command1") << "Command1" << "TRUYEN"
                              << "Send: sends the text of the upper box on the serial line";
    QTest::newRow("Text2") << "Text2" << "Received text"
                           << "Shows what NHAN collected from the serial line the last time it was pressed";
    QTest::newRow("Command2") << "Command2" << "NHAN"
                              << "Receive: shows in the lower box everything received since the last time";
    QTest::newRow("Command3") << "Command3" << "EXIT" << "Exit: ends the program; Esc does the same";
}

void MainWindowTest::whatScreenReadersSay()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    QFETCH(QString, description);

    const auto shown = showForm();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown.child(name.toLatin1().constData()));
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
    QCOMPARE(accessible->text(QAccessible::Description), description);
}

void MainWindowTest::firstFocusAndTabOrder()
{
    const auto shown = showForm();
    // focusWidget() is null while no widget of the application has the focus, so this also
    // requires the window to have received it.
    QCOMPARE(QApplication::focusWidget(), shown.child("Command1"));

    // Stops that follow Command1, in order. The last entry is Command1 again, which shows that the
    // chain closes after five stops and that the label is not one of them.
    const char *order[] = {"Command2", "Command3", "Text1", "Text2", "Command1"};
    for (const char *next : order) {
        // The key goes to whichever widget has the focus now, so each step starts where the one
        // before it ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(next));
    }
    // Passing over the buttons must not press them.
    QVERIFY(shown.accessesSinceLoad().isEmpty());
}

void MainWindowTest::resizingMovesNothing()
{
    const auto shown = showForm();
    QList<QRect> before;
    // The same list is used before and after, so index i means the same widget in both. The search
    // is recursive and includes widgets nested inside others.
    const auto children = shown.form->findChildren<QWidget *>();
    for (QWidget *w : children)
        before.append(w->geometry());

    shown.form->resize(900, 700);
    // The window system may apply a resize later; QTRY_COMPARE runs the event loop until the size
    // matches or time runs out.
    QTRY_COMPARE(shown.form->size(), QSize(900, 700));
    // This is smaller than the contents, as Command3 reaches to x 328 + 81 = 409. The form must
    // accept it, without a larger minimum size and without squeezing the widgets.
    shown.form->resize(200, 120);
    QTRY_COMPARE(shown.form->size(), QSize(200, 120));

    for (qsizetype i = 0; i < children.size(); ++i)
        QCOMPARE(children[i]->geometry(), before[i]);
}

void MainWindowTest::enterInTextBoxPressesNothing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    // Two boxes times two keys make four rows. The keypad's Enter has its own key code and carries
    // KeypadModifier, so handling Return does not cover it.
    for (const char *box : {"Text1", "Text2"}) {
        QTest::addRow("Return in %s", box) << box << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::addRow("keypad Enter in %s", box) << box << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
}

void MainWindowTest::enterInTextBoxPressesNothing()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    const auto shown = showForm();
    TextBox *edit = shown.text(box.toLatin1().constData());
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Runs the event loop for a moment, so that a press delivered late would still be recorded
    // before the checks.
    QTest::qWait(20);

    QVERIFY(shown.accessesSinceLoad().isEmpty());
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    // A form closed by the key would fail here even if the control had not been touched.
    QVERIFY(shown.form->isVisible());
}

void MainWindowTest::keyOnFocusedButtonPressesIt_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<DispatchId>("property");

    struct Key {
        const char *name;
        int key;
        int modifiers;
    };
    // Pairs each button with the property its press must access. Two buttons times three keys make
    // six rows.
    const std::pair<const char *, DispatchId> buttons[] = {{"Command1", dispid::Output},
                                                           {"Command2", dispid::Input}};
    const Key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                        {"Space", Qt::Key_Space, Qt::NoModifier}};
    for (const auto &[button, property] : buttons)
        for (const Key &key : keys)
            QTest::addRow("%s on %s", key.name, button) << button << key.key << key.modifiers << property;
}

void MainWindowTest::keyOnFocusedButtonPressesIt()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(DispatchId, property);

    const auto shown = showForm();
    QPushButton *target = shown.button(button.toLatin1().constData());
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    const QList<Access> made = shown.accessesSinceLoad();
    QVERIFY(!made.isEmpty());
    QCOMPARE(made[0].id, property);
    // A collection reads the events that go with it, and nothing else follows.
    for (const Access &access : made.mid(1))
        QCOMPARE(access.id, dispid::InputEvents);
}

void MainWindowTest::transmitSendsTypedTextAndKeepsIt()
{
    const auto shown = showForm();
    TextBox *text1 = shown.text("Text1");
    QTest::mouseClick(text1, Qt::LeftButton);
    // The trailing space must survive to the control, which shows that the text is not trimmed.
    QTest::keyClicks(text1, QStringLiteral("AT+RST "));

    // The second click shows that sending neither clears the box nor skips a text equal to the
    // last one.
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);

    const Access sent{Access::Put, dispid::Output, Variant::fromBstr(QStringLiteral("AT+RST "))};
    // Comparing whole lists checks number, order, kind, property and value together, so an extra
    // read between the two puts would fail.
    QCOMPARE(shown.accessesSinceLoad(), (QList<Access>{sent, sent}));
    QCOMPARE(text1->text(), QStringLiteral("AT+RST "));
    QCOMPARE(shown.form->link().LastText(), QStringLiteral("AT+RST "));
}

void MainWindowTest::lineEndFollowsTheTextAndTheBoxKeepsIt()
{
    StartOptions options;
    options.link.lineEnd = LineEnd::Cr;
    const auto shown = showForm(options);
    TextBox *text1 = shown.text("Text1");
    text1->setText(QStringLiteral("AT"));
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);
    text1->setText(QString());
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);

    const QList<Access> expected{{Access::Put, dispid::Output, Variant::fromBstr(QStringLiteral("AT\r"))},
                                 {Access::Put, dispid::Output, Variant::fromBstr(QStringLiteral("\r"))}};
    QCOMPARE(shown.accessesSinceLoad(), expected);
    QCOMPARE(text1->text(), QString());
}

void MainWindowTest::hexTextSentAsItsBytes()
{
    StartOptions options;
    options.hex = true;
    options.link.lineEnd = LineEnd::CrLf;
    const auto shown = showForm(options);
    TextBox *text1 = shown.text("Text1");
    text1->setText(QStringLiteral("0x41,\t54"));
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);

    const QList<Access> expected{{Access::Put, dispid::Output, Variant::fromBytes("AT\r\n")}};
    QCOMPARE(shown.accessesSinceLoad(), expected);
    QCOMPARE(text1->text(), QStringLiteral("0x41,\t54"));
    QCOMPARE(shown.form->link().LastText(), QStringLiteral("41 54 0D 0A"));
}

void MainWindowTest::textThatIsNotHexWarnsAndSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");

    QTest::newRow("a letter beyond F")
        << "41 5G" << "Character 5, \"G\", is not a hexadecimal digit.";
    QTest::newRow("a control character, written out")
        << "41\x1b" << "Character 3, \"\\x1B\", is not a hexadecimal digit.";
    QTest::newRow("an odd count of digits") << "415" << "A digit is missing in characters 1 to 3";
    QTest::newRow("one digit alone") << "41 A" << "A digit is missing at character 4";
    // Counted and named as the box shows them: a combining mark with its letter,
    // an emoji with its modifier, a flag's two letters.
    QTest::newRow("a decomposed letter after hex")
        << QStringLiteral("41 e\u0302") << QStringLiteral("Character 4, \"e\u0302\", is not a hexadecimal digit.");
    QTest::newRow("an emoji with a skin tone")
        << QStringLiteral("41 \U0001F44D\U0001F3FD")
        << QStringLiteral("Character 4, \"\U0001F44D\U0001F3FD\", is not a hexadecimal digit.");
    QTest::newRow("a flag") << QStringLiteral("\U0001F1FB\U0001F1F3 41")
        << QStringLiteral("Character 1, \"\U0001F1FB\U0001F1F3\", is not a hexadecimal digit.");
    QTest::newRow("a digit with a combining mark")
        << QStringLiteral("41 A\u0301") << QStringLiteral("Character 4, \"A\u0301\", is not a hexadecimal digit.");
}

void MainWindowTest::textThatIsNotHexWarnsAndSendsNothing()
{
    QFETCH(QString, text);
    QFETCH(QString, named);

    StartOptions options;
    options.hex = true;
    options.link.lineEnd = LineEnd::Cr;
    const auto shown = showForm(options);
    shown.text("Text1")->setText(text);

    QString warning;
    QTimer::singleShot(0, shown.form.get(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        warning = box->text();
        QTest::keyClick(box, Qt::Key_Escape); // closes the warning, not the program
    });
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);

    QVERIFY2(warning.contains(named), qPrintable(warning));
    QVERIFY(warning.startsWith(QStringLiteral("Nothing was sent")));
    QVERIFY(shown.accessesSinceLoad().isEmpty());
    QCOMPARE(shown.text("Text1")->text(), text);
    QVERIFY(shown.form->isVisible());

    // The window goes on: good hex is sent.
    shown.text("Text1")->setText(QStringLiteral("4F4b"));
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);
    const QList<Access> expected{{Access::Put, dispid::Output, Variant::fromBytes("OK\r")}};
    QCOMPARE(shown.accessesSinceLoad(), expected);
}

void MainWindowTest::hexReceiveShowsBytesUnmarked()
{
    StartOptions options;
    options.hex = true;
    const auto shown = showForm(options);
    shown.control->pendingBytes = {QByteArray("\x00\x1b[\xe2\x80\xae\xff", 7), QByteArray()};
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
    QCOMPARE(shown.text("Text2")->text(), QStringLiteral("00 1B 5B E2 80 AE FF"));
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
    QCOMPARE(shown.text("Text2")->text(), QString());
}

// With the link reconnecting, a port that is gone is a warning that keeps the
// text, and the port's marks show as marks among the pictures of what came.
void MainWindowTest::reconnectingWindowWarnsAndShowsTheMarks()
{
    StartOptions options;
    options.link.reconnect = true;
    const auto shown = showForm(options);
    const qint64 gone = QDateTime(QDate(2027, 1, 3), QTime(19, 40, 12)).toSecsSinceEpoch();
    shown.control->pendingInput = {QStringLiteral("\u27E8ok\r")};
    shown.control->pendingEvents = {QStringLiteral("4 port-gone %1\n").arg(gone)};
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
    QCOMPARE(shown.text("Text2")->text(),
             QStringLiteral("\u27E8U+27E8\u27E9ok\u240D\u27E8port gone 19:40:12\u27E9"));

    const QString description =
        QStringLiteral("The port is gone; Morvanel reopens it when it comes back (/dev/ttyUSB0).");
    shown.control->failure = test::FakeControl::Failure{dispid::Output, 68, description};
    shown.text("Text1")->setText(QStringLiteral("AT"));
    QString warning;
    QString boxName;
    QTimer::singleShot(0, shown.form.get(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        warning = box->text();
        boxName = box->objectName();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);
    QCOMPARE(warning, description);
    QCOMPARE(boxName, QStringLiteral("portGoneBox"));
    QCOMPARE(shown.text("Text1")->text(), QStringLiteral("AT"));
    QVERIFY(shown.form->isVisible());
    QVERIFY(!FailureBoundary::isEndingWithFailure());
}

void MainWindowTest::receiveReplacesLowerBox()
{
    const auto shown = showForm();
    // Markup and an entity, to show that received text is neither interpreted nor unescaped.
    shown.control->pendingInput = {QStringLiteral("<b>OK</b> &amp;")};
    TextBox *text2 = shown.text("Text2");
    // Old contents tell replacing apart from appending.
    text2->setText(QStringLiteral("typed over"));

    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);

    QCOMPARE(text2->text(), QStringLiteral("<b>OK</b> &amp;"));
    QCOMPARE(shown.form->link().LastText(), QStringLiteral("<b>OK</b> &amp;"));
    QCOMPARE(shown.text("Text1")->text(), QString());
}

void MainWindowTest::receiveWithNothingEmptiesLowerBox()
{
    const auto shown = showForm();
    shown.control->pendingInput = {QStringLiteral("first")};
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
    QCOMPARE(shown.text("Text2")->text(), QStringLiteral("first"));

    // The first click used up the only pending entry, so this one receives nothing. The box must
    // then become empty instead of keeping "first".
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
    QCOMPARE(shown.text("Text2")->text(), QString());
    QVERIFY(shown.form->link().LastText().isEmpty());
}

void MainWindowTest::longTextSentAndShownWhole()
{
    QString text;
    // The letters run a to z and start over at index 26, so a lost or shifted piece changes the
    // text. The length is far above the 32767 characters at which Qt's line edit stops by default.
    for (int i = 0; i < 100'000; ++i)
        text.append(QChar(u'a' + i % 26));

    const auto shown = showForm();
    TextBox *text1 = shown.text("Text1");
    text1->setFocus();
    text1->insert(text);
    // Checked before sending, so a cut made by the box is told apart from one made on the way to
    // the control.
    QCOMPARE(text1->text().size(), 100'000);
    QTest::mouseClick(shown.button("Command1"), Qt::LeftButton);
    const QList<Access> made = shown.accessesSinceLoad();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made[0].value.bstr(), text);

    shown.control->pendingInput = {text};
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
    QCOMPARE(shown.text("Text2")->text(), text);
}

void MainWindowTest::receivedControlCharactersShownAsPictures()
{
    const auto shown = showForm();
    shown.control->pendingInput = {QStringLiteral("line one\r\nline two")};
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);

    // Each control character becomes one visible picture, CR as U+240D and LF as U+240A, so the
    // length stays at 18 characters.
    QCOMPARE(shown.text("Text2")->text(), QStringLiteral("line one\u240D\u240Aline two"));
    // The pictures are for display only; the link keeps the characters as received.
    QCOMPARE(shown.form->link().LastText(), QStringLiteral("line one\r\nline two"));
}

void MainWindowTest::lineEventsShownAsMarks_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text") << false
                          << QStringLiteral("⟨9 earlier bytes are only in capture.log⟩o⟨break⟩k\u240A");
    QTest::newRow("hex") << true
                         << QStringLiteral("⟨9 earlier bytes are only in capture.log⟩ 6F ⟨break⟩ 6B 0A");
}

void MainWindowTest::lineEventsShownAsMarks()
{
    QFETCH(bool, hex);
    QFETCH(QString, shown);

    StartOptions options;
    options.hex = hex;
    options.logFile = QStringLiteral("capture.log");
    const auto form = showForm(options);
    form.control->pendingInput = {QStringLiteral("ok\n")};
    form.control->pendingBytes = {QByteArray("ok\n")};
    form.control->pendingEvents = {QStringLiteral("0 only-in-capture 9\n1 break 1\n")};
    QTest::mouseClick(form.button("Command2"), Qt::LeftButton);

    QCOMPARE(form.text("Text2")->text(), shown);
    // LastText is what came, marks apart.
    QCOMPARE(form.form->link().LastText(), hex ? QStringLiteral("6F 6B 0A") : QStringLiteral("ok\n"));
}

// The lower box lays out what arrived left to right, in the order it came:
// right-to-left letters read right to left among themselves but move nothing
// else, and a bidirectional control is named instead of obeyed. Each row lists
// cursor positions in the shown text that must stand left to right on screen.
void MainWindowTest::receivedTextReadsLeftToRight_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QList<int>>("leftToRight");

    QList<int> all;
    // The bound is inclusive because a cursor can also stand after the last character: 2 + 8 + 4 =
    // 14 characters give positions 0 to 14.
    for (int i = 0; i <= int(QStringLiteral("AB⟨U+202E⟩CDEF").size()); ++i)
        all.append(i);
    // All 15 positions must rise from left to right, which fails if the override still reverses
    // what follows it.
    QTest::newRow("right-to-left override") << QStringLiteral("AB\u202ECDEF") << all;
    // 1 lies between the Hebrew letters, 4 between A and B.
    QTest::newRow("right-to-left letters first") << QStringLiteral("\u05D0\u05D1 AB") << QList<int>{1, 4};
    // 3 is the end, after the "!" that came after the letters.
    QTest::newRow("right-to-left letters, then punctuation")
        << QStringLiteral("\u05D0\u05D1!") << QList<int>{1, 3};
}

void MainWindowTest::receivedTextReadsLeftToRight()
{
    QFETCH(QString, received);
    QFETCH(QList<int>, leftToRight);

    const auto shown = showForm();
    shown.control->pendingInput = {received};
    QTest::mouseClick(shown.button("Command2"), Qt::LeftButton);
    TextBox *text2 = shown.text("Text2");
    // Moves the cursor and asks the box where it would draw it, so the order on screen is measured
    // and not worked out from the text.
    const auto cursorX = [text2](int position) {
        text2->setCursorPosition(position);
        return text2->inputMethodQuery(Qt::ImCursorRectangle).toRectF().x();
    };

    QList<qreal> xs;
    for (int position : leftToRight)
        xs.append(cursorX(position));
    // Neighbours must rise strictly; an equal x fails too. For {1, 4} there is one comparison, x
    // at 1 against x at 4. QFAIL ends the test at the first pair out of order.
    for (qsizetype i = 1; i < xs.size(); ++i) {
        if (xs[i - 1] >= xs[i])
            QFAIL(qPrintable(QStringLiteral("in \"%1\" position %2 is at x %3, not left of position %4 at x %5")
                                 .arg(text2->text()).arg(leftToRight[i - 1]).arg(xs[i - 1])
                                 .arg(leftToRight[i]).arg(xs[i])));
    }
}

int main(int argc, char **argv)
{
    // The application object must exist before any widget is made, so it comes before the tests
    // run.
    Application app(argc, argv);
    MainWindowTest test;
    // Tells Qt Test where this source file lies, which the ready-made QTEST_MAIN macros do
    // themselves.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"
