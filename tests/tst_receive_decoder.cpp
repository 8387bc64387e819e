// Received bytes to text, collection by collection, without a device: held-back
// characters, end of the line, and pieces against all at once.

#include "control/receive_decoder.h"

#include <QTest>

using namespace morvanel;

class ReceiveDecoderTest : public QObject {
    Q_OBJECT

private slots:
    void collections_data();
    void collections();
    void resetDropsHeldCharacter();
};

// Both lists of a row need the same length, since collections() walks them with one index. A \x
// escape takes in every hex digit behind it, so no literal may put a digit or a letter from a to f
// straight after one.
void ReceiveDecoderTest::collections_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals"); // one collection after each
    QTest::addColumn<bool>("lineEnds");              // the last collection is the final one
    QTest::addColumn<QStringList>("collected");

    const QString plug = QStringLiteral("\U0001F50C");
    QTest::newRow("four-byte split 1|3")
        << QList<QByteArray>{"\xF0", "\x9F\x94\x8C"} << false << QStringList{"", plug};
    QTest::newRow("four-byte split 3|1")
        << QList<QByteArray>{"a\xF0\x9F\x94", "\x8C"} << false << QStringList{"a", plug};
    QTest::newRow("four-byte over four collections")
        << QList<QByteArray>{"\xF0", "\x9F", "\x94", "\x8C!"} << false
        << QStringList{"", "", "", plug + u'!'};
    // An empty collection neither releases nor drops what is held: E1 BB waits through it, and 81
    // then completes U+1EC1.
    QTest::newRow("held lead, then empty collection")
        << QList<QByteArray>{"\xE1\xBB", "", "\x81"} << false
        << QStringList{"", "", QStringLiteral("\u1EC1")};
    // C3 cannot continue E1, so the held byte becomes one U+FFFD, while C3 itself still starts the
    // next character, C3 A9.
    QTest::newRow("held lead broken by a new lead")
        << QList<QByteArray>{"\xE1", "\xC3\xA9"} << false
        << QStringList{"", QStringLiteral("\uFFFD\u00E9")};
    // The mark is kept in the text as U+FEFF, not stripped.
    QTest::newRow("byte order mark split")
        << QList<QByteArray>{"\xEF", "\xBB\xBFz"} << false << QStringList{"", QStringLiteral("\uFEFFz")};
    QTest::newRow("0xFF and 0xF5 are never held")
        << QList<QByteArray>{"a\xFF", "b\xF5", "c"} << false
        << QStringList{QStringLiteral("a\uFFFD"), QStringLiteral("b\uFFFD"), "c"};
    // Bytes no later byte can make a character of show as U+FFFD at once.
    const QString bad = QStringLiteral("\uFFFD");
    QTest::newRow("C0 and C1 leads are not held")
        << QList<QByteArray>{"a\xC0", "b\xC1", "\x80"} << false
        << QStringList{"a" + bad, "b" + bad, bad};
    // The second byte already rules these out: E0 needs A0 or above, ED at most 9F, F0 at least
    // 90, F4 at most 8F. Each byte gives its own U+FFFD, so F4 90 80 gives three.
    QTest::newRow("overlong, surrogate and beyond-U+10FFFF starts are not held")
        << QList<QByteArray>{"\xE0\x80", "\xED\xA0", "\xF0\x8F", "\xF4\x90", "\xF4\x90\x80", "z"} << false
        << QStringList{bad + bad, bad + bad, bad + bad, bad + bad, bad + bad + bad, "z"};
    // The middle collections finish one character and begin another: 80 completes E0 A0 as U+0800,
    // and ED 9F is then held until BF makes it U+D7FF.
    QTest::newRow("their neighbours that can still become characters are held")
        << QList<QByteArray>{"\xE0\xA0", "\x80\xED\x9F", "\xBF\xF4\x8F", "\xBF\xBF"} << false
        << QStringList{"", QStringLiteral("\u0800"), QStringLiteral("\uD7FF"), QStringLiteral("\U0010FFFF")};
    QTest::newRow("stray continuation bytes are not held")
        << QList<QByteArray>{"\x80\x80\x80", "x"} << false
        << QStringList{QStringLiteral("\uFFFD\uFFFD\uFFFD"), "x"};
    // The final collection brings no bytes, so its text comes only from the held F0 9F, one U+FFFD
    // for each byte.
    QTest::newRow("line ends inside a character")
        << QList<QByteArray>{"last \xF0\x9F", ""} << true
        << QStringList{"last ", QStringLiteral("\uFFFD\uFFFD")};
    QTest::newRow("line ends with a cut-off character in the final bytes")
        << QList<QByteArray>{"ok", "\xE2\x82"} << true << QStringList{"ok", QStringLiteral("\uFFFD\uFFFD")};
    QTest::newRow("line ends after whole characters")
        << QList<QByteArray>{"\xC3\xA9", "\r\n"} << true
        << QStringList{QStringLiteral("\u00E9"), "\r\n"};
}

void ReceiveDecoderTest::collections()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(bool, lineEnds);
    QFETCH(QStringList, collected);

    ReceiveDecoder pieces;
    QString all;
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        const bool final = lineEnds && i == arrivals.size() - 1;
        const QString text = final ? pieces.finish(arrivals[i]) : pieces.decode(arrivals[i]);
        QCOMPARE(text, collected[i]);
        all += text;
    }
    // A UTF-8 character has at most four bytes, so an unfinished one has at most three.
    QVERIFY(pieces.partialCharacter().size() <= 3);

    ReceiveDecoder once;
    const QByteArray joined = arrivals.join();
    // Where the bytes were split must change neither the whole text nor what is still held
    // afterwards.
    QCOMPARE(lineEnds ? once.finish(joined) : once.decode(joined), all);
    QCOMPARE(once.partialCharacter(), pieces.partialCharacter());
}

void ReceiveDecoderTest::resetDropsHeldCharacter()
{
    ReceiveDecoder decoder;
    QCOMPARE(decoder.decode("a\xE2\x82"), QStringLiteral("a"));
    QCOMPARE(decoder.partialCharacter(), QByteArray("\xE2\x82"));
    decoder.reset();
    // E2 82 AC would be U+20AC; with the first two bytes dropped, AC is a stray continuation byte
    // and is not held, which leaves finish() nothing to return.
    QCOMPARE(decoder.decode("\xAC"), QStringLiteral("\uFFFD"));
    QCOMPARE(decoder.finish(), QString());
}

QTEST_GUILESS_MAIN(ReceiveDecoderTest)
#include "tst_receive_decoder.moc"
