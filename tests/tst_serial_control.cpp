// The serial control against a pseudo-terminal: what reaches the line, what comes
// back, and how each failure is reported. The same cases run on every platform
// (under wine for Windows); what only the POSIX device has (lock files, kinds of
// device node, the advice built from sysfs) is in tst_serial_control_posix.cpp.

#include "control/receive_capture.h"
#include "control/serial_control.h"
#include "control_test_support.h"
#include "link/serial_link.h"
#include "pty_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

using namespace morvanel;
using namespace morvanel::test;

// Registers Variant with Qt's metatype system, which carries the value column of
// accessFailures_data to the QFETCH in accessFailures.
Q_DECLARE_METATYPE(morvanel::Variant)

namespace {

// The fields in which two attribute snapshots differ, named; empty when they match.
QStringList attributeDifferences(const QString &got, const QString &expected)
{
    QStringList differences;
    // Fields are paired by position after a split on spaces, so a field must not contain a space
    // itself. Runs of spaces count as one separator.
    const QStringList gotFields = got.split(u' ', Qt::SkipEmptyParts);
    const QStringList expectedFields = expected.split(u' ', Qt::SkipEmptyParts);
    // A differing count ends the comparison here: pairing by index would report fields that had
    // only shifted, and could read past the end of the shorter list.
    if (gotFields.size() != expectedFields.size())
        return {QStringLiteral("%1 fields instead of %2").arg(gotFields.size()).arg(expectedFields.size())};
    for (qsizetype i = 0; i < gotFields.size(); ++i)
        if (gotFields[i] != expectedFields[i])
            differences << QStringLiteral("%1 instead of %2").arg(gotFields[i], expectedFields[i]);
    return differences;
}

// The port's settings as a program that used it may have left them: on POSIX the
// whole termios; on Windows the port's DCB (speed, framing, flow control), which
// is all a Windows port has. Wine derives the rest of the pty's termios (cooked
// mode, echo, VMIN) from the DCB, so those are not the port's settings there.
QString portSettings(const PseudoTerminal &pty)
{
    if (kPosixDevice)
        return pty.attributesSnapshot();
    const LineAttributes a = pty.lineAttributes();
    // The name=value fields are separated by single spaces, the form attributeDifferences splits,
    // so a mismatch reads like "outputSpeed=9600 instead of outputSpeed=2400". The second literal
    // starts with a space to keep its first field apart from stickParity.
    return QStringLiteral("inputSpeed=%1 outputSpeed=%2 dataBits=%3 twoStopBits=%4 parity=%5 "
                          "oddParity=%6 stickParity=%7")
               .arg(a.inputSpeed)
               .arg(a.outputSpeed)
               .arg(a.dataBits)
               .arg(int(a.twoStopBits))
               .arg(int(a.parity))
               .arg(int(a.oddParity))
               .arg(int(a.stickParity))
        + QStringLiteral(" hardwareFlowControl=%1 softwareFlowControl=%2")
              .arg(int(a.hardwareFlowControl))
              .arg(int(a.softwareFlowControl));
}

// Whether a message names the port at `path` as the user knows it: COM1 on
// Windows, never the device namespace's \\.\COM1.
bool namesPort(const QString &description, const QString &path)
{
    return description.contains(portNameForUser(path)) && !description.contains(u"\\\\.\\");
}

// Keeps what the control captures, read by read; fails, raising `failure`, once
// more than `room` bytes would be kept.
struct RecordingCapture final : ReceiveCapture {
    void capture(const char *data, qsizetype size) override
    {
        ++reads;
        if (room >= 0 && bytes.size() + size > room)
            throw AutomationError(failure, QStringLiteral("The log file line.log cannot grow any more."));
        bytes.append(data, size);
    }

    QByteArray bytes;
    int reads = 0; // calls, failed ones too
    qsizetype room = -1; // no limit
    int failure = 61;
};

} // namespace

class SerialControlTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openPortGivesRawLine_data();
    void openPortGivesRawLine();
    void settingsChangeAppliesToOpenPort();
    void lineControlsBeforeAndWhileOpen();
    void bytesQueuedBeforeOpenAreDiscarded();

    void outputSendsUtf8Unchanged_data();
    void outputSendsUtf8Unchanged();
    void outputTwiceBackToBack();
    void outputOfOneMebibyteWhilePeerDrains();
    void outputStallFailsAfterLimit_data();
    void outputStallFailsAfterLimit();
    void hangUpDuringStalledOutputFailsAsGone_data();
    void hangUpDuringStalledOutputFailsAsGone();

    void longOutputReportsProgress_data();
    void longOutputReportsProgress();
    void cancelledOutputStopsTheFlow();
    void outputTakenAtOnceNeverReports_data();
    void outputTakenAtOnceNeverReports();

    void inputCollects_data();
    void inputCollects();
    void inputWithNothingWaitingIsEmpty();
    void binaryInputGivesTheBytesAsTheyCame();
    void outputOfBytesSendsThemAsTheyAre();
    void inputReturnsOnlyWhatCameAfterLastCollection();
    void inputReturnsOneMebibyteReceivedInEventLoop();
    void receiveBufferPausesAtLimitAndLosesNothing();
    void captureNeverPausesReadingAndCountsWhatItDropped();
    void captureGetsEveryByteAsItArrives();
    void failingCaptureStopsReading_data();
    void failingCaptureStopsReading();

    void accessFailures_data();
    void accessFailures();
    void openFailures_data();
    void openFailures();
    void destroyingTheControlReleasesThePort();
    void closingLeavesThePortAsFound_data();
    void closingLeavesThePortAsFound();
    void hangUpKeepsEarlierBytesThenFails();

private:
    // The order of these three matters: members are destroyed in reverse, so the link goes before
    // the control it was built on, and the control before the pseudo-terminal it has open. cleanup
    // resets them in the same sequence.
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<SerialControl> m_control;
    std::unique_ptr<SerialLink> m_link;

    // Opens the port the way the link does it, with the link's own settings. Before a second call
    // within one test, m_link and m_control have to be reset, as
    // destroyingTheControlReleasesThePort does; otherwise the old control would be destroyed while
    // the old link still stands on it.
    void openLink()
    {
        m_control = controlOn(m_pty->slavePath());
        m_link = std::make_unique<SerialLink>(*m_control);
        m_link->OpenPort();
    }
};

