// What screen readers meet of the text box through its accessible interface:
// offsets in one unit (code points on Linux, UTF-16 units on Windows), edits made
// through it with the ranges AT-SPI clients send, the changes announced as whole
// characters, and the bounds on what an event or the line at the caret carries.

#include "window/text_box.h"
#include "window/text_box_accessible.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QTest>

using namespace morvanel;
using accessibility::OffsetUnit;

Q_DECLARE_METATYPE(OffsetUnit)

namespace {

const QString kSmile = QStringLiteral("\U0001F600");
const QString kTechnologist = QStringLiteral("\U0001F469\u200D\U0001F4BB");
const QString kFlag = QStringLiteral("\U0001F1FB\U0001F1F3");

// How many of the interface's offsets `text` spans.
qsizetype offsetsIn(const QString &text, OffsetUnit unit)
{
    return unit == OffsetUnit::CodePoint ? text.toUcs4().size() : text.size();
}

// The events announced while it lives, written "removed:at:text" and
// "inserted:at:text"; caret moves are left out.
class Announcements {
public:
    Announcements()
    {
        accessibility::recordAnnouncements([this](QAccessibleEvent &event) {
            if (event.type() == QAccessible::TextInserted) {
                const auto &inserted = static_cast<QAccessibleTextInsertEvent &>(event);
                m_written << QStringLiteral("inserted:%1:%2").arg(inserted.changePosition()).arg(inserted.textInserted());
                m_texts << inserted.textInserted();
            } else if (event.type() == QAccessible::TextRemoved) {
                const auto &removed = static_cast<QAccessibleTextRemoveEvent &>(event);
                m_written << QStringLiteral("removed:%1:%2").arg(removed.changePosition()).arg(removed.textRemoved());
                m_texts << removed.textRemoved();
            }
        });
    }
    ~Announcements() { accessibility::recordAnnouncements({}); }
    Announcements(const Announcements &) = delete;
    Announcements &operator=(const Announcements &) = delete;

    [[nodiscard]] const QStringList &written() const { return m_written; }
    // The text each event carried.
    [[nodiscard]] const QStringList &texts() const { return m_texts; }

private:
    QStringList m_written;
    QStringList m_texts;
};

} // namespace

class TextBoxAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void offsetsInOneUnit_data();
    void offsetsInOneUnit();
    void editedThroughInterface_data();
    void editedThroughInterface();
    void changesCarryWholeCharacters_data();
    void changesCarryWholeCharacters();
    void eventsCarryAtMostTheirReach_data();
    void eventsCarryAtMostTheirReach();
    void lineIsAStretchAroundTheOffset_data();
    void lineIsAStretchAroundTheOffset();
};

