// The Windows device's decisions where wine cannot show the case: what each
// Win32 error on an open port means (a pulled CH34x adapter, the program's own
// cancellation, an abort from elsewhere), the XON and XOFF characters the STM32
// virtual COM port reports as equal, the error flags that become marks (wine
// reports none), how a port that is not one is named, and the names that reach a
// device by their spelling.

#include "control/serial_errors.h"
#include "link/automation.h"
// After link/automation.h, whose VARIANT_TRUE the Windows headers would take for theirs.
#include "control/serial_rules_win.h"
#include "window/line_marks.h"

#include <QTest>

using namespace morvanel;

Q_DECLARE_METATYPE(morvanel::PortOperation)
Q_DECLARE_METATYPE(morvanel::LineControls)
Q_DECLARE_METATYPE(morvanel::SerialDevice::SendHold)

class SerialRulesTest : public QObject {
    Q_OBJECT

private slots:
    void failureNumbers_data();
    void failureNumbers();
    void lineStateHasDistinctXonXoff_data();
    void lineStateHasDistinctXonXoff();
    void lineControlsInTheState_data();
    void lineControlsInTheState();
    void flowLimitsFollowTheInputQueue_data();
    void flowLimitsFollowTheInputQueue();
    void readBackComparesWhatDriversKeep_data();
    void readBackComparesWhatDriversKeep();
    void sendHoldFromStatus_data();
    void sendHoldFromStatus();
    void restorableStateFixesOnlyEqualXonXoff_data();
    void restorableStateFixesOnlyEqualXonXoff();
    void errorFlagsGiveMarks_data();
    void errorFlagsGiveMarks();
    void restorableStateRaisesNoLineKeptLow_data();
    void restorableStateRaisesNoLineKeptLow();
    void notSerialDescriptionNamesTheKind_data();
    void notSerialDescriptionNamesTheKind();
    void deviceNamesBySpelling_data();
    void deviceNamesBySpelling();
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