// Every row gets a pseudo-terminal of its own, so a hang-up, a lock or changed line settings in
// one row cannot reach the next. If the check fails here, QTest does not run the test body.
void SerialControlTest::init()
{
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY2(m_pty->isValid(), "no pseudo-terminal available");
}

void SerialControlTest::cleanup()
{
    // Runs after a failed test too, when some of these pointers may still be empty; resetting an
    // empty one does nothing. The check for failures comes last, so one recorded during the
    // teardown counts as well.
    m_link.reset();
    m_control.reset();
    m_pty.reset();
    // A failure raised from the event loop belongs to the test that expects it.
    QVERIFY(takeUnexpectedFailures().isEmpty());
}

void SerialControlTest::openPortGivesRawLine_data()
{
    QTest::addColumn<QString>("settings"); // empty: the link's own settings
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("twoStopBits");

    // A pseudo-terminal keeps only 8 data bits without parity; other framings are
    // refused, which openFailures covers.
    QTest::newRow("the link's 9600,n,8,1") << QString() << 9600 << false;
    QTest::newRow("115200,n,8,2") << "115200,n,8,2" << 115200 << true;
    QTest::newRow("upper-case 1200,N,8,1") << "1200,N,8,1" << 1200 << false;
    QTest::newRow("4000000,n,8,1") << "4000000,n,8,1" << 4000000 << false;
}

void SerialControlTest::openPortGivesRawLine()
{
    QFETCH(QString, settings);
    QFETCH(int, speed);
    QFETCH(bool, twoStopBits);

    // The first row lets the link choose the settings. The others drive the control directly and
    // put Settings before PortOpen, so it is the opening that has to apply them.
    if (settings.isEmpty()) {
        openLink();
    } else {
        m_control = controlOn(m_pty->slavePath());
        m_control->putProperty(dispid::Settings, Variant::fromBstr(settings));
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    }

    const LineAttributes line = m_pty->lineAttributes();
    QCOMPARE(line.inputSpeed, speed);
    QCOMPARE(line.outputSpeed, speed);
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.twoStopBits, twoStopBits);
    QCOMPARE(line.parity || line.oddParity || line.stickParity, false);
    QCOMPARE(line.receiverOn, true);
    QCOMPARE(line.hardwareFlowControl || line.softwareFlowControl, false);
    // With one of these on, the terminal layer could rewrite or hold back bytes, such as turning
    // CR into LF or keeping input until a line end, and the byte-for-byte comparisons in the other
    // tests would not hold.
    QCOMPARE(line.inputTranslated || line.lineDiscipline || line.outputProcessed, false);
    QCOMPARE(line.parityMarked, false);
    // The Windows device leaves CLOCAL and VMIN to the system (wine's choice here).
    if (test::kPosixDevice) {
        QCOMPARE(line.modemLinesIgnored, true);
        QCOMPARE(line.minimumRead, 1);
    }
    QCOMPARE(m_control->getProperty(dispid::PortOpen).boolStorage(), VARIANT_TRUE);
}

void SerialControlTest::settingsChangeAppliesToOpenPort()
{
    openLink();
    // The port is already open with the link's settings, so the new ones have to reach the device
    // at once, without a close and reopen.
    m_control->putProperty(dispid::Settings, Variant::fromBstr(QStringLiteral("57600,n,8,2")));

    const LineAttributes line = m_pty->lineAttributes();
    QCOMPARE(line.outputSpeed, 57600);
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.parity, false);
    QCOMPARE(line.twoStopBits, true);
    QCOMPARE(m_control->getProperty(dispid::Settings).bstr(), QStringLiteral("57600,n,8,2"));

    // Settings the device will not keep are refused and the port stays as it was.
    QCOMPARE(errorOf([&] { m_control->putProperty(dispid::Settings, Variant::fromBstr("9600,e,7,1")); }),
             8015);
    // The refused string asks for 9600, so a control that applied the speed before finding the
    // framing unacceptable would show 9600 here. The property must likewise still report the
    // settings in force.
    QCOMPARE(m_pty->lineAttributes().outputSpeed, 57600);
    QCOMPARE(m_control->getProperty(dispid::Settings).bstr(), QStringLiteral("57600,n,8,2"));
}

// FlowControl, DtrEnable and RtsEnable read back as put; put before the port
// opens they are applied as it opens, put while it is open at once, as Settings
// is. (A pseudo-terminal shows the flow control only: it has no modem lines.)
void SerialControlTest::lineControlsBeforeAndWhileOpen()
{
    m_control = controlOn(m_pty->slavePath());
    m_control->putProperty(dispid::FlowControl, Variant::fromI2(1));
    m_control->putProperty(dispid::DtrEnable, Variant::fromBool(false));
    m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    LineAttributes line = m_pty->lineAttributes();
    QCOMPARE(line.hardwareFlowControl, true);
    QCOMPARE(line.xonOutput || line.xonInput, false);
    QCOMPARE(m_control->getProperty(dispid::FlowControl).i2(), std::int16_t(1));
    QCOMPARE(m_control->getProperty(dispid::DtrEnable).boolStorage(), VARIANT_FALSE);

    m_control->putProperty(dispid::FlowControl, Variant::fromI2(2));
    m_control->putProperty(dispid::RtsEnable, Variant::fromBool(false));
    line = m_pty->lineAttributes();
    QCOMPARE(line.hardwareFlowControl, false);
    QCOMPARE(line.xonOutput && line.xonInput, true);
    QCOMPARE(m_control->getProperty(dispid::RtsEnable).boolStorage(), VARIANT_FALSE);

    // Settings the device refuses: the box names the flow control they came with.
    try {
        m_control->putProperty(dispid::Settings, Variant::fromBstr(QStringLiteral("9600,e,7,1")));
        QFAIL("settings a pseudo-terminal cannot keep were taken");
    } catch (const AutomationError &e) {
        QCOMPARE(e.number(), 8015);
        QVERIFY2(e.description().contains(
                     QLatin1String("refused the line settings 9600,e,7,1 with XON/XOFF flow control")),
                 qPrintable(e.description()));
    }
    // New settings keep the flow control; closing and opening again keeps all three.
    m_control->putProperty(dispid::Settings, Variant::fromBstr(QStringLiteral("19200,n,8,1")));
    QCOMPARE(m_pty->lineAttributes().xonInput, true);
    m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
    m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    QCOMPARE(m_pty->lineAttributes().xonOutput, true);
    QCOMPARE(m_control->getProperty(dispid::FlowControl).i2(), std::int16_t(2));
    QCOMPARE(m_control->getProperty(dispid::DtrEnable).boolStorage(), VARIANT_FALSE);
}

