// Received bytes to text, collection by collection, without a device: held-back
// characters, end of the line, and pieces against all at once.

#include "control/receive_decoder.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace morvanel;

class ReceiveDecoderTest : public QObject {
    Q_OBJECT

private slots:
    void collections_data();
    void collections();
    void resetDropsHeldCharacter();
    void everyByteValueAlone();
    void randomBytesComeBackExactly();
};

namespace {

// The text that stands for a byte that is not part of a valid character.
QString byte(unsigned char value)
{
    return QString(QChar(invalidByteUnit(value)));
}

// The bytes a decoded text stands for.
QByteArray bytesOf(const QString &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const int value = byteOfInvalidUnit(text[i].unicode());
            value >= 0 && !(i > 0 && text[i - 1].isHighSurrogate()))
            bytes.append(char(value));
        else if (text[i].isHighSurrogate())
            bytes.append(text.sliced(i++, 2).toUtf8());
        else
            bytes.append(QString(text[i]).toUtf8());
    }
    return bytes;
}

} // namespace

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
    QTest::newRow("held lead, then empty collection")
        << QList<QByteArray>{"\xE1\xBB", "", "\x81"} << false
        << QStringList{"", "", QStringLiteral("\u1EC1")};
    QTest::newRow("held lead broken by a new lead")
        << QList<QByteArray>{"\xE1", "\xC3\xA9"} << false
        << QStringList{"", byte(0xE1) + QStringLiteral("\u00E9")};
    QTest::newRow("byte order mark split")
        << QList<QByteArray>{"\xEF", "\xBB\xBFz"} << false << QStringList{"", QStringLiteral("\uFEFFz")};
    QTest::newRow("0xFF and 0xF5 are never held")
        << QList<QByteArray>{"a\xFF", "b\xF5", "c"} << false
        << QStringList{"a" + byte(0xFF), "b" + byte(0xF5), "c"};
    // Bytes no later byte can make a character of are named at once, each by itself.
    QTest::newRow("C0 and C1 leads are not held")
        << QList<QByteArray>{"a\xC0", "b\xC1", "\x80"} << false
        << QStringList{"a" + byte(0xC0), "b" + byte(0xC1), byte(0x80)};
    QTest::newRow("overlong, surrogate and beyond-U+10FFFF starts are not held")
        << QList<QByteArray>{"\xE0\x80", "\xED\xA0", "\xF0\x8F", "\xF4\x90", "\xF4\x90\x80", "z"} << false
        << QStringList{byte(0xE0) + byte(0x80), byte(0xED) + byte(0xA0), byte(0xF0) + byte(0x8F),
                       byte(0xF4) + byte(0x90), byte(0xF4) + byte(0x90) + byte(0x80), "z"};
    QTest::newRow("their neighbours that can still become characters are held")
        << QList<QByteArray>{"\xE0\xA0", "\x80\xED\x9F", "\xBF\xF4\x8F", "\xBF\xBF"} << false
        << QStringList{"", QStringLiteral("\u0800"), QStringLiteral("\uD7FF"), QStringLiteral("\U0010FFFF")};
    QTest::newRow("stray continuation bytes are not held")
        << QList<QByteArray>{"\x80\x80\x80", "x"} << false
        << QStringList{byte(0x80) + byte(0x80) + byte(0x80), "x"};
    QTest::newRow("a cut-off character's lead is named and what follows read afresh")
        << QList<QByteArray>{"\xE2\x82" "A\xE2\x82\xAC"} << false << QStringList{byte(0xE2) + byte(0x82) + "A\u20AC"};
    QTest::newRow("a U+FFFD that arrived as such stays U+FFFD")
        << QList<QByteArray>{"\xEF\xBF", "\xBD\xFF"} << false << QStringList{"", QStringLiteral("\uFFFD") + byte(0xFF)};
    QTest::newRow("a Modbus frame: every byte named or kept")
        << QList<QByteArray>{QByteArray("\x01\x03\x02\x00\xA5\xB8\x44", 7)} << false
        << QStringList{QStringLiteral("\x01\x03\x02") + QChar(0) + byte(0xA5) + byte(0xB8) + "D"};
    QTest::newRow("line ends inside a character")
        << QList<QByteArray>{"last \xF0\x9F", ""} << true
        << QStringList{"last ", byte(0xF0) + byte(0x9F)};
    QTest::newRow("line ends with a cut-off character in the final bytes")
        << QList<QByteArray>{"ok", "\xE2\x82"} << true << QStringList{"ok", byte(0xE2) + byte(0x82)};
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
    QCOMPARE(decoder.decode("\xAC"), byte(0xAC));
    QCOMPARE(decoder.finish(), QString());
}

void ReceiveDecoderTest::everyByteValueAlone()
{
    for (int value = 0; value < 256; ++value) {
        ReceiveDecoder decoder;
        const QByteArray alone(1, char(value));
        const QString expected = value < 0x80 ? QString(QChar(value)) : byte(value);
        QCOMPARE(decoder.finish(alone), expected);
        // A lead that more bytes could complete waits for them, and no other byte does.
        const bool waits = value >= 0xC2 && value <= 0xF4;
        QCOMPARE(decoder.decode(alone).isEmpty(), waits);
        QCOMPARE(decoder.finish(), waits ? expected : QString());
    }
}

void ReceiveDecoderTest::randomBytesComeBackExactly()
{
    QRandomGenerator random(2027);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(random.bounded(1, 40), Qt::Uninitialized);
        for (char &c : bytes) // mostly what makes characters, some of anything
            c = char(random.bounded(4) == 0 ? random.bounded(256) : 0x80 | random.bounded(0x80));
        ReceiveDecoder decoder;
        QString text;
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype piece = random.bounded(1, 6);
            text += decoder.decode(bytes.sliced(at, std::min(piece, bytes.size() - at)));
            at += piece;
        }
        text += decoder.finish();
        QCOMPARE(bytesOf(text), bytes);
        // No text but the byte marks' is a lone surrogate.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate())
                QVERIFY(i + 1 < text.size() && text[++i].isLowSurrogate());
            else if (text[i].isLowSurrogate())
                QVERIFY(byteOfInvalidUnit(text[i].unicode()) >= 0);
        }
    }
}

QTEST_GUILESS_MAIN(ReceiveDecoderTest)
#include "tst_receive_decoder.moc"
