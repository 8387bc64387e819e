// The serial device's own output queue against a pseudo-terminal: what the
// system still holds can be counted and thrown away.

#include "control/serial_device.h"
#include "pty_fixture.h"

#include <QTest>

using namespace morvanel;
using morvanel::test::PseudoTerminal;

class SerialDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void discardOutputDropsWhatTheLineHasNotTaken();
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

QTEST_GUILESS_MAIN(SerialDeviceTest)
#include "tst_serial_device.moc"