void SerialControlTest::bytesQueuedBeforeOpenAreDiscarded()
{
    // Sent while no control has the port open. If these bytes survived the opening, the text
    // received below would begin with "stale" and the comparison would fail.
    QVERIFY(m_pty->send("stale bytes from before"));
    openLink();
    QVERIFY(m_pty->send("fresh"));
    QCOMPARE(receiveAtLeast(*m_link, 5), QStringLiteral("fresh"));
}

void SerialControlTest::outputSendsUtf8Unchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii with line ends") << QStringLiteral("AT\r\n") << QByteArray("AT\r\n");
    QTest::newRow("two-byte") << QStringLiteral("é") << QByteArray("\xC3\xA9");
    QTest::newRow("three-byte") << QStringLiteral("Truyền") << QByteArray("Truy\xE1\xBB\x81n");
    QTest::newRow("four-byte") << QStringLiteral("\U0001F50C") << QByteArray("\xF0\x9F\x94\x8C");
    // The lengths are given explicitly because both constructions would otherwise stop at the NUL.
    // Four units go in (a, NUL, b, DEL) and four bytes must come out.
    QTest::newRow("NUL and DEL") << QString::fromUtf16(u"a\u0000b\u007F", 4) << QByteArray("a\0b\x7F", 4);
    QTest::newRow("empty") << QString() << QByteArray();
}

void SerialControlTest::outputSendsUtf8Unchanged()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    openLink();
    m_link->Transmit(text);
    // Asks for one byte more than expected, so that a surplus byte shows up as a mismatch: 5 for
    // the 4 bytes of "AT\r\n", and 1 for the empty row, which must yield none.
    QCOMPARE(m_pty->collect(bytes.size() + 1, 300), bytes);
}

void SerialControlTest::outputTwiceBackToBack()
{
    openLink();
    m_link->Transmit(QStringLiteral("ping\n"));
    m_link->Transmit(QStringLiteral("ping\n"));
    // Each ping with its line end is 5 bytes, so 11 is the 10 expected plus one to catch a
    // surplus.
    QCOMPARE(m_pty->collect(11, 300), QByteArray("ping\nping\n"));
}

void SerialControlTest::outputOfOneMebibyteWhilePeerDrains()
{
    openLink();
    const QByteArray bytes = patternBytes(1024 * 1024);
    QByteArray drained;
    // The reader needs a thread of its own: the text is larger than the line can hold, so Transmit
    // can finish only while the other side is being drained.
    std::jthread peer([&] { drained = m_pty->collect(bytes.size() + 1, 2000); });
    // The comparison below relies on the pattern being plain ASCII. A byte of 0x80 or more would
    // become one character here and leave as two bytes of UTF-8.
    m_link->Transmit(QString::fromLatin1(bytes));
    // The thread writes drained, so it must have ended before the test reads it.
    peer.join();
    QCOMPARE(drained.size(), bytes.size());
    QVERIFY(drained == bytes);
}

// An observer that lets the send go on must not change how it fails.
void SerialControlTest::outputStallFailsAfterLimit_data()
{
    QTest::addColumn<bool>("observed");
    QTest::newRow("no observer") << false;
    QTest::newRow("an observer that lets it go on") << true;
}

void SerialControlTest::outputStallFailsAfterLimit()
{
    QFETCH(bool, observed);

    // Nobody reads the other side, so the line fills up and then takes nothing.
    int reports = 0;
    if (observed)
        m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &) {
            ++reports;
            return true;
        });
    else
        m_control = controlOn(m_pty->slavePath());
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();
    try {
        // The size is far beyond what the line can buffer, so the send cannot complete without a
        // reader and has to run into the stall limit.
        m_link->Transmit(QString::fromLatin1(patternBytes(4 * 1024 * 1024)));
        QFAIL("a send that the device never took returned");
    } catch (const AutomationError &e) {
        QCOMPARE(e.number(), 8019);
        QVERIFY2(namesPort(e.description(), m_pty->slavePath()), qPrintable(e.description()));
    }
    // Without an observer the counter stays 0. With one it must have been called at least once,
    // which proves that the failure came from a send that really was being observed.
    QCOMPARE(reports > 0, observed);
}

void SerialControlTest::hangUpDuringStalledOutputFailsAsGone_data()
{
    // Uses the same two rows, since a hang-up too must be reported alike with and without an
    // observer.
    outputStallFailsAfterLimit_data();
}

void SerialControlTest::hangUpDuringStalledOutputFailsAsGone()
{
    QFETCH(bool, observed);

    if (observed)
        m_control = controlOn(m_pty->slavePath(), [](const SerialControl::SendProgress &) { return true; });
    else
        m_control = controlOn(m_pty->slavePath());
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();
    // The send fills the line and waits; then the device goes away under it.
    std::jthread peer([&] {
        // The pause has to be long enough for the line to fill and shorter than the stall limit;
        // past that limit the send would fail with 8019, as in outputStallFailsAfterLimit, instead
        // of 68.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        m_pty->hangUp();
    });
    // Transmit is still waiting on this thread when the other one hangs up. The jthread joins as
    // the function returns, before cleanup destroys the m_pty it uses.
    QCOMPARE(errorOf([&] { m_link->Transmit(QString::fromLatin1(patternBytes(4 * 1024 * 1024))); }), 68);
}