    const DCB d = lineState(found, LineSettings{19200, Parity::Even, 7, StopBits::Two}, LineControls{},
                            4096, '?');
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

void SerialRulesTest::lineControlsInTheState_data()
{
    QTest::addColumn<LineControls>("controls");
    QTest::addColumn<bool>("ctsFlow");  // fOutxCtsFlow
    QTest::addColumn<bool>("xonXoff");  // fOutX and fInX, both
    QTest::addColumn<int>("dtrControl");
    QTest::addColumn<int>("rtsControl");

    QTest::newRow("the defaults: no flow control, both lines raised")
        << LineControls{} << false << false << int(DTR_CONTROL_ENABLE) << int(RTS_CONTROL_ENABLE);
    QTest::newRow("RTS/CTS: the driver drives RTS")
        << LineControls{FlowControl::RtsCts} << true << false << int(DTR_CONTROL_ENABLE)
        << int(RTS_CONTROL_HANDSHAKE);
    QTest::newRow("RTS/CTS with RTS off asked: still the driver's")
        << LineControls{FlowControl::RtsCts, false, false} << true << false
        << int(DTR_CONTROL_DISABLE) << int(RTS_CONTROL_HANDSHAKE);
    QTest::newRow("XON/XOFF") << LineControls{FlowControl::XonXoff} << false << true
                              << int(DTR_CONTROL_ENABLE) << int(RTS_CONTROL_ENABLE);
    QTest::newRow("DTR low") << LineControls{FlowControl::None, false, true} << false << false
                             << int(DTR_CONTROL_DISABLE) << int(RTS_CONTROL_ENABLE);
    QTest::newRow("RTS low with XON/XOFF") << LineControls{FlowControl::XonXoff, true, false} << false
                                           << true << int(DTR_CONTROL_ENABLE)
                                           << int(RTS_CONTROL_DISABLE);
}

// Each flow control and line choice, from a port left with everything on.
void SerialRulesTest::lineControlsInTheState()
{
    QFETCH(LineControls, controls);
    QFETCH(bool, ctsFlow);
    QFETCH(bool, xonXoff);
    QFETCH(int, dtrControl);
    QFETCH(int, rtsControl);

    DCB found{};
    found.DCBlength = sizeof found;
    found.fOutX = found.fInX = found.fOutxCtsFlow = found.fOutxDsrFlow = found.fDsrSensitivity = TRUE;
    found.fRtsControl = RTS_CONTROL_TOGGLE;
    found.fDtrControl = DTR_CONTROL_HANDSHAKE;
    const DCB d = lineState(found, LineSettings{}, controls, 4096, '?');
    QCOMPARE(bool(d.fOutxCtsFlow), ctsFlow);
    QCOMPARE(bool(d.fOutX), xonXoff);
    QCOMPARE(bool(d.fInX), xonXoff);
    QCOMPARE(int(d.fOutxDsrFlow) + int(d.fDsrSensitivity), 0);
    QCOMPARE(int(d.fTXContinueOnXoff), 1);
    QCOMPARE(int(d.fDtrControl), dtrControl);
    QCOMPARE(int(d.fRtsControl), rtsControl);
    QCOMPARE(int(d.XonChar), 0x11);
    QCOMPARE(int(d.XoffChar), 0x13);
}

void SerialRulesTest::flowLimitsFollowTheInputQueue_data()
{
    QTest::addColumn<int>("flow");
    QTest::addColumn<int>("inputQueue"); // dwCurrentRxQueue
    QTest::addColumn<int>("limit");      // XonLim and XoffLim both

    const int driver = 2048; // what the driver had
    QTest::newRow("no flow control keeps the driver's") << int(FlowControl::None) << 4096 << driver;
    QTest::newRow("XON/XOFF, 4 KiB queue") << int(FlowControl::XonXoff) << 4096 << 1024;
    QTest::newRow("RTS/CTS, 64 KiB queue") << int(FlowControl::RtsCts) << 65536 << 16384;
    QTest::newRow("XON/XOFF, queue not known keeps the driver's") << int(FlowControl::XonXoff) << 0
                                                                   << driver;
    QTest::newRow("a queue beyond a WORD's quarter") << int(FlowControl::XonXoff) << (1 << 20) << 65535;
    QTest::newRow("a tiny queue") << int(FlowControl::RtsCts) << 6 << 1;
}

void SerialRulesTest::flowLimitsFollowTheInputQueue()
{
    QFETCH(int, flow);
    QFETCH(int, inputQueue);
    QFETCH(int, limit);

    DCB found{};
    found.DCBlength = sizeof found;
    found.XonLim = 2048;
    found.XoffLim = 2048;
    const DCB d = lineState(found, LineSettings{}, LineControls{FlowControl(flow)}, DWORD(inputQueue), '?');
    QCOMPARE(int(d.XonLim), limit);
    QCOMPARE(int(d.XoffLim), limit);
}

void SerialRulesTest::readBackComparesWhatDriversKeep_data()
{
    QTest::addColumn<QString>("change"); // what the driver gave back otherwise
    QTest::addColumn<bool>("kept");

    QTest::newRow("all as set") << "" << true;
    QTest::newRow("wine: RTS handshake read back as enabled") << "rts" << true;
    QTest::newRow("wine: the limits read back as 10") << "limits" << true;
    QTest::newRow("DTR read back otherwise") << "dtr" << true;
    QTest::newRow("CTS flow dropped") << "cts" << false;
    QTest::newRow("XON/XOFF for output dropped") << "outx" << false;
    QTest::newRow("XON/XOFF for input dropped") << "inx" << false;
    QTest::newRow("another XON character") << "xon" << false;
    QTest::newRow("another XOFF character") << "xoff" << false;
    QTest::newRow("another speed") << "speed" << false;
    QTest::newRow("other stop bits") << "stop" << false;
}

void SerialRulesTest::readBackComparesWhatDriversKeep()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);

    for (const FlowControl flow : {FlowControl::RtsCts, FlowControl::XonXoff}) {
        const DCB wanted = lineState(DCB{}, LineSettings{}, LineControls{flow}, 4096, '?');
        DCB applied = wanted;
        if (change == u"rts")
            applied.fRtsControl = RTS_CONTROL_ENABLE;
        else if (change == u"limits")
            applied.XonLim = applied.XoffLim = 10;
        else if (change == u"dtr")
            applied.fDtrControl = DTR_CONTROL_DISABLE;
        else if (change == u"cts")
            applied.fOutxCtsFlow = !wanted.fOutxCtsFlow;
        else if (change == u"outx")
            applied.fOutX = !wanted.fOutX;
        else if (change == u"inx")
            applied.fInX = !wanted.fInX;
        else if (change == u"xon")
            applied.XonChar = 0x12;
        else if (change == u"xoff")
            applied.XoffChar = 0x14;
        else if (change == u"speed")
            applied.BaudRate = 19200;
        else if (change == u"stop")
            applied.StopBits = TWOSTOPBITS;
        QCOMPARE(keepsLineState(wanted, applied), kept);
    }
}

