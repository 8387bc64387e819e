// The Windows device's decisions where wine cannot show the case: what each
// Win32 error on an open port means (a pulled CH34x adapter, the program's own
// cancellation, an abort from elsewhere), the XON and XOFF characters the STM32
// virtual COM port reports as equal, the error flags that become marks (wine
// reports none), and how a port that is not one is named.

#include "control/serial_errors.h"
#include "link/automation.h"
// After link/automation.h, whose VARIANT_TRUE the Windows headers would take for theirs.
#include "control/serial_rules_win.h"
#include "window/line_marks.h"

#include <QTest>

using namespace morvanel;

Q_DECLARE_METATYPE(morvanel::PortOperation)

class SerialRulesTest : public QObject {
    Q_OBJECT

private slots:
    void failureNumbers_data();
    void failureNumbers();
    void lineStateHasDistinctXonXoff_data();
    void lineStateHasDistinctXonXoff();
    void restorableStateFixesOnlyEqualXonXoff_data();
    void restorableStateFixesOnlyEqualXonXoff();
    void errorFlagsGiveMarks_data();
    void errorFlagsGiveMarks();
    void notSerialDescriptionNamesTheKind_data();
    void notSerialDescriptionNamesTheKind();
};

namespace {

constexpr int kNotAsked = -1;

} // namespace

void SerialRulesTest::failureNumbers_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<PortOperation>("operation");
    QTest::addColumn<bool>("cancelledByProgram");
    QTest::addColumn<int>("statusError"); // what ClearCommError gives if asked
    QTest::addColumn<bool>("asksPort");
    QTest::addColumn<int>("number");

    const auto read = PortOperation::Read;
    const auto write = PortOperation::Write;
    const auto status = PortOperation::Status;
    const int gone = error::DeviceGone;
    const int ok = ERROR_SUCCESS;

    QTest::newRow("CH34x unplugged: read, access denied")
        << int(ERROR_ACCESS_DENIED) << read << false << kNotAsked << false << gone;
    QTest::newRow("CH34x unplugged: write, access denied")
        << int(ERROR_ACCESS_DENIED) << write << false << kNotAsked << false << gone;
    QTest::newRow("CH34x unplugged: status, access denied")
        << int(ERROR_ACCESS_DENIED) << status << false << kNotAsked << false << gone;
    QTest::newRow("unplugged: read, general failure")
        << int(ERROR_GEN_FAILURE) << read << false << kNotAsked << false << gone;
    QTest::newRow("unplugged: write, general failure")
        << int(ERROR_GEN_FAILURE) << write << false << kNotAsked << false << gone;
    QTest::newRow("unplugged: device not connected")
        << int(ERROR_DEVICE_NOT_CONNECTED) << status << false << kNotAsked << false << gone;
    QTest::newRow("unplugged: device removed")
        << int(ERROR_DEVICE_REMOVED) << read << false << kNotAsked << false << gone;
    QTest::newRow("wine, pty hung up: broken pipe")
        << int(ERROR_BROKEN_PIPE) << write << false << kNotAsked << false << gone;
    QTest::newRow("wine, pty hung up: not ready")
        << int(ERROR_NOT_READY) << status << false << kNotAsked << false << gone;
    QTest::newRow("own CancelIoEx of a read")
        << int(ERROR_OPERATION_ABORTED) << read << true << kNotAsked << false << 0;
    QTest::newRow("own PurgeComm of a write")
        << int(ERROR_OPERATION_ABORTED) << write << true << kNotAsked << false << 0;
    QTest::newRow("read aborted elsewhere, port answers: read again")
        << int(ERROR_OPERATION_ABORTED) << read << false << ok << true << 0;
    QTest::newRow("read aborted elsewhere, port silent")
        << int(ERROR_OPERATION_ABORTED) << read << false << int(ERROR_GEN_FAILURE) << true << gone;
    QTest::newRow("read aborted elsewhere, status fails otherwise")
        << int(ERROR_OPERATION_ABORTED) << read << false << int(ERROR_INVALID_PARAMETER) << true
        << gone;
    QTest::newRow("write aborted elsewhere, port answers: its bytes are lost")
        << int(ERROR_OPERATION_ABORTED) << write << false << ok << true << int(error::WriteFailed);
    QTest::newRow("write aborted elsewhere, port silent")
        << int(ERROR_OPERATION_ABORTED) << write << false << int(ERROR_ACCESS_DENIED) << true << gone;
    QTest::newRow("another read failure")
        << int(ERROR_INVALID_PARAMETER) << read << false << kNotAsked << false << int(error::ReadFailed);
    QTest::newRow("another status failure")
        << int(ERROR_INVALID_PARAMETER) << status << false << kNotAsked << false << int(error::ReadFailed);
    QTest::newRow("another write failure")
        << int(ERROR_INVALID_PARAMETER) << write << false << kNotAsked << false << int(error::WriteFailed);
    QTest::newRow("no error") << ok << read << false << kNotAsked << false << 0;
}