void SerialControlTest::longOutputReportsProgress_data()
{
    QTest::addColumn<QString>("settings");
    // Counts every bit on the wire: a start bit, 8 data bits and the stop bits, so 1 + 8 + 1 = 10
    // for the first row and 1 + 8 + 2 = 11 for the second.
    QTest::addColumn<int>("bitsPerCharacter");

    // A pseudo-terminal keeps only 8 data bits without parity.
    QTest::newRow("9600,n,8,1") << "9600,n,8,1" << 10;
    QTest::newRow("115200,n,8,2") << "115200,n,8,2" << 11;
}

void SerialControlTest::longOutputReportsProgress()
{
    QFETCH(QString, settings);
    QFETCH(int, bitsPerCharacter);
    // The speed is the first comma-separated field, so "115200,n,8,2" gives 115200.
    const int baud = settings.section(u',', 0, 0).toInt();

    QList<SerialControl::SendProgress> reports;
    m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &p) {
        reports.append(p);
        return true;
    });
    m_control->putProperty(dispid::Settings, Variant::fromBstr(settings));
    m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));

    // More than the line holds, read slowly enough to take several reports.
    const QByteArray bytes = patternBytes(96 * 1024);
    // Taken in pieces of 2048 bytes every 20 ms, the 98304 bytes need 48 pieces, or about one
    // second, during which the send has to wait again and again.
    const test::SlowReader peer(*m_pty, 2048, std::chrono::milliseconds(20));
    m_control->putProperty(dispid::Output, Variant::fromBstr(QString::fromLatin1(bytes)));

    QVERIFY2(reports.size() >= 3, QByteArray::number(reports.size()));
    qsizetype previous = 0;
    for (const auto &report : reports) {
        QCOMPARE(report.total, bytes.size());
        // The count never goes back, though two reports may carry the same value. It also stays
        // below the total: once everything has been handed over, no further report is due.
        QVERIFY(report.sent >= previous && report.sent < report.total);
        previous = report.sent;
        // What is left, and at most what the system can still hold, at the line's speed.
        const auto atLeast = (report.total - report.sent) * bitsPerCharacter * 1000 / baud;
        // For 9600,n,8,1 with 49152 of 98304 bytes sent, the lower bound is 49152 * 10 * 1000 /
        // 9600 = 51200 ms. The upper bound adds 65536 bytes for what the system may still hold:
        // 114688 * 10 * 1000 / 9600 gives 119466, and the 1 makes up for the rounding down of the
        // integer division.
        const auto atMost = (report.total - report.sent + 64 * 1024) * bitsPerCharacter * 1000 / baud + 1;
        QVERIFY2(report.timeLeft.count() >= atLeast && report.timeLeft.count() <= atMost,
                 qPrintable(QStringLiteral("%1 ms left with %2 of %3 bytes sent")
                                .arg(report.timeLeft.count())
                                .arg(report.sent)
                                .arg(report.total)));
    }
    // The loop accepts equal neighbours, so a count that never moved would pass it. This demands
    // real progress between the first report and the last.
    QVERIFY2(reports.last().sent > reports.first().sent, "the reports did not grow");

    const QByteArray drained = peer.settled();
    QCOMPARE(drained.size(), bytes.size());
    QVERIFY(drained == bytes);
}

void SerialControlTest::cancelledOutputStopsTheFlow()
{
    // The third report cancels.
    QList<SerialControl::SendProgress> reports;
    m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &p) {
        reports.append(p);
        // The list has already grown when its size is tested: the first two calls see 1 and 2 and
        // return true, the third sees 3 and returns false, which cancels the send.
        return reports.size() < 3;
    });
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();

    const QByteArray bytes = patternBytes(256 * 1024);
    const test::SlowReader peer(*m_pty, 1024, std::chrono::milliseconds(20));
    // Cancelling is not a failure: Transmit returns normally, and errorOf gives 0 when nothing was
    // raised.
    QCOMPARE(errorOf([&] { m_link->Transmit(QString::fromLatin1(bytes)); }), 0);
    QCOMPARE(reports.size(), 3);
    // The sent count says what was handed to the system, not what the device has read. The
    // difference between the two is what the cancelling has to throw away.
    const qsizetype handedOver = reports.last().sent;

    // What the line still held when the send was cancelled never reaches the
    // device; what did reach it came in order.
    const QByteArray seen = peer.settled();
    QVERIFY2(seen.size() < handedOver,
             qPrintable(QStringLiteral("the device saw %1 bytes of the %2 handed over")
                            .arg(seen.size())
                            .arg(handedOver)));
    // Whatever arrived must be an unbroken beginning of the text, without gaps or reordering.
    QVERIFY(seen == bytes.left(seen.size()));
    // The link remembers the whole text as its last one, even though only a part of it went out.
    QCOMPARE(m_link->LastText().size(), bytes.size());

    // The port goes on as after any send.
    m_link->Transmit(QStringLiteral("after"));
    // Skips what was seen before, so the rest must be exactly "after". A leftover of the cancelled
    // text coming through late would stand in front of it and fail the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(peer.received().mid(seen.size()), QByteArray("after"), 5000);
    // The short send fits the line at once and adds no report, so the count is still that of the
    // cancelled one.
    QCOMPARE(reports.size(), 3);
}

void SerialControlTest::outputTakenAtOnceNeverReports_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a few bytes") << QByteArray("AT\r\n");
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("2 KiB") << patternBytes(2048);
}

void SerialControlTest::outputTakenAtOnceNeverReports()
{
    QFETCH(QByteArray, bytes);

    int reports = 0;
    m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &) {
        ++reports;
        return true;
    });
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();
    m_link->Transmit(QString::fromLatin1(bytes));
    QCOMPARE(m_pty->collect(bytes.size() + 1, 300), bytes);
    // The observer is there for sends that have to wait. One that the line takes whole ends
    // without a call, not even a closing one.
    QCOMPARE(reports, 0);
}