void SerialRulesTest::sendHoldFromStatus_data()
{
    QTest::addColumn<QString>("holds"); // the COMSTAT hold flags set
    QTest::addColumn<SerialDevice::SendHold>("hold");

    QTest::newRow("none") << "" << SerialDevice::SendHold::Unknown;
    QTest::newRow("CTS") << "cts" << SerialDevice::SendHold::CtsOff;
    QTest::newRow("XOFF received") << "xoff" << SerialDevice::SendHold::XoffReceived;
    QTest::newRow("CTS and XOFF: CTS first") << "cts xoff" << SerialDevice::SendHold::CtsOff;
    QTest::newRow("only DSR, which is never asked for") << "dsr" << SerialDevice::SendHold::Unknown;
    QTest::newRow("only XOFF sent, which holds nothing back here")
        << "xoffsent" << SerialDevice::SendHold::Unknown;
}

void SerialRulesTest::sendHoldFromStatus()
{
    QFETCH(QString, holds);
    QFETCH(SerialDevice::SendHold, hold);

    const QStringList flags = holds.split(u' ', Qt::SkipEmptyParts);
    COMSTAT status{};
    status.fCtsHold = flags.contains(QLatin1String("cts"));
    status.fXoffHold = flags.contains(QLatin1String("xoff"));
    status.fDsrHold = flags.contains(QLatin1String("dsr"));
    status.fXoffSent = flags.contains(QLatin1String("xoffsent"));
    status.cbOutQue = 512;
    QCOMPARE(sendHoldOf(status), hold);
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

    const DCB restored = restorableState(saved, LineControls{});
    QCOMPARE(int(restored.XonChar), xon);
    QCOMPARE(int(restored.XoffChar), xoff);
    // Everything else is the port's own.
    DCB rest = restored;
    rest.XonChar = saved.XonChar;
    rest.XoffChar = saved.XoffChar;
    QVERIFY(std::memcmp(&rest, &saved, sizeof saved) == 0);
}

void SerialRulesTest::restorableStateRaisesNoLineKeptLow_data()
{
    QTest::addColumn<LineControls>("current"); // what the port runs with as it closes
    QTest::addColumn<int>("dtrControl");
    QTest::addColumn<int>("rtsControl");

    // The port's own state, as another program left it, raises both lines.
    const int dtrOwn = DTR_CONTROL_ENABLE, rtsOwn = RTS_CONTROL_HANDSHAKE;
    QTest::newRow("both raised: the port's own state") << LineControls{} << dtrOwn << rtsOwn;
    QTest::newRow("DTR kept low stays low") << LineControls{FlowControl::None, false, true}
                                            << int(DTR_CONTROL_DISABLE) << rtsOwn;
    QTest::newRow("both kept low stay low, XON/XOFF") << LineControls{FlowControl::XonXoff, false, false}
                                                      << int(DTR_CONTROL_DISABLE) << int(RTS_CONTROL_DISABLE);
    QTest::newRow("RTS/CTS: RTS was the driver's, the port's own comes back")
        << LineControls{FlowControl::RtsCts, true, false} << dtrOwn << rtsOwn;
}