void SerialRulesTest::failureNumbers()
{
    QFETCH(int, error);
    QFETCH(PortOperation, operation);
    QFETCH(bool, cancelledByProgram);
    QFETCH(int, statusError);
    QFETCH(bool, asksPort);
    QFETCH(int, number);

    bool asked = false;
    const int got = portFailureNumber(DWORD(error), operation, cancelledByProgram, [&] {
        asked = true;
        return DWORD(statusError);
    });
    QCOMPARE(got, number);
    QCOMPARE(asked, asksPort);
}

void SerialRulesTest::lineStateHasDistinctXonXoff_data()
{
    QTest::addColumn<int>("foundXon");
    QTest::addColumn<int>("foundXoff");
    QTest::addColumn<bool>("foundFlowControl");

    QTest::newRow("STM32 virtual COM port: both 0") << 0 << 0 << false;
    QTest::newRow("both XON") << 0x11 << 0x11 << false;
    QTest::newRow("the usual pair") << 0x11 << 0x13 << false;
    QTest::newRow("swapped, with XON/XOFF and RTS/CTS flow control on") << 0x13 << 0x11 << true;
}

void SerialRulesTest::lineStateHasDistinctXonXoff()
{
    QFETCH(int, foundXon);
    QFETCH(int, foundXoff);
    QFETCH(bool, foundFlowControl);

    DCB found{};
    found.DCBlength = sizeof found;
    found.BaudRate = 115200;
    found.XonChar = char(foundXon);
    found.XoffChar = char(foundXoff);
    found.fOutX = found.fInX = found.fOutxCtsFlow = foundFlowControl;
    found.fRtsControl = foundFlowControl ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    found.fDtrControl = DTR_CONTROL_DISABLE;

    const DCB d = lineState(found, LineSettings{19200, Parity::Even, 7, StopBits::Two}, '?');
    QCOMPARE(int(d.XonChar), 0x11);
    QCOMPARE(int(d.XoffChar), 0x13);
    QCOMPARE(d.BaudRate, DWORD(19200));
    QCOMPARE(int(d.ByteSize), 7);
    QCOMPARE(int(d.Parity), EVENPARITY);
    QCOMPARE(int(d.StopBits), TWOSTOPBITS);
    QCOMPARE(int(d.fParity), 1);
    QCOMPARE(int(d.fErrorChar), 1);
    QCOMPARE(d.ErrorChar, '?');
    QCOMPARE(int(d.fOutX) + int(d.fInX) + int(d.fOutxCtsFlow) + int(d.fOutxDsrFlow), 0);
    QCOMPARE(int(d.fDtrControl), DTR_CONTROL_ENABLE);
    QCOMPARE(int(d.fRtsControl), RTS_CONTROL_ENABLE);
    QCOMPARE(int(d.fBinary), 1);
}

void SerialRulesTest::restorableStateFixesOnlyEqualXonXoff_data()
{
    QTest::addColumn<int>("savedXon");
    QTest::addColumn<int>("savedXoff");
    QTest::addColumn<int>("xon");
    QTest::addColumn<int>("xoff");

    QTest::newRow("STM32 virtual COM port: both 0") << 0 << 0 << 0x11 << 0x13;
    QTest::newRow("both XOFF") << 0x13 << 0x13 << 0x11 << 0x13;
    QTest::newRow("the usual pair stays") << 0x11 << 0x13 << 0x11 << 0x13;
    QTest::newRow("a pair of the port's own stays") << 0x05 << 0x06 << 0x05 << 0x06;
}