void SerialControlTest::inputCollects_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals"); // one collection after each
    QTest::addColumn<QStringList>("collected");

    QTest::newRow("ascii")
        << QList<QByteArray>{"OK\r\n"} << QStringList{"OK\r\n"};
    QTest::newRow("multi-byte and four-byte")
        << QList<QByteArray>{"Nh\xE1\xBA\xADn \xF0\x9F\x94\x8C"}
        << QStringList{QStringLiteral("Nhận \U0001F50C")};
    QTest::newRow("character split across two collections")
        << QList<QByteArray>{"a\xF0\x9F", "\x94\x8C" "b"}
        << QStringList{"a", QStringLiteral("\U0001F50Cb")};
    const auto byteUnit = [](unsigned char value) { return QString(QChar(invalidByteUnit(value))); };
    QTest::newRow("an invalid byte stands for its value")
        << QList<QByteArray>{"x\x80y"} << QStringList{"x" + byteUnit(0x80) + "y"};
    QTest::newRow("cut-off character, then plain text")
        << QList<QByteArray>{"x\xC3", "yz"} << QStringList{"x", byteUnit(0xC3) + "yz"};
    QTest::newRow("cut-off character, then a whole one")
        << QList<QByteArray>{"x\xC3", "\xC3\xA9"} << QStringList{"x", byteUnit(0xC3) + QStringLiteral("\u00E9")};
    QTest::newRow("Latin-1 text, then CR LF")
        << QList<QByteArray>{"caf\xE9", "\r\nOK"} << QStringList{"caf", byteUnit(0xE9) + "\r\nOK"};
    QTest::newRow("a U+FFFD that arrived")
        << QList<QByteArray>{"\xEF\xBF\xBD"} << QStringList{QStringLiteral("\uFFFD")};
    QTest::newRow("three-byte character split after its first byte")
        << QList<QByteArray>{"\xE1", "\xBB\x81n"} << QStringList{"", QStringLiteral("\u1EC1n")};
    QTest::newRow("leading byte order mark kept")
        << QList<QByteArray>{"\xEF\xBB\xBFz"} << QStringList{QStringLiteral("\uFEFFz")};
    QTest::newRow("NUL kept")
        << QList<QByteArray>{QByteArray("a\0b", 3)} << QStringList{QString::fromUtf16(u"a\0b", 3)};
}

void SerialControlTest::inputCollects()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QStringList, collected);

    openLink();

    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        QVERIFY(m_pty->send(arrivals[i]));
        // Runs the event loop so that the control can take the bytes in. The collection below is
        // made only once, so the whole arrival must be there by then.
        QTest::qWait(100);
        QCOMPARE(m_control->getProperty(dispid::Input).bstr(), collected[i]);
    }
}

// In binary input mode Input gives every byte as it came, none decoded; the
// start of a character held back while collecting text comes first.
void SerialControlTest::binaryInputGivesTheBytesAsTheyCame()
{
    openLink();
    QVERIFY(m_pty->send("a\xE2\x82"));
    QTest::qWait(100);
    QCOMPARE(m_control->getProperty(dispid::Input).bstr(), QStringLiteral("a"));

    m_control->putProperty(dispid::InputMode, Variant::fromI2(SerialControl::kInputModeBinary));
    QCOMPARE(m_control->getProperty(dispid::InputMode).i2(), SerialControl::kInputModeBinary);
    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    QVERIFY(m_pty->send("\xAC" + all));
    QTest::qWait(100);
    const Variant input = m_control->getProperty(dispid::Input);
    QCOMPARE(input.type(), VT_UI1_ARRAY);
    QCOMPARE(input.bytes(), "\xE2\x82\xAC" + all);
    QCOMPARE(m_control->getProperty(dispid::Input).bytes(), QByteArray());

    // Back to text: what comes next is decoded again.
    m_control->putProperty(dispid::InputMode, Variant::fromI2(SerialControl::kInputModeText));
    QVERIFY(m_pty->send("\xC3\xA9"));
    QTest::qWait(100);
    QCOMPARE(m_control->getProperty(dispid::Input).bstr(), QStringLiteral("\u00E9"));
}

void SerialControlTest::outputOfBytesSendsThemAsTheyAre()
{
    openLink();
    const QByteArray bytes("\x01\x03\x00\x00\x00\x0A\xC5\xCD\xFF\x80", 10);
    m_control->putProperty(dispid::Output, Variant::fromBytes(bytes));
    QCOMPARE(m_pty->collect(bytes.size() + 1, 300), bytes);
}

void SerialControlTest::inputWithNothingWaitingIsEmpty()
{
    openLink();
    const Variant input = m_control->getProperty(dispid::Input);
    // With nothing waiting the property still gives a string, an empty one, rather than a variant
    // of another type.
    QCOMPARE(input.type(), VT_BSTR);
    QCOMPARE(input.bstr(), QString());
}

void SerialControlTest::inputReturnsOnlyWhatCameAfterLastCollection()
{
    openLink();
    QVERIFY(m_pty->send("first"));
    QCOMPARE(receiveAtLeast(*m_link, 5), QStringLiteral("first"));
    // The collection before took the bytes out of the buffer, so a second one straight after it
    // finds nothing.
    QCOMPARE(m_link->Receive(), QString());
    QVERIFY(m_pty->send("second"));
    QCOMPARE(receiveAtLeast(*m_link, 6), QStringLiteral("second"));
}

void SerialControlTest::inputReturnsOneMebibyteReceivedInEventLoop()
{
    openLink();
    const QByteArray bytes = patternBytes(1024 * 1024);
    // Set by the sending thread and polled by this one while its event loop runs, hence atomic.
    std::atomic<bool> sent = false;
    // The stop token matters when a check below fails: the test then returns early, and the
    // jthread's destructor requests a stop and joins. A send that ignored it could block there for
    // good.
    std::jthread peer([&](std::stop_token stop) { sent = m_pty->send(bytes, stop); });
    // The kernel holds only a few KiB; the rest must be moved out by the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
    peer.join();
    // The sender is done once the line has taken its last bytes; the control may still have to
    // read them from there.
    QTest::qWait(50);
    const QString text = m_link->Receive();
    QCOMPARE(text.size(), bytes.size());
    QVERIFY(text.toLatin1() == bytes);
}

