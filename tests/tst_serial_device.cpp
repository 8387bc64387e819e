// The serial device against a pseudo-terminal: what the system still holds can
// be counted and thrown away, and each flow control reaches the line's termios
// (under wine through the DCB, as wine maps it onto the Linux side's port).

#include "control/serial_device.h"
#include "pty_fixture.h"

#include <QTest>

using namespace morvanel;
using morvanel::test::LineAttributes;
using morvanel::test::PseudoTerminal;

Q_DECLARE_METATYPE(morvanel::LineControls)

class SerialDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void discardOutputDropsWhatTheLineHasNotTaken();
    void flowControlReachesTheLine_data();
    void flowControlReachesTheLine();
};

void SerialDeviceTest::discardOutputDropsWhatTheLineHasNotTaken()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    SerialDevice device('?');
    device.open(pty.slavePath(), LineSettings{});

    // Nobody reads the line, so the system soon takes no more.
    const QByteArray chunk(4096, 'x');
    qsizetype handed = 0;
    bool filled = false;
    for (int i = 0; i < 4096 && !filled; ++i) {
        const qsizetype taken = device.writeSome(chunk.constData(), chunk.size());
        handed += taken;
        filled = taken == 0;
    }
    QVERIFY2(filled, "the line never filled up");

    // A pseudo-terminal reports no output queue (TIOCOUTQ and wine's cbOutQue are
    // 0 on one), so only what reaches the far end shows what was dropped.
    device.discardOutput();
    QCOMPARE(device.queuedOutput(), 0);
    QCOMPARE(device.writeSome("after", 5), 5);

    // What the far end already had stays; the rest never comes.
    const QByteArray seen = pty.collect(handed + 5, 500);
    QVERIFY2(seen.endsWith("after"), seen.right(16).constData());
    QVERIFY2(seen.size() < handed, QByteArray::number(seen.size()) + " of " + QByteArray::number(handed));
}

void SerialDeviceTest::flowControlReachesTheLine_data()
{
    QTest::addColumn<LineControls>("controls");
    // The port was left with XON/XOFF, IXANY, its own start and stop characters
    // and the rest of a terminal's settings on.
    QTest::addColumn<bool>("cookedBefore");
    QTest::addColumn<bool>("crtscts");
    QTest::addColumn<bool>("ixon");
    QTest::addColumn<bool>("ixoff");

    QTest::newRow("none, from a cooked port: XON/XOFF cleared")
        << LineControls{} << true << false << false << false;
    QTest::newRow("rtscts") << LineControls{FlowControl::RtsCts} << false << true << false << false;
    QTest::newRow("xonxoff") << LineControls{FlowControl::XonXoff} << false << false << true << true;
    QTest::newRow("xonxoff from a cooked port: IXANY off, the usual characters")
        << LineControls{FlowControl::XonXoff} << true << false << true << true;
    // A pseudo-terminal has no modem lines: lowering them is no failure.
    QTest::newRow("rtscts with DTR low") << LineControls{FlowControl::RtsCts, false, true} << false
                                         << true << false << false;
    QTest::newRow("none with both lines low") << LineControls{FlowControl::None, false, false}
                                              << false << false << false << false;
}

// Each flow control as the line holds it once the port is open, and again once
// another has been applied and this one applied back.
void SerialDeviceTest::flowControlReachesTheLine()
{
    QFETCH(LineControls, controls);
    QFETCH(bool, cookedBefore);
    QFETCH(bool, crtscts);
    QFETCH(bool, ixon);
    QFETCH(bool, ixoff);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    if (cookedBefore) {
        QVERIFY(pty.setCookedAttributes());
        QVERIFY(pty.lineAttributes().anyRestarts);
    }
    SerialDevice device('?');
    device.open(pty.slavePath(), LineSettings{}, controls);
    const LineControls other{controls.flow == FlowControl::XonXoff ? FlowControl::RtsCts
                                                                   : FlowControl::XonXoff};
    for (const bool appliedBack : {false, true}) {
        if (appliedBack) {
            device.apply(LineSettings{}, other);
            QCOMPARE(pty.lineAttributes().hardwareFlowControl, other.flow == FlowControl::RtsCts);
            device.apply(LineSettings{}, controls);
        }
        const LineAttributes line = pty.lineAttributes();
        QCOMPARE(line.hardwareFlowControl, crtscts);
        QCOMPARE(line.xonOutput, ixon);
        QCOMPARE(line.xonInput, ixoff);
        // A DCB has no IXANY: wine leaves the Linux side's as it found it.
        if (!test::underWine())
            QCOMPARE(line.anyRestarts, false);
        if (ixon) {
            QCOMPARE(line.startCharacter, 0x11);
            QCOMPARE(line.stopCharacter, 0x13);
        }
        QCOMPARE(line.dataBits, 8);
        QCOMPARE(line.outputSpeed, 9600);
    }
    // Settings applied alone keep the flow control.
    device.apply(LineSettings{19200});
    QCOMPARE(pty.lineAttributes().hardwareFlowControl, crtscts);
    QCOMPARE(pty.lineAttributes().xonInput, ixoff);
}

QTEST_GUILESS_MAIN(SerialDeviceTest)
#include "tst_serial_device.moc"
