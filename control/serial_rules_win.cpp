#include "control/serial_rules_win.h"

#include "control/serial_errors.h"
#include "translations/catalogue.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace morvanel {

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

// What a port gives once it has been unplugged or its far end has hung up
// (ERROR_BROKEN_PIPE and ERROR_NOT_READY are what wine gives on a pty hang-up).
bool isGoneError(DWORD errorCode)
{
    switch (errorCode) {
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

BYTE parityCode(Parity parity)
{
    switch (parity) {
    case Parity::None: return NOPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Odd: return ODDPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    }
    return NOPARITY;
}

BYTE stopCode(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::One: return ONESTOPBIT;
    case StopBits::OneAndHalf: return ONE5STOPBITS;
    case StopBits::Two: return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

// Whether `name`, a path's last component, is a reserved device name.
bool isReservedName(QString name)
{
    // The system reads a device name up to a dot or a colon: COM1.log, COM1:x.
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[.:]")));
    name = name.first(end < 0 ? name.size() : end).toUpper();
    while (name.endsWith(u' '))
        name.chop(1);
    static const QStringList kDevices{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (kDevices.contains(name))
        return true;
    if (!name.startsWith(QLatin1String("COM")) && !name.startsWith(QLatin1String("LPT")))
        return false;
    const QString number = name.sliced(3);
    if (number.size() == 1 && QStringView(u"\u00B9\u00B2\u00B3").contains(number[0]))
        return true;
    return !number.isEmpty()
        && std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Whether the UNC name `rest` (SERVER\SHARE\..., after its leading \\) is a
// device's: a pipe, a mailslot, or under GLOBALROOT.
bool isDeviceShare(QStringView rest)
{
    // Doubled backslashes count as one, as the system reads them.
    const auto components = rest.split(u'\\', Qt::SkipEmptyParts);
    const auto is = [](QStringView part, const char *name) {
        while (part.endsWith(u'.') || part.endsWith(u' '))
            part.chop(1);
        return part.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is(components.value(0), "GLOBALROOT"))
        return true;
    return components.size() > 1 && (is(components[1], "pipe") || is(components[1], "mailslot"));
}

} // namespace

bool isDeviceName(const QString &path)
{
    QString native = path;
    native.replace(u'/', u'\\');
    const QStringView name(native);
    if (name.startsWith(u"\\??\\"))
        return true;
    if (name.startsWith(u"\\\\")) {
        const QStringView rest = name.sliced(2);
        if (rest == u"." || rest == u"?" || rest.startsWith(u".\\"))
            return true;
        if (rest.startsWith(u"?\\")) {
            const QStringView inside = rest.sliced(2);
            const bool drive = inside.size() >= 3 && inside[0].isLetter() && inside[0].unicode() < 0x80
                && inside[1] == u':' && inside[2] == u'\\';
            if (inside.startsWith(u"UNC\\", Qt::CaseInsensitive)) {
                if (isDeviceShare(inside.sliced(4)))
                    return true;
            } else if (!drive) {
                return true;
            }
        } else if (isDeviceShare(rest)) {
            return true;
        }
    }
    QStringView last = name.sliced(name.lastIndexOf(u'\\') + 1);
    if (last.size() == name.size() && last.size() >= 2 && last[1] == u':')
        last = last.sliced(2); // a drive's current directory: C:NUL
    return isReservedName(last.toString());
}

int portFailureNumber(DWORD error, PortOperation operation, bool cancelledByProgram,
                      const std::function<DWORD()> &portStatusError)
{
    if (error == ERROR_SUCCESS)
        return 0;
    // Tested before the operation or a cancel is looked at, so a lost device gives 68 in either
    // case.
    if (isGoneError(error))
        return error::DeviceGone;
    if (error == ERROR_OPERATION_ABORTED) {
        // The program's own cancel is settled first, so the port is not queried for it. An empty
        // callback counts as no answer.
        if (cancelledByProgram)
            return 0;
        // Something else ended it: a port that no longer answers has gone.
        if (!portStatusError || portStatusError() != ERROR_SUCCESS)
            return error::DeviceGone;
        return operation == PortOperation::Write ? error::WriteFailed : 0;
    }
    // A status query shares the read's number: ERROR_IO_DEVICE gives 57 for Write but 8020 for
    // Read and Status.
    return operation == PortOperation::Write ? error::WriteFailed : error::ReadFailed;
}

DCB lineState(const DCB &found, const LineSettings &s, const LineControls &controls,
              DWORD inputQueue, char replacement)
{
    DCB d = found;
    d.DCBlength = sizeof d;
    d.BaudRate = DWORD(s.baudRate);
    d.ByteSize = BYTE(s.dataBits);
    d.Parity = parityCode(s.parity);
    d.StopBits = stopCode(s.stopBits);
    d.fBinary = TRUE;
    d.fParity = s.parity != Parity::None;
    d.fOutxCtsFlow = controls.flow == FlowControl::RtsCts;
    d.fOutxDsrFlow = FALSE;
    d.fDtrControl = controls.dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    d.fDsrSensitivity = FALSE;
    d.fTXContinueOnXoff = TRUE;
    d.fOutX = controls.flow == FlowControl::XonXoff;
    d.fInX = controls.flow == FlowControl::XonXoff;
    d.fErrorChar = s.parity != Parity::None;
    d.ErrorChar = replacement;
    d.fNull = FALSE;
    d.fRtsControl = controls.flow == FlowControl::RtsCts ? RTS_CONTROL_HANDSHAKE
                    : controls.rtsOn                    ? RTS_CONTROL_ENABLE
                                                        : RTS_CONTROL_DISABLE;
    d.fAbortOnError = FALSE;
    d.XonChar = kXon;
    d.XoffChar = kXoff;
    if (controls.flow != FlowControl::None && inputQueue > 0) {
        const DWORD quarter = std::min<DWORD>(inputQueue / 4, 0xFFFF);
        d.XonLim = WORD(quarter);
        d.XoffLim = WORD(quarter);
    }
    return d;
}

bool keepsLineState(const DCB &wanted, const DCB &applied)
{
    return applied.BaudRate == wanted.BaudRate && applied.ByteSize == wanted.ByteSize
           && applied.Parity == wanted.Parity && applied.StopBits == wanted.StopBits
           && bool(applied.fOutxCtsFlow) == bool(wanted.fOutxCtsFlow)
           && bool(applied.fOutX) == bool(wanted.fOutX) && bool(applied.fInX) == bool(wanted.fInX)
           && applied.XonChar == wanted.XonChar && applied.XoffChar == wanted.XoffChar;
}

SerialDevice::SendHold sendHoldOf(const COMSTAT &status)
{
    if (status.fCtsHold)
        return SerialDevice::SendHold::CtsOff;
    if (status.fXoffHold)
        return SerialDevice::SendHold::XoffReceived;
    return SerialDevice::SendHold::Unknown;
}

DCB restorableState(DCB saved, const LineControls &current)
{
    if (saved.XonChar == saved.XoffChar) {
        saved.XonChar = kXon;
        saved.XoffChar = kXoff;
    }
    if (!current.dtrOn)
        saved.fDtrControl = DTR_CONTROL_DISABLE;
    if (!current.rtsOn && current.flow != FlowControl::RtsCts)
        saved.fRtsControl = RTS_CONTROL_DISABLE;
    return saved;
}

QString notSerialDescription(const QString &name, DWORD fileType, DWORD error)
{
    QString kind;
    switch (fileType) {
    case FILE_TYPE_DISK:
        kind = translate("SerialDevice", ": it is a disk file");
        break;
    case FILE_TYPE_PIPE:
        kind = translate("SerialDevice", ": it is a pipe or a socket");
        break;
    case FILE_TYPE_CHAR:
        kind = translate("SerialDevice", ": it is a character device that is not a serial port");
        break;
    default:
        break;
    }
    return translate("SerialDevice",
                     "%1 is not a serial device%2 (%3).").arg(name, kind, systemMessage(error));
}

QString systemMessage(DWORD errorCode)
{
    wchar_t *buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, errorCode, 0, reinterpret_cast<LPWSTR>(&buffer),
                                          0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, int(length));
    if (buffer)
        ::LocalFree(buffer);
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        text = translate("SerialDevice", "system error %1").arg(errorCode);
    else
        text += translate("SerialDevice", " (system error %1)").arg(errorCode);
    return text;
}

LineLosses lineLosses(DWORD errors)
{
    LineLosses losses;
    losses.uncountedLoss = (errors & (CE_OVERRUN | CE_RXOVER)) != 0;
    losses.breaks = (errors & CE_BREAK) ? 1 : 0;
    return losses;
}

} // namespace morvanel