void SerialControlTest::receiveBufferPausesAtLimitAndLosesNothing()
{
    openLink();
    const qsizetype total = SerialControl::kReceiveLimit + 2 * 1024 * 1024;
    const QByteArray bytes = patternBytes(total);
    std::atomic<bool> sent = false;
    std::atomic<qsizetype> written = 0;
    std::jthread peer([&](std::stop_token stop) { sent = m_pty->send(bytes, stop, &written); });

    // The control fills its buffer and stops reading, so the sender stalls once the
    // line's own buffer is full too.
    QDeadlineTimer deadline(30000);
    qsizetype lastWritten = -1;
    int quietSamples = 0;
    while (quietSamples < 10 && !deadline.hasExpired()) {
        QTest::qWait(100);
        const qsizetype now = written;
        quietSamples = now == lastWritten && now >= SerialControl::kReceiveLimit ? quietSamples + 1 : 0;
        lastWritten = now;
    }
    QVERIFY2(!sent, "the control read past its limit");
    QVERIFY2(quietSamples >= 10, QByteArray::number(qint64(written)));
    QByteArray received = m_link->Receive().toLatin1();
    QVERIFY2(received.size() >= SerialControl::kReceiveLimit, QByteArray::number(received.size()));

    QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
    peer.join();
    QTest::qWait(50);
    received += m_link->Receive().toLatin1();
    QCOMPARE(received.size(), total);
    QVERIFY(received == bytes);
    QVERIFY(m_control->getProperty(dispid::InputEvents).bstr().isEmpty());
}

void SerialControlTest::captureNeverPausesReadingAndCountsWhatItDropped()
{
    openLink();
    RecordingCapture capture;
    m_control->setReceiveCapture(&capture);
    // Two-byte characters between "x" and "z": the newest kReceiveLimit bytes begin
    // with the second byte of one, which the drop cut from its first.
    const QByteArray character = QStringLiteral("\u00E9").toUtf8();
    const qsizetype total = SerialControl::kReceiveLimit + 3 * 1024 * 1024;
    const QByteArray bytes = "x" + character.repeated((total - 2) / 2) + "z";
    const qsizetype dropped = bytes.size() - SerialControl::kReceiveLimit;
    QVERIFY(dropped % 2 == 0);

    std::atomic<bool> sent = false;
    std::jthread peer([&](std::stop_token stop) { sent = m_pty->send(bytes, stop); });
    // Nobody collects, and the sender is never held back.
    QTRY_VERIFY_WITH_TIMEOUT(sent, 30000);
    peer.join();
    QTRY_COMPARE_WITH_TIMEOUT(capture.bytes.size(), bytes.size(), 5000);
    QVERIFY(capture.bytes == bytes);

    const QString text = m_link->Receive();
    QCOMPARE(m_control->getProperty(dispid::InputEvents).bstr(),
             QStringLiteral("0 only-in-capture %1\n").arg(dropped));
    QCOMPARE(text.size(), 1 + (SerialControl::kReceiveLimit - 2) / 2 + 1);
    QCOMPARE(text.front(), QChar(0xDC00 | 0xA9));
    QVERIFY(text.sliced(1) == QString(QChar(0xE9)).repeated(text.size() - 2) + u'z');

    // The count starts again from the collection.
    QVERIFY(m_pty->send("tail"));
    QCOMPARE(receiveAtLeast(*m_link, 4), QStringLiteral("tail"));
    QVERIFY(m_control->getProperty(dispid::InputEvents).bstr().isEmpty());
}

void SerialControlTest::captureGetsEveryByteAsItArrives()
{
    openLink();
    RecordingCapture capture;
    m_control->setReceiveCapture(&capture);
    const QByteArray bytes = patternBytes(1024 * 1024);
    std::atomic<bool> sent = false;
    std::jthread peer([&](std::stop_token stop) { sent = m_pty->send(bytes, stop); });

    // Nobody collects: the event loop's reads alone capture all of it.
    QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
    peer.join();
    QTRY_COMPARE_WITH_TIMEOUT(capture.bytes.size(), bytes.size(), 5000);
    QVERIFY(capture.bytes == bytes);

    // What Input gives is what was captured, and is not captured again.
    QVERIFY(m_link->Receive().toLatin1() == bytes);
    QVERIFY(m_pty->send("tail"));
    QCOMPARE(receiveAtLeast(*m_link, 4), QStringLiteral("tail"));
    QVERIFY(capture.bytes == bytes + "tail");
}

void SerialControlTest::failingCaptureStopsReading_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("disk full") << 61;
    QTest::newRow("no longer allowed") << 75;
    QTest::newRow("another failure") << 57;
}

void SerialControlTest::failingCaptureStopsReading()
{
    QFETCH(int, number);

    openLink();
    RecordingCapture capture;
    capture.room = 5;
    capture.failure = number;
    m_control->setReceiveCapture(&capture);

    QVERIFY(m_pty->send("kept"));
    QTRY_COMPARE_WITH_TIMEOUT(capture.bytes, QByteArray("kept"), 5000);
    QVERIFY(m_pty->send("lost"));
    QTRY_COMPARE_WITH_TIMEOUT(recordingApp().failures.size(), 1, 5000);
    QCOMPARE(std::exchange(recordingApp().failures, {}).front().number(), number);

    // Nothing more is read, so nothing can fail again while the failure is shown;
    // what was captured is all that counts as received.
    const int reads = capture.reads;
    QVERIFY(m_pty->send("more"));
    QTest::qWait(200);
    QCOMPARE(capture.reads, reads);
    QCOMPARE(recordingApp().failures.size(), 0);
    QCOMPARE(m_link->Receive(), QStringLiteral("kept"));
    QCOMPARE(capture.reads, reads);
}