void TextBoxAccessibleTest::offsetsInOneUnit_data()
{
    // The caret is given as the box's position; everything the interface says
    // about it is in the row's unit. A client that indexes the text it reads by
    // the caret must land on the character after the caret.
    QTest::addColumn<OffsetUnit>("unit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<int>("caretOffset");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("characterAtCaret"); // the CHAR unit there

    for (const OffsetUnit unit : {OffsetUnit::CodePoint, OffsetUnit::Utf16}) {
        const bool codePoints = unit == OffsetUnit::CodePoint;
        const char *name = codePoints ? "code points" : "UTF-16";
        QTest::addRow("%s: after an emoji", name) << unit << kSmile + QStringLiteral(" ok") << qsizetype(2)
                                                  << (codePoints ? 1 : 2) << (codePoints ? 4 : 5) << " ";
        QTest::addRow("%s: before a flag", name) << unit << u'a' + kSmile + kFlag + u'b' << qsizetype(3)
                                                 << (codePoints ? 2 : 3) << (codePoints ? 5 : 8) << kFlag;
        QTest::addRow("%s: after a joined sequence", name)
            << unit << kTechnologist + QStringLiteral("x\u0301") << qsizetype(5) << (codePoints ? 3 : 5)
            << (codePoints ? 5 : 7) << "x\u0301";
        QTest::addRow("%s: no pair", name) << unit << QStringLiteral("Tiê\u0301ng") << qsizetype(2)
                                           << 2 << 6 << "ê\u0301";
    }
}

void TextBoxAccessibleTest::offsetsInOneUnit()
{
    QFETCH(OffsetUnit, unit);
    QFETCH(QString, text);
    QFETCH(qsizetype, caret);
    QFETCH(int, caretOffset);
    QFETCH(int, count);
    QFETCH(QString, characterAtCaret);

    TextBox box;
    box.setText(text);
    box.setCursorPosition(caret);
    TextBoxAccessible accessible(&box, unit);
    QCOMPARE(accessible.characterCount(), count);
    QCOMPARE(accessible.cursorPosition(), caretOffset);
    const QString all = accessible.text(0, -1);
    QCOMPARE(all, text);
    if (unit == OffsetUnit::CodePoint)
        QCOMPARE(all.toUcs4().at(caretOffset), characterAtCaret.toUcs4().front());
    else
        QCOMPARE(all[caretOffset], characterAtCaret[0]);

    int start = 0;
    int end = 0;
    const int characterLength = int(offsetsIn(characterAtCaret, unit));
    QCOMPARE(accessible.textAtOffset(-2, QAccessible::CharBoundary, &start, &end), characterAtCaret);
    QCOMPARE(std::pair(start, end), std::pair(caretOffset, caretOffset + characterLength));
    QCOMPARE(accessible.text(caretOffset, caretOffset + characterLength), characterAtCaret);
    QCOMPARE(accessible.textAtOffset(count, QAccessible::LineBoundary, &start, &end), text);
    QCOMPARE(std::pair(start, end), std::pair(0, count));

    // The selection, set and read back, and an edit, in the same unit.
    accessible.setSelection(0, caretOffset, caretOffset + characterLength);
    QCOMPARE(box.selectedText(), characterAtCaret);
    accessible.selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(caretOffset, caretOffset + characterLength));
    QCOMPARE(accessible.cursorPosition(), caretOffset + characterLength);
    accessible.deleteText(caretOffset, caretOffset + characterLength);
    QCOMPARE(box.text(), QString(text).remove(caret, characterAtCaret.size()));
    accessible.insertText(caretOffset, QStringLiteral("|"));
    QCOMPARE(box.text(), QString(text).replace(caret, characterAtCaret.size(), u'|'));
    QCOMPARE(accessible.cursorPosition(), caretOffset + 1);
    accessible.setCursorPosition(0);
    QCOMPARE(box.cursorPosition(), 0);
}

void TextBoxAccessibleTest::editedThroughInterface_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("left"); // the box's text afterwards

    // An end of -1 is the end of the text; every other range outside the text is
    // clamped to it, never turned round.
    QTest::newRow("delete 5 to -1") << 5 << -1 << "" << "Hello";
    QTest::newRow("delete 5 to past the end") << 5 << 100 << "" << "Hello";
    QTest::newRow("delete 0 to -1") << 0 << -1 << "" << "";
    QTest::newRow("delete with the end before the start") << 5 << 2 << "" << "Hello world";
    QTest::newRow("delete with an end below -1") << 5 << -7 << "" << "Hello world";
    QTest::newRow("delete from before the text") << -3 << 6 << "" << "world";
    QTest::newRow("delete from past the end") << 40 << -1 << "" << "Hello world";
    QTest::newRow("replace 6 to -1") << 6 << -1 << "there" << "Hello there";
    QTest::newRow("replace with the end before the start") << 6 << 0 << "big " << "Hello big world";
    QTest::newRow("insert past the end") << 100 << 100 << "!" << "Hello world!";
    QTest::newRow("insert before the text") << -5 << -5 << "¡" << "¡Hello world";
    // What Qt's bridge hands on when a client's length is more than its text:
    // the text, a NUL, and what the memory after it held; or, when the length
    // is less, the text cut inside a character.
    QTest::newRow("insert stretched past a NUL") << 11 << 11 << QStringLiteral("!\0\u6F20\u7F63")
                                                 << "Hello world!";
    QTest::newRow("replace stretched past a NUL") << 0 << 5 << QStringLiteral("Hi\0\0x") << "Hi world";
    QTest::newRow("insert cut inside a pair") << 5 << 5 << u',' + QString(QChar(0xD83D)) << "Hello, world";
}