// The port's own state is put back as the program ends (and when a first state
// is refused), but a line that was asked to stay low is not raised by it.
void SerialRulesTest::restorableStateRaisesNoLineKeptLow()
{
    QFETCH(LineControls, current);
    QFETCH(int, dtrControl);
    QFETCH(int, rtsControl);

    DCB saved{};
    saved.DCBlength = sizeof saved;
    saved.BaudRate = 115200;
    saved.XonChar = 0x11;
    saved.XoffChar = 0x13;
    saved.fDtrControl = DTR_CONTROL_ENABLE;
    saved.fRtsControl = RTS_CONTROL_HANDSHAKE;
    saved.fOutxCtsFlow = TRUE;

    const DCB restored = restorableState(saved, current);
    QCOMPARE(int(restored.fDtrControl), dtrControl);
    QCOMPARE(int(restored.fRtsControl), rtsControl);
    DCB rest = restored;
    rest.fDtrControl = saved.fDtrControl;
    rest.fRtsControl = saved.fRtsControl;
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

void SerialRulesTest::deviceNamesBySpelling_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");

    const auto row = [](const char *why, const QString &name, bool device) {
        QTest::addRow("%s: %s", why, qPrintable(name)) << name << device;
    };
    // The device namespaces, in every spelling of their slashes.
    for (const char *name : {R"(\\?\pipe\tool)", R"(//?/pipe/tool)", R"(\??\pipe\tool)", R"(/??/pipe/tool)",
                             R"(\\.\pipe\tool)", R"(//./COM1)", R"(\/.\COM10)", R"(/\?/pipe\tool)",
                             R"(\\?\Volume{0b1a2c3d-0000-0000-0000-100000000000}\x.log)",
                             R"(\\.)", R"(\\?)"})
        row("a device namespace", QString::fromLatin1(name), true);
    for (const char *name : {R"(\\?\GLOBALROOT\Device\Serial0)", R"(//./globalroot/device/namedpipe/tool)",
                             R"(\\?\UNC\GLOBALROOT\x)"})
        row("under GLOBALROOT", QString::fromLatin1(name), true);
    for (const char *name : {R"(\\server\pipe\tool)", R"(//localhost/PIPE/tool)", R"(\\server\mailslot\box)",
                             R"(\\?\UNC\server\pipe\tool)", R"(\\server\pipe.\tool)",
                             R"(\\server\\pipe\tool)", R"(\\\.\pipe\tool)"})
        row("a pipe or mailslot share", QString::fromLatin1(name), true);
    for (const QString &name : {QStringLiteral("COM\u00B9"), QStringLiteral("lpt\u00B2.txt"),
                                QStringLiteral("C:\\logs\\COM\u00B3.log"), QStringLiteral("NUL"),
                                QStringLiteral("c:/logs/con.txt"), QStringLiteral("C:AUX"),
                                QStringLiteral("COM1 :"), QStringLiteral("CONOUT$"),
                                QStringLiteral("COM1:x"), QStringLiteral(R"(C:\logs\nul :stream.log)"),
                                QStringLiteral(R"(C:\logs\com1.log)")})
        row("a reserved device name", name, true);
    // Long and UNC paths to files, and names that only look like the above.
    for (const QString &name : {QStringLiteral(R"(\\?\C:\logs\line.log)"), QStringLiteral(R"(//?/d:/line.log)"),
                                QStringLiteral(R"(\\?\UNC\server\share\line.log)"),
                                QStringLiteral(R"(\\server\share\line.log)"), QStringLiteral(R"(\\server\pipes\line.log)"),
                                QStringLiteral(R"(C:\pipe\line.log)"), QStringLiteral(R"(C:\GLOBALROOT\line.log)"),
                                QStringLiteral("COM\u2074"), QStringLiteral("COM"), QStringLiteral("COMA.log"),
                                QStringLiteral("line.log")})
        row("a file", name, false);
}

void SerialRulesTest::deviceNamesBySpelling()
{
    QFETCH(QString, name);
    QFETCH(bool, device);

    QCOMPARE(isDeviceName(name), device);
}

QTEST_GUILESS_MAIN(SerialRulesTest)
#include "tst_serial_rules_win.moc"