void SerialControlTest::accessFailures_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("isPut");
    QTest::addColumn<DispatchId>("id");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<int>("number");

    const auto text = [](const char *s) { return Variant::fromBstr(QString::fromUtf8(s)); };
    QTest::newRow("Output while closed") << false << true << dispid::Output << text("x") << 8018;
    QTest::newRow("Input while closed") << false << false << dispid::Input << Variant() << 8018;
    QTest::newRow("get of Output") << true << false << dispid::Output << Variant() << 394;
    QTest::newRow("put of Input") << true << true << dispid::Input << text("x") << 383;
    QTest::newRow("CommPort while open") << true << true << dispid::CommPort << Variant::fromI2(2) << 8000;
    QTest::newRow("CommPort 0") << false << true << dispid::CommPort << Variant::fromI2(0) << 380;
    QTest::newRow("CommPort 17") << false << true << dispid::CommPort << Variant::fromI2(17) << 380;
    QTest::newRow("CommPort as text") << false << true << dispid::CommPort << text("1") << 380;
    QTest::newRow("PortOpen as number") << false << true << dispid::PortOpen << Variant::fromI2(1) << 380;
    QTest::newRow("PortOpen when open") << true << true << dispid::PortOpen << Variant::fromBool(true) << 8005;
    QTest::newRow("Output as number") << true << true << dispid::Output << Variant::fromI2(65) << 380;
    QTest::newRow("Settings empty") << false << true << dispid::Settings << text("") << 380;
    QTest::newRow("Settings malformed") << false << true << dispid::Settings << text("9600,n,8") << 380;
    QTest::newRow("Settings malformed while open") << true << true << dispid::Settings << text("fast") << 380;
    QTest::newRow("InputMode 2") << false << true << dispid::InputMode << Variant::fromI2(2) << 380;
    QTest::newRow("InputMode -1 while open") << true << true << dispid::InputMode << Variant::fromI2(-1) << 380;
    QTest::newRow("InputMode as text") << false << true << dispid::InputMode << text("1") << 380;
    QTest::newRow("FlowControl 3") << false << true << dispid::FlowControl << Variant::fromI2(3) << 380;
    QTest::newRow("FlowControl -1 while open") << true << true << dispid::FlowControl << Variant::fromI2(-1) << 380;
    QTest::newRow("FlowControl as text") << false << true << dispid::FlowControl << text("1") << 380;
    QTest::newRow("DtrEnable as number") << false << true << dispid::DtrEnable << Variant::fromI2(0) << 380;
    QTest::newRow("RtsEnable as text while open") << true << true << dispid::RtsEnable << text("off") << 380;
    QTest::newRow("Output of bytes while closed")
        << false << true << dispid::Output << Variant::fromBytes("x") << 8018;
    QTest::newRow("unknown property") << true << false << DispatchId(99) << Variant() << 438;
}