void TextBoxAccessibleTest::editedThroughInterface()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, inserted);
    QFETCH(QString, left);

    TextBox box;
    box.setText(QStringLiteral("Hello world"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(accessible && accessible->editableTextInterface());
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    if (inserted.isEmpty())
        editable->deleteText(start, end);
    else if (start == end)
        editable->insertText(start, inserted);
    else
        editable->replaceText(start, end, inserted);
    QCOMPARE(box.text(), left);
}

void TextBoxAccessibleTest::changesCarryWholeCharacters_data()
{
    // What NHAN shows, one text after another, and the changes announced, their
    // positions in code points; in UTF-16 units where the platform counts so.
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("codePointChanges");
    QTest::addColumn<QStringList>("utf16Changes");

    QTest::newRow("another emoji") << kSmile + QStringLiteral(" ok") << QStringLiteral("\U0001F601 ok")
                                   << QStringList{"removed:0:" + kSmile, QStringLiteral("inserted:0:\U0001F601")}
                                   << QStringList{"removed:0:" + kSmile, QStringLiteral("inserted:0:\U0001F601")};
    QTest::newRow("another flag") << kFlag << QStringLiteral("\U0001F1FB\U0001F1EA")
                                  << QStringList{"removed:0:" + kFlag, QStringLiteral("inserted:0:\U0001F1FB\U0001F1EA")}
                                  << QStringList{"removed:0:" + kFlag, QStringLiteral("inserted:0:\U0001F1FB\U0001F1EA")};
    QTest::newRow("after emoji") << kSmile + kSmile + QStringLiteral("ab") << kSmile + kSmile + QStringLiteral("ac")
                                 << QStringList{"removed:3:b", "inserted:3:c"}
                                 << QStringList{"removed:5:b", "inserted:5:c"};
    QTest::newRow("a mark on the last letter") << QStringLiteral("xy") << QStringLiteral("xy\u0301")
                                               << QStringList{"removed:1:y", QStringLiteral("inserted:1:y\u0301")}
                                               << QStringList{"removed:1:y", QStringLiteral("inserted:1:y\u0301")};
}

void TextBoxAccessibleTest::changesCarryWholeCharacters()
{
    QFETCH(QString, old);
    QFETCH(QString, now);
    QFETCH(QStringList, codePointChanges);
    QFETCH(QStringList, utf16Changes);

    TextBox box;
    box.setText(old);
    const Announcements announced;
    box.setText(now);
    QCOMPARE(announced.written(),
             accessibility::platformOffsetUnit() == OffsetUnit::CodePoint ? codePointChanges : utf16Changes);
}

void TextBoxAccessibleTest::eventsCarryAtMostTheirReach_data()
{
    // A text shown and then replaced by nothing: the insertion and the removal
    // each carry the text's start, at most kEventReach of the platform's offsets,
    // cut after a whole cluster (or inside one longer than the reach).
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("carried"); // in code points, then in UTF-16 units
    QTest::addColumn<QString>("carriedUtf16");

    const int reach = TextBoxAccessible::kEventReach;
    const QString letters = QString(3 * reach, u'a');
    QTest::newRow("short") << QStringLiteral("abc") << "abc" << "abc";
    QTest::newRow("exactly the reach") << letters.first(reach) << letters.first(reach) << letters.first(reach);
    QTest::newRow("letters") << letters << letters.first(reach) << letters.first(reach);
    QTest::newRow("emoji") << kSmile.repeated(reach + 10) << kSmile.repeated(reach) << kSmile.repeated(reach / 2);
    QTest::newRow("a sequence across the reach")
        << letters.first(reach - 2) + kTechnologist + letters << letters.first(reach - 2)
        << letters.first(reach - 2);
    QTest::newRow("a flag ending at the reach")
        << letters.first(reach - 2) + kFlag + letters << letters.first(reach - 2) + kFlag
        << letters.first(reach - 2);
    const QString marks = u'a' + QString(3 * reach, QChar(0x0301));
    QTest::newRow("one cluster past the reach") << marks << marks.first(reach) << marks.first(reach);
}

void TextBoxAccessibleTest::eventsCarryAtMostTheirReach()
{
    QFETCH(QString, text);
    QFETCH(QString, carried);
    QFETCH(QString, carriedUtf16);

    TextBox box;
    const Announcements announced;
    box.setText(text);
    box.setText(QString());
    const QString expected = accessibility::platformOffsetUnit() == OffsetUnit::CodePoint ? carried : carriedUtf16;
    QCOMPARE(announced.texts(), (QStringList{expected, expected}));
    QVERIFY(announced.written().front().startsWith(u"inserted:0:"));
    QVERIFY(announced.written().back().startsWith(u"removed:0:"));
}

void TextBoxAccessibleTest::lineIsAStretchAroundTheOffset_data()
{
    // The line at an offset: at most kLineReach offsets around it, from and to
    // cluster boundaries, with offsets that say where it is; the lines before and
    // after it go on from its ends.
    QTest::addColumn<OffsetUnit>("unit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    const int reach = TextBoxAccessible::kLineReach;
    const QString letters = QString(5 * reach, u'a');
    const QString emoji = kSmile.repeated(3 * reach);
    for (const OffsetUnit unit : {OffsetUnit::CodePoint, OffsetUnit::Utf16}) {
        const bool codePoints = unit == OffsetUnit::CodePoint;
        const char *name = codePoints ? "code points" : "UTF-16";
        QTest::addRow("%s: short", name) << unit << QStringLiteral("short") << 2 << 0 << 5;
        QTest::addRow("%s: at the end", name) << unit << letters << 5 * reach << 4 * reach << 5 * reach;
        QTest::addRow("%s: at the start", name) << unit << letters << 0 << 0 << reach;
        QTest::addRow("%s: in the middle", name) << unit << letters << 2 * reach << reach + reach / 2
                                                 << 2 * reach + reach / 2;
        // Emoji are two units each: the reach counts the interface's unit.
        const int count = codePoints ? 3 * reach : 6 * reach;
        QTest::addRow("%s: emoji, at the end", name) << unit << emoji << count << count - reach << count;
        // A stretch cut inside a cluster ends before it.
        QTest::addRow("%s: a mark past the reach", name)
            << unit << letters.first(reach) + QStringLiteral("e\u0301") << 0 << 0 << reach;
        const QString marks = u'a' + QString(3 * reach, QChar(0x0301)) + QStringLiteral("bc");
        QTest::addRow("%s: inside a cluster longer than the reach", name)
            << unit << marks << reach << reach / 2 << reach + reach / 2;
    }
}

void TextBoxAccessibleTest::lineIsAStretchAroundTheOffset()
{
    QFETCH(OffsetUnit, unit);
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, start);
    QFETCH(int, end);

    TextBox box;
    box.setText(text);
    TextBoxAccessible accessible(&box, unit);
    int from = -1;
    int to = -1;
    const QString line = accessible.textAtOffset(offset, QAccessible::LineBoundary, &from, &to);
    QCOMPARE(std::pair(from, to), std::pair(start, end));
    QCOMPARE(line, accessible.text(start, end));
    QVERIFY(offsetsIn(line, unit) <= TextBoxAccessible::kLineReach);

    // Its neighbours are stretches too, and meet it.
    int beforeFrom = -1;
    int beforeTo = -1;
    const QString before = accessible.textBeforeOffset(offset, QAccessible::LineBoundary, &beforeFrom, &beforeTo);
    if (start == 0) {
        QVERIFY(before.isEmpty());
    } else {
        QCOMPARE(beforeTo, start);
        QCOMPARE(before, accessible.text(beforeFrom, beforeTo));
        QVERIFY(!before.isEmpty() && offsetsIn(before, unit) <= TextBoxAccessible::kLineReach);
    }
    int afterFrom = -1;
    int afterTo = -1;
    const QString after = accessible.textAfterOffset(offset, QAccessible::LineBoundary, &afterFrom, &afterTo);
    if (end == accessible.characterCount()) {
        QVERIFY(after.isEmpty());
    } else {
        QCOMPARE(afterFrom, end);
        QCOMPARE(after, accessible.text(afterFrom, afterTo));
        QVERIFY(!after.isEmpty() && offsetsIn(after, unit) <= TextBoxAccessible::kLineReach);
    }
}

QTEST_MAIN(TextBoxAccessibleTest)
#include "tst_text_box_accessible.moc"
