/*
 * Checks how text such as "9600,n,8,1" becomes line settings, and how long a drain may take on a
 * line with those settings. Good text must give the exact four values, while bad text must give an
 * empty result. The drain rows also pass through parseLineSettings, so a parser that refuses their
 * text fails them before any time is compared. The columns are fetched by name and type, so each
 * table and the function that reads it must change together.
 */
#include "control/line_settings.h"

#include <QTest>

using namespace morvanel;

Q_DECLARE_METATYPE(morvanel::Parity)
Q_DECLARE_METATYPE(morvanel::StopBits)

class LineSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void wellFormed_data();
    void wellFormed();
    void malformed_data();
    void malformed();
    void drainLimitFollowsTheLine_data();
    void drainLimitFollowsTheLine();
};

void LineSettingsTest::wellFormed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("baud");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<StopBits>("stopBits");

    QTest::newRow("9600,n,8,1") << "9600,n,8,1" << 9600 << Parity::None << 8 << StopBits::One;
    // The parity letter is taken in either case; the other rows use lower case.
    QTest::newRow("upper-case parity") << "19200,E,7,2" << 19200 << Parity::Even << 7 << StopBits::Two;
    QTest::newRow("odd, 1.5 stop bits") << "110,o,5,1.5" << 110 << Parity::Odd << 5 << StopBits::OneAndHalf;
    QTest::newRow("mark") << "50,m,6,1" << 50 << Parity::Mark << 6 << StopBits::One;
    QTest::newRow("space, top speed") << "4000000,s,8,1" << 4000000 << Parity::Space << 8 << StopBits::One;
}

void LineSettingsTest::wellFormed()
{
    QFETCH(QString, text);
    QFETCH(int, baud);
    QFETCH(Parity, parity);
    QFETCH(int, dataBits);
    QFETCH(StopBits, stopBits);

    const auto parsed = parseLineSettings(text);
    QVERIFY(parsed);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(*parsed, (LineSettings{baud, parity, dataBits, stopBits}));
}

void LineSettingsTest::malformed_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("three fields") << "9600,n,8";
    QTest::newRow("five fields") << "9600,n,8,1,1";
    // A valid number is not enough: the speed must be one of those accepted.
    QTest::newRow("speed not standard") << "9601,n,8,1";
    QTest::newRow("speed 0") << "0,n,8,1";
    QTest::newRow("speed with sign") << "+9600,n,8,1";
    QTest::newRow("speed with space") << " 9600,n,8,1";
    QTest::newRow("speed in words") << "fast,n,8,1";
    // Too large for a 32-bit int, so it must be refused and not wrapped into some other speed.
    QTest::newRow("huge speed") << "99999999999,n,8,1";
    QTest::newRow("unknown parity") << "9600,x,8,1";
    QTest::newRow("parity spelled out") << "9600,none,8,1";
    QTest::newRow("4 data bits") << "9600,n,4,1";
    QTest::newRow("9 data bits") << "9600,n,9,1";
    QTest::newRow("3 stop bits") << "9600,n,8,3";
    // Equal to 1 in value but still refused, so the spelling counts.
    QTest::newRow("stop bits 1.0") << "9600,n,8,1.0";
    QTest::newRow("semicolons") << "9600;n;8;1";
}

void LineSettingsTest::malformed()
{
    QFETCH(QString, text);
    QVERIFY(!parseLineSettings(text));
}

void LineSettingsTest::drainLimitFollowsTheLine_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<qlonglong>("queued");
    QTest::addColumn<qlonglong>("expectedMs");

    // 8N1 is 10 bits a character; 7E1 10; 8O2 12; 5N1.5 7.5.
    QTest::newRow("nothing queued: the second alone") << "9600,n,8,1" << 0LL << 1000LL;
    // 4096 characters of 10 bits are 40960 bits, 4266.7 ms at 9600, rounded up to 4267 and added
    // to the fixed second.
    QTest::newRow("4 KiB at 9600") << "9600,n,8,1" << 4096LL << 1000LL + 4267;
    QTest::newRow("960 bytes 7E1") << "9600,e,7,1" << 960LL << 2000LL;
    QTest::newRow("800 bytes 8O2 at 9600") << "9600,o,8,2" << 800LL << 2000LL;
    // 40 characters of 7.5 bits are 300 bits, exactly one second at 300. Dropping the half bit
    // would give less.
    QTest::newRow("1.5 stop bits count half a bit") << "300,n,5,1.5" << 40LL << 2000LL;
    QTest::newRow("rounded up") << "115200,n,8,1" << 1LL << 1001LL;
    // The line needs about 136 seconds; the ceiling of 10000 ms includes the fixed second.
    QTest::newRow("4 KiB at 300 reaches the ceiling") << "300,n,8,1" << 4096LL << 10000LL;
    // At 11 bits a character, the bits times 1000 come to about 1.2e19, beyond a signed 64-bit
    // integer, yet the result must still be the ceiling.
    QTest::newRow("a huge queue stays at the ceiling") << "50,n,8,2" << (1LL << 50) << 10000LL;
}

void LineSettingsTest::drainLimitFollowsTheLine()
{
    QFETCH(QString, settings);
    QFETCH(qlonglong, queued);
    QFETCH(qlonglong, expectedMs);
    const auto parsed = parseLineSettings(settings);
    QVERIFY(parsed);
    QCOMPARE(drainLimit(queued, *parsed).count(), expectedMs);
}

QTEST_GUILESS_MAIN(LineSettingsTest)
#include "tst_line_settings.moc"