void SerialControlTest::accessFailures()
{
    QFETCH(bool, open);
    QFETCH(bool, isPut);
    QFETCH(DispatchId, id);
    QFETCH(Variant, value);
    QFETCH(int, number);

    m_control = controlOn(m_pty->slavePath());
    if (open)
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));

    QCOMPARE(errorOf([&] {
                 if (isPut)
                     m_control->putProperty(id, value);
                 else
                     (void)m_control->getProperty(id);
             }),
             number);

    // A refused access changes nothing.
    QCOMPARE(m_control->getProperty(dispid::PortOpen).boolValue(), open);
    QCOMPARE(m_control->getProperty(dispid::CommPort).i2(), std::int16_t(1));
    QCOMPARE(m_control->getProperty(dispid::Settings).bstr(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(m_control->getProperty(dispid::FlowControl).i2(), std::int16_t(0));
    QCOMPARE(m_control->getProperty(dispid::DtrEnable).boolStorage(), VARIANT_TRUE);
    QCOMPARE(m_control->getProperty(dispid::RtsEnable).boolStorage(), VARIANT_TRUE);
    QVERIFY(m_pty->collect(1, 50).isEmpty());
}

void SerialControlTest::openFailures_data()
{
    // Either the name of a situation that openFailures sets up or, when it contains a comma, a
    // settings string to open the port with.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("mentions"); // besides the path

    QTest::newRow("absent device") << "absent" << 8002 << "does not exist";
    if (!kPosixDevice)
        QTest::newRow("a COM port that does not exist") << "absent port" << 8002 << "does not exist";
    QTest::newRow("a second control on the same device") << "second control" << 8005 << "in use";
    QTest::newRow("another program holds a flock")
        << "flock" << 8005 << "Another serial program has it open";
    QTest::newRow("another program holds exclusive mode") << "exclusive" << 8005 << "exclusive mode";
    // Each device names the kind of file it found: Windows by its file type, which
    // only words the message (GetCommState decides).
    QTest::newRow("a character device that is not a tty")
        << "not a tty" << 8015
        << (kPosixDevice ? "is not a serial device: it is a character device that is not a terminal"
                         : "is not a serial device: it is a character device that is not a serial port");
    QTest::newRow("a regular file")
        << "regular file" << 8015
        << (kPosixDevice ? "is not a serial device: it is a regular file"
                         : "is not a serial device: it is a disk file");
    QTest::newRow("1.5 stop bits with 8 data bits") << "9600,n,8,1.5" << 8015 << "line settings 9600,n,8,1.5";
    QTest::newRow("parity the device does not keep") << "9600,e,7,1" << 8015 << "line settings 9600,e,7,1";
}

void SerialControlTest::openFailures()
{
    QFETCH(QString, situation);
    QFETCH(int, number);
    QFETCH(QString, mentions);

    if (!kPosixDevice && (situation == u"flock" || situation == u"exclusive"))
        QSKIP("Windows has no advisory locks or exclusive mode on a port: its share mode keeps "
              "other openers out, which the second control's row shows");
    if (underWine() && situation == u"second control")
        QSKIP("wine does not refuse a second opener of a serial port that is open with share "
              "mode 0, which Windows does (ERROR_ACCESS_DENIED)");

    QTemporaryDir scratch;
    QString path = m_pty->slavePath();
    // Stays alive to the end of the test, so the port is still held during the failed open and the
    // checks after it.
    std::unique_ptr<SerialControl> first;

    if (situation == u"absent") {
        // The scratch directory is new and empty, so no file of this name can exist in it.
        path = QDir::toNativeSeparators(scratch.filePath(QStringLiteral("ttyS0")));
    } else if (situation == u"absent port") {
        path = systemSerialPortPath(255);
    } else if (situation == u"second control") {
        first = controlOn(path);
        first->putProperty(dispid::PortOpen, Variant::fromBool(true));
    } else if (situation == u"flock") {
        QVERIFY(m_pty->holdAdvisoryLock());
    } else if (situation == u"exclusive") {
        QVERIFY(m_pty->setExclusiveMode());
    } else if (situation == u"not a tty") {
        path = PseudoTerminal::notATerminalPath();
    } else if (situation == u"regular file") {
        path = QDir::toNativeSeparators(scratch.filePath(QStringLiteral("plain")));
        // Opening for writing creates the file, and the end of this block closes it again, so the
        // control meets a plain file that nobody holds open.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    auto control = controlOn(path);
    SerialLink link(*control);
    // These rows open through the control directly, because link.OpenPort would open with the
    // link's own settings instead of those under test.
    const bool ownSettings = situation.contains(u',');
    if (ownSettings)
        control->putProperty(dispid::Settings, Variant::fromBstr(situation));

    // Stays 0 when nothing is raised, so an open that wrongly succeeds fails at the comparison
    // after the try block.
    int raised = 0;
    try {
        if (ownSettings)
            control->putProperty(dispid::PortOpen, Variant::fromBool(true));
        else
            link.OpenPort();
    } catch (const AutomationError &e) {
        raised = e.number();
        QVERIFY2(namesPort(e.description(), path), qPrintable(e.description()));
        QVERIFY2(e.description().contains(mentions), qPrintable(e.description()));
    }
    QCOMPARE(raised, number);
    QCOMPARE(control->getProperty(dispid::PortOpen).boolStorage(), VARIANT_FALSE);
    // After a refused open the control counts as closed: a send gives 8018, as it does on a port
    // that was never opened.
    QCOMPARE(errorOf([&] { link.Transmit(QStringLiteral("x")); }), 8018);

    // A refused open leaves the holder's exclusive mode as it was.
    if (const auto exclusive = m_pty->exclusiveMode())
        QCOMPARE(*exclusive, situation == u"second control" || situation == u"exclusive");
}

void SerialControlTest::destroyingTheControlReleasesThePort()
{
    openLink();
    m_link.reset();
    m_control.reset();

    QVERIFY(m_pty->portIsFree());

    // Opening again with a new control and link must raise nothing, which tests the release
    // through the control's own eyes as well as the fixture's.
    QCOMPARE(errorOf([&] { openLink(); }), 0);
}

void SerialControlTest::closingLeavesThePortAsFound_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("PortOpen set to false") << "close";
    QTest::newRow("settings changed while open, then closed") << "settings";
    QTest::newRow("control destroyed") << "destroy";
    QTest::newRow("line full and nobody reading, then closed") << "stalled";
    QTest::newRow("process ends through exit() with the port open") << "exit";
}

void SerialControlTest::closingLeavesThePortAsFound()
{
    QFETCH(QString, ending);

    // A port another program left in cooked mode at another speed and framing.
    QVERIFY(m_pty->setCookedAttributes());
    // Taken before anything opens the port; every ending is compared with this snapshot. The two
    // checks below make sure it differs from the link's 9600,n,8,1, since otherwise a port that
    // was never restored could pass.
    const QString found = portSettings(*m_pty);
    QCOMPARE(m_pty->lineAttributes().outputSpeed, 2400);
    QCOMPARE(m_pty->lineAttributes().twoStopBits, true);

    // Here the port is opened by a helper program beside the test's own executable. The restoring
    // has to happen inside that process as it exits; this one only waits for it and then compares.
    if (ending == u"exit") {
        QProcess child;
        child.start(QCoreApplication::applicationDirPath() + QLatin1String("/port_left_open"),
                    {m_pty->slavePath()});
        QVERIFY(child.waitForFinished(10000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0,
                 "the child could not open the port: " + child.readAllStandardError());
    } else {
        openLink();
        QCOMPARE(m_pty->lineAttributes().outputSpeed, 9600);
        // Guards the comparison at the end: if opening had changed nothing, finding the old
        // settings afterwards would prove nothing.
        QVERIFY2(!attributeDifferences(portSettings(*m_pty), found).isEmpty(),
                 "opening the port did not change its settings");
        if (ending == u"settings")
            m_control->putProperty(dispid::Settings, Variant::fromBstr(QStringLiteral("57600,n,8,2")));
        // The close below then has to put the settings back although the waiting output can never
        // drain.
        if (ending == u"stalled") {
            // What the control sent sits unread; the rest of the line is filled from
            // the fixture's own end of it.
            m_link->Transmit(QString::fromLatin1(patternBytes(1024)));
            QVERIFY(m_pty->fillFromSlave());
        }
        if (ending == u"destroy") {
            // The link goes first, as it was built on the control that is destroyed next.
            m_link.reset();
            m_control.reset();
        } else {
            m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
        }
    }

    // Common to all endings: the settings must be those found, whether the port was closed by
    // property, by destructor or by the end of its process.
    const QStringList differences = attributeDifferences(portSettings(*m_pty), found);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u", ")));
    if (const auto exclusive = m_pty->exclusiveMode())
        QCOMPARE(*exclusive, false);
}

void SerialControlTest::hangUpKeepsEarlierBytesThenFails()
{
    openLink();
    // The line breaks off in the middle of a character: its bytes are kept by value.
    QVERIFY(m_pty->send("last words \xF0\x9F"));
    QTest::qWait(100);
    m_pty->hangUp();
    QTest::qWait(100); // the control notices the hang-up from the event loop

    // Nothing is left to do: the process must sit idle, not spin on the dead descriptor.
    const double before = processCpuSeconds();
    QTest::qWait(1000);
    const double spent = processCpuSeconds() - before;
    QVERIFY2(spent < 0.2, qPrintable(QStringLiteral("%1 s of CPU in one idle second").arg(spent)));

    QCOMPARE(errorOf([&] { m_link->Transmit(QStringLiteral("x")); }), 68);
    QCOMPARE(m_link->Receive(),
             QStringLiteral("last words ") + QChar(invalidByteUnit(0xF0)) + QChar(invalidByteUnit(0x9F)));
    int number = 0;
    try {
        (void)m_link->Receive();
    } catch (const AutomationError &e) {
        number = e.number();
        QVERIFY2(namesPort(e.description(), m_pty->slavePath()), qPrintable(e.description()));
    }
    QCOMPARE(number, 68);
}

int main(int argc, char **argv)
{
    // Has to exist before the tests run: they wait in the event loop, and one asks for the
    // application's directory to find its helper program.
    RecordingApplication app(argc, argv);
    SerialControlTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serial_control.moc"