void SerialRulesTest::restorableStateFixesOnlyEqualXonXoff()
{
    QFETCH(int, savedXon);
    QFETCH(int, savedXoff);
    QFETCH(int, xon);
    QFETCH(int, xoff);

    DCB saved{};
    saved.DCBlength = sizeof saved;
    saved.BaudRate = 4800;
    saved.ByteSize = 7;
    saved.fOutX = TRUE;
    saved.XonChar = char(savedXon);
    saved.XoffChar = char(savedXoff);

    const DCB restored = restorableState(saved);
    QCOMPARE(int(restored.XonChar), xon);
    QCOMPARE(int(restored.XoffChar), xoff);
    // Everything else is the port's own.
    DCB rest = restored;
    rest.XonChar = saved.XonChar;
    rest.XoffChar = saved.XoffChar;
    QVERIFY(std::memcmp(&rest, &saved, sizeof saved) == 0);
}

void SerialRulesTest::notSerialDescriptionNamesTheKind_data()
{
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QString>("says");

    QTest::newRow("a disk file") << int(FILE_TYPE_DISK) << "COM7 is not a serial device: it is a disk file (";
    QTest::newRow("a pipe") << int(FILE_TYPE_PIPE) << "COM7 is not a serial device: it is a pipe or a socket (";
    QTest::newRow("another character device")
        << int(FILE_TYPE_CHAR) << "COM7 is not a serial device: it is a character device that is not a serial port (";
    QTest::newRow("unknown") << int(FILE_TYPE_UNKNOWN) << "COM7 is not a serial device (";
}

void SerialRulesTest::notSerialDescriptionNamesTheKind()
{
    QFETCH(int, fileType);
    QFETCH(QString, says);

    const QString description =
        notSerialDescription(QStringLiteral("COM7"), DWORD(fileType), ERROR_INVALID_FUNCTION);
    QVERIFY2(description.startsWith(says), qPrintable(description));
    QVERIFY2(description.endsWith(QStringLiteral("(system error 1)).")), qPrintable(description));
}

void SerialRulesTest::errorFlagsGiveMarks_data()
{
    QTest::addColumn<DWORD>("errors"); // what ClearCommError gave since the last read
    QTest::addColumn<QString>("marks");

    QTest::newRow("none") << DWORD(0) << QString();
    QTest::newRow("the UART overran") << DWORD(CE_OVERRUN) << QStringLiteral("⟨bytes lost⟩");
    QTest::newRow("the input queue overflowed") << DWORD(CE_RXOVER) << QStringLiteral("⟨bytes lost⟩");
    QTest::newRow("both: one mark") << DWORD(CE_OVERRUN | CE_RXOVER) << QStringLiteral("⟨bytes lost⟩");
    QTest::newRow("a break") << DWORD(CE_BREAK) << QStringLiteral("⟨break⟩");
    QTest::newRow("a break after the loss")
        << DWORD(CE_BREAK | CE_RXOVER) << QStringLiteral("⟨bytes lost⟩⟨break⟩");
    QTest::newRow("framing and parity tell nothing")
        << DWORD(CE_FRAME | CE_RXPARITY) << QString();
    QTest::newRow("with them, the loss still shows")
        << DWORD(CE_FRAME | CE_OVERRUN | CE_TXFULL) << QStringLiteral("⟨bytes lost⟩");
}

void SerialRulesTest::errorFlagsGiveMarks()
{
    QFETCH(DWORD, errors);
    QFETCH(QString, marks);

    InputEvents events;
    addLosses(events, 0, lineLosses(errors));
    QCOMPARE(markedText(QString(), events, false, QString()), marks);
}

QTEST_GUILESS_MAIN(SerialRulesTest)
#include "tst_serial_rules_win.moc"
