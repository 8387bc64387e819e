// Bytes as hexadecimal text: how the lower box shows them in hex mode, and how
// the upper box's text is read as the bytes to send.

#include "link/hex_text.h"

#include <QTest>

using namespace morvanel;

class HexTextTest : public QObject {
    Q_OBJECT

private slots:
    void shownAsPairs_data();
    void shownAsPairs();
    void everyByteValueReadsBack();
    void readAsBytes_data();
    void readAsBytes();
    void notHex_data();
    void notHex();
};

void HexTextTest::shownAsPairs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("nothing") << QByteArray() << QString();
    QTest::newRow("one byte, no space around it") << QByteArray("\x00", 1) << "00";
    QTest::newRow("AT and CR LF") << QByteArray("AT\r\n") << "41 54 0D 0A";
    QTest::newRow("upper-case digits above 9") << QByteArray("\xab\xcd\xef\xff") << "AB CD EF FF";
}

void HexTextTest::shownAsPairs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(hexText(bytes), shown);
}

void HexTextTest::everyByteValueReadsBack()
{
    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    const QString shown = hexText(all);
    QCOMPARE(shown.size(), 256 * 3 - 1);
    QCOMPARE(shown.first(8), QStringLiteral("00 01 02"));
    QCOMPARE(shown.last(5), QStringLiteral("FE FF"));
    const HexBytes back = parseHexBytes(shown);
    QCOMPARE(back.problem, HexBytes::Problem::None);
    QCOMPARE(back.bytes, all);
}

void HexTextTest::readAsBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("digits run together") << "4154" << QByteArray("AT");
    QTest::newRow("spaced") << "41 54" << QByteArray("AT");
    QTest::newRow("0x prefixes of either case and a comma") << "0x41,0X54" << QByteArray("AT");
    QTest::newRow("a tab") << "41\t54" << QByteArray("AT");
    QTest::newRow("lower-case digits") << "0d 0a ff" << QByteArray("\r\n\xff");
    QTest::newRow("separators around and repeated") << " ,\t41,, 54 \t" << QByteArray("AT");
    QTest::newRow("a prefix before a run of pairs") << "0x4154" << QByteArray("AT");
    QTest::newRow("a Modbus frame") << "01 03 00 00 00 0A C5 CD"
                                    << QByteArray("\x01\x03\x00\x00\x00\x0a\xc5\xcd", 8);
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("separators only") << " , \t" << QByteArray();
}

void HexTextTest::readAsBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    const HexBytes reading = parseHexBytes(text);
    QCOMPARE(reading.problem, HexBytes::Problem::None);
    QCOMPARE(reading.bytes, bytes);
}

void HexTextTest::notHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<HexBytes::Problem>("problem");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<QString>("character");

    using P = HexBytes::Problem;
    QTest::newRow("one digit") << "A" << P::DigitMissing << qsizetype(1) << qsizetype(1) << QString();
    QTest::newRow("three digits") << "415" << P::DigitMissing << qsizetype(1) << qsizetype(3) << QString();
    QTest::newRow("an odd run after good bytes")
        << "41 54 0D0" << P::DigitMissing << qsizetype(7) << qsizetype(9) << QString();
    QTest::newRow("a prefix with no digits") << "41 0x" << P::DigitMissing << qsizetype(4) << qsizetype(5) << QString();
    QTest::newRow("a letter beyond F") << "41 5G" << P::NotHex << qsizetype(5) << qsizetype(0) << "G";
    QTest::newRow("a word") << "AT" << P::NotHex << qsizetype(2) << qsizetype(0) << "T";
    QTest::newRow("a second prefix") << "0x0x41" << P::NotHex << qsizetype(4) << qsizetype(0) << "x";
    QTest::newRow("a semicolon is no separator") << "41;54" << P::NotHex << qsizetype(3) << qsizetype(0) << ";";
    QTest::newRow("a line break is no separator") << "41\n54" << P::NotHex << qsizetype(3) << qsizetype(0) << "\n";
    QTest::newRow("a character outside the BMP, whole")
        << "41 \U0001F600" << P::NotHex << qsizetype(4) << qsizetype(0) << "\U0001F600";
    QTest::newRow("a digit beyond ASCII") << "4\u0661" << P::NotHex << qsizetype(2) << qsizetype(0) << "\u0661";
}

void HexTextTest::notHex()
{
    QFETCH(QString, text);
    QFETCH(HexBytes::Problem, problem);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, end);
    QFETCH(QString, character);

    const HexBytes reading = parseHexBytes(text);
    QCOMPARE(reading.problem, problem);
    QCOMPARE(reading.position, position);
    if (problem == HexBytes::Problem::DigitMissing)
        QCOMPARE(reading.end, end);
    QCOMPARE(reading.character, character);
    QVERIFY(reading.bytes.isEmpty());
}

QTEST_GUILESS_MAIN(HexTextTest)
#include "tst_hex_text.moc"
