// How the lower box shows what happened on the line: the marks at their places
// among the received text or hex bytes, which received text cannot forge.

#include "control/receive_decoder.h"
#include "window/line_marks.h"

#include <QTest>

using namespace morvanel;

class LineMarksTest : public QObject {
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void thePortsMarksStayAsTheyAre_data();
    void thePortsMarksStayAsTheyAre();
};

void LineMarksTest::shown_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("events"); // as the serial control gives them
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("shown");

    const auto text = [](const char *name, const QString &received, const char *events,
                         const QString &shown) {
        QTest::newRow(name) << received << QString::fromLatin1(events) << false << shown;
    };
    text("bytes counted", QStringLiteral("abcd"), "2 lost 5\n", QStringLiteral("ab⟨5 bytes lost⟩cd"));
    text("at least, at the end", QStringLiteral("ab"), "2 lost-at-least 7\n",
         QStringLiteral("ab⟨at least 7 bytes lost⟩"));
    text("no count, then a break", QStringLiteral("ab"), "1 lost-uncounted 0\n1 break 1\n",
         QStringLiteral("a⟨bytes lost⟩⟨break⟩b"));
    text("at least one", QStringLiteral("ab"), "2 lost-at-least 1\n",
         QStringLiteral("ab⟨at least 1 byte lost⟩"));
    text("breaks", QString(), "0 break 3\n", QStringLiteral("⟨3 breaks⟩"));
    text("one byte only in the file", QStringLiteral("ok"), "0 only-in-capture 1\n",
         QStringLiteral("⟨1 earlier byte is only in logs/a\\x1Bb.log⟩ok"));
    text("the oldest bytes only in the file, its name printable", QStringLiteral("ok"),
         "0 only-in-capture 3145728\n",
         QStringLiteral("⟨3145728 earlier bytes are only in logs/a\\x1Bb.log⟩ok"));
    text("pictures on both sides", QStringLiteral("a\r\nb"), "3 break 1\n",
         QStringLiteral("a\u240D\u240A⟨break⟩b"));
    text("byte marks on both sides",
         u'a' + QChar(invalidByteUnit(0xC3)) + QChar(invalidByteUnit(0xA9)), "2 lost 1\n",
         QStringLiteral("a⟨0xC3⟩⟨1 byte lost⟩⟨0xA9⟩"));
    text("received text forges none", QStringLiteral("x⟨break⟩"), "1 break 1\n",
         QStringLiteral("x⟨break⟩⟨U+27E8⟩break⟩"));
    text("nothing happened", QStringLiteral("⟨5 bytes lost⟩"), "",
         QStringLiteral("⟨U+27E8⟩5 bytes lost⟩"));

    const auto hex = [](const char *name, const char *received, const char *events, const QString &shown) {
        QTest::newRow(name) << QString::fromLatin1(received) << QString::fromLatin1(events) << true
                            << shown;
    };
    hex("hex: between bytes", "41 42 43", "3 break 1\n", QStringLiteral("41 ⟨break⟩ 42 43"));
    hex("hex: two at one place", "41 42 43", "3 lost 1\n3 break 1\n",
        QStringLiteral("41 ⟨1 byte lost⟩ ⟨break⟩ 42 43"));
    hex("hex: first", "41 42", "0 only-in-capture 5\n",
        QStringLiteral("⟨5 earlier bytes are only in logs/a\\x1Bb.log⟩ 41 42"));
    hex("hex: last", "41 42", "5 lost 2\n", QStringLiteral("41 42 ⟨2 bytes lost⟩"));
    hex("hex: no bytes", "", "0 lost 2\n0 break 1\n", QStringLiteral("⟨2 bytes lost⟩ ⟨break⟩"));
}

void LineMarksTest::shown()
{
    QFETCH(QString, received);
    QFETCH(QString, events);
    QFETCH(bool, hex);
    QFETCH(QString, shown);

    const std::optional<InputEvents> read = inputEventsFromText(events);
    QVERIFY(read);
    QCOMPARE(markedText(received, *read, hex, QStringLiteral("logs/a\x1B" "b.log")), shown);
}

void LineMarksTest::thePortsMarksStayAsTheyAre_data()
{
    QTest::addColumn<QString>("received"); // with the port's mark in it
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("shown");

    QTest::newRow("text: a break before the mark, pictures around")
        << QStringLiteral("a\r⟨port gone 19:40:12⟩\n") << QStringLiteral("2 break 1\n") << false
        << QStringLiteral("a\u240D⟨break⟩⟨port gone 19:40:12⟩\u240A");
    QTest::newRow("hex: a break before the mark")
        << QStringLiteral("61 ⟨port gone 19:40:12⟩ 62") << QStringLiteral("3 break 1\n") << true
        << QStringLiteral("61 ⟨break⟩ ⟨port gone 19:40:12⟩ 62");
    QTest::newRow("hex: a loss after the mark, at the end")
        << QStringLiteral("61 ⟨port gone 19:40:12⟩") << QStringLiteral("23 lost 4\n") << true
        << QStringLiteral("61 ⟨port gone 19:40:12⟩ ⟨4 bytes lost⟩");
}

void LineMarksTest::thePortsMarksStayAsTheyAre()
{
    QFETCH(QString, received);
    QFETCH(QString, events);
    QFETCH(bool, hex);
    QFETCH(QString, shown);

    const QString mark = QStringLiteral("⟨port gone 19:40:12⟩");
    const std::optional<InputEvents> read = inputEventsFromText(events);
    QVERIFY(read);
    const std::vector<ShownAsIs> asIs{{received.indexOf(mark), mark.size()}};
    QCOMPARE(markedText(received, *read, hex, QString(), asIs), shown);
}

QTEST_GUILESS_MAIN(LineMarksTest)
#include "tst_line_marks.moc"
