// How the lower box shows what happened on the line: the marks at their places
// among the received text or hex bytes, which received text cannot forge.

#include "control/receive_decoder.h"
#include "translations/catalogue.h"
#include "window/line_marks.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTest>

using namespace morvanel;

namespace {

// The time at which this machine's clock shows `time` on 3 January 2027, in
// seconds since the epoch, as the serial control gives the port's events.
QString localTime(QTime time)
{
    return QString::number(QDateTime(QDate(2027, 1, 3), time).toSecsSinceEpoch());
}

} // namespace

class LineMarksTest : public QObject {
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void thePortsMarksInTheUsersLanguage_data();
    void thePortsMarksInTheUsersLanguage();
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

    const QString gone = QStringLiteral(" port-gone ") + localTime(QTime(19, 40, 12)) + u'\n';
    const QString back = QStringLiteral(" port-back ") + localTime(QTime(19, 40, 15)) + u'\n';
    QTest::newRow("the port gone and back, in local time")
        << QStringLiteral("ab") << u'1' + gone + u'1' + back << false
        << QStringLiteral("a⟨port gone 19:40:12⟩⟨port back 19:40:15⟩b");
    QTest::newRow("a break before the port's going, pictures around")
        << QStringLiteral("a\r\n") << QStringLiteral("2 break 1\n2") + gone << false
        << QStringLiteral("a\u240D⟨break⟩⟨port gone 19:40:12⟩\u240A");
    QTest::newRow("received text forges no port mark")
        << QStringLiteral("x⟨port back 19:40:15⟩") << u'1' + back << false
        << QStringLiteral("x⟨port back 19:40:15⟩⟨U+27E8⟩port back 19:40:15⟩");
    QTest::newRow("hex: a break before the port's going")
        << QStringLiteral("61 62") << QStringLiteral("3 break 1\n3") + gone << true
        << QStringLiteral("61 ⟨break⟩ ⟨port gone 19:40:12⟩ 62");
    QTest::newRow("hex: the port gone at the end")
        << QStringLiteral("61") << u'2' + gone << true << QStringLiteral("61 ⟨port gone 19:40:12⟩");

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

void LineMarksTest::thePortsMarksInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");

    QTest::newRow("English") << "en" << QStringLiteral("ok⟨port gone 23:59:58⟩⟨port back 00:00:03⟩");
    QTest::newRow("Vietnamese")
        << "vi" << QStringLiteral("ok⟨cổng mất lúc 23:59:58⟩⟨cổng có lại lúc 00:00:03⟩");
}

void LineMarksTest::thePortsMarksInTheUsersLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, shown);

    const auto english = qScopeGuard([] { loadCatalogues({}); });
    QCOMPARE(loadCatalogues({language}), language);
    // Gone before midnight, back after it.
    const QDateTime gone(QDate(2027, 1, 3), QTime(23, 59, 58));
    const InputEvents events{{2, InputEvent::Kind::PortGone, gone.toSecsSinceEpoch()},
                             {2, InputEvent::Kind::PortBack, gone.addSecs(5).toSecsSinceEpoch()}};
    QCOMPARE(markedText(QStringLiteral("ok"), events, false, QString()), shown);
}

QTEST_GUILESS_MAIN(LineMarksTest)
#include "tst_line_marks.moc"
