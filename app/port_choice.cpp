#include "app/port_choice.h"

#include "control/line_settings.h"
#include "control/serial_device.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace morvanel {

namespace {

QString escapedCharacter(QChar c)
{
    switch (c.unicode()) {
    case u'\\':
        return QStringLiteral("\\\\");
    case u'\t':
        return QStringLiteral("\\t");
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    default:
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e)
            return c;
        return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    }
}

// The device of port `number`: port 1's is `portOne`, the others the system's.
QString systemPortPath(int number, const QString &portOne)
{
    return number == kPortNumber ? portOne : systemSerialPortPath(number);
}

} // namespace

QString escapedPortTableField(const QString &field, qsizetype limit)
{
    QString escaped;
    escaped.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        QString piece = escapedCharacter(field[i]);
        const bool pair = field[i].isHighSurrogate() && i + 1 < field.size() && field[i + 1].isLowSurrogate();
        if (pair)
            piece += escapedCharacter(field[i + 1]);
        if (limit >= 0 && escaped.size() + piece.size() > limit)
            break;
        escaped += piece;
        if (pair)
            ++i;
    }
    return escaped;
}

QString portTableText(const std::vector<SerialPortInfo> &ports)
{
    QString text;
    for (const SerialPortInfo &port : ports) {
        text += escapedPortTableField(portNameForUser(port.devicePath)) + u'\t'
            + escapedPortTableField(port.description, kPortTableDescriptionLimit) + u'\n';
    }
    return text;
}

bool isUsbSerialPort(const SerialPortInfo &port)
{
    static const QRegularExpression usbIds(QStringLiteral("\\bUSB [0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}\\b"));
    static const QRegularExpression usbDriver(
        QStringLiteral("\\\\Device\\\\(?:USBSER|VCP|Silabser|ProlificSerial)[0-9]+\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return usbIds.match(port.description).hasMatch() || usbDriver.match(port.description).hasMatch();
}

QString suggestedPort(const std::vector<SerialPortInfo> &ports, const QString &previous,
                      const QString &portOne)
{
    const auto present = [&](const QString &devicePath) {
        return std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo &port) {
            return port.devicePath == devicePath;
        });
    };
    if (!previous.isEmpty() && present(devicePathForPortName(previous)))
        return portNameForUser(devicePathForPortName(previous));
    if (present(portOne))
        return portNameForUser(portOne);
    const auto usb = std::find_if(ports.begin(), ports.end(), isUsbSerialPort);
    return portNameForUser(usb != ports.end() ? usb->devicePath : portOne);
}

PortChoice initialChoice(const std::optional<StartOptions> &current,
                         const std::vector<SerialPortInfo> &ports, const QString &portOne)
{
    const StartOptions options = current.value_or(StartOptions{});
    PortChoice choice;
    QString previous;
    if (current) {
        previous = options.devicePath.isEmpty() ? systemPortPath(options.link.portNumber, portOne)
                                                : options.devicePath;
        const auto byName = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo &port) {
            return !port.stableName.isEmpty() && port.stableName == previous;
        });
        if (byName != ports.end())
            previous = byName->devicePath;
    }
    choice.devicePath = devicePathForPortName(
        suggestedPort(ports, previous.isEmpty() ? QString() : portNameForUser(previous), portOne));
    if (const std::optional<LineSettings> settings = parseLineSettings(options.link.settings))
        choice.speed = settings->baudRate;
    choice.lineEnd = options.link.lineEnd;
    choice.flowControl = options.link.flowControl;
    choice.dtrOn = options.link.dtrOn;
    choice.rtsOn = options.link.rtsOn;
    choice.reconnect = options.link.reconnect;
    return choice;
}

StartOptions withChoice(StartOptions kept, const SerialPortInfo &port, const PortChoice &choice,
                        const QString &portOne)
{
    const QString path = port.stableName.isEmpty() ? port.devicePath : port.stableName;
    kept.link.portNumber = kPortNumber;
    kept.devicePath = path == portOne ? QString() : path;
    QStringList settings = kept.link.settings.split(u',');
    settings[0] = QString::number(choice.speed);
    kept.link.settings = settings.join(u',');
    kept.link.lineEnd = choice.lineEnd;
    kept.link.flowControl = choice.flowControl;
    kept.link.dtrOn = choice.dtrOn;
    kept.link.rtsOn = choice.flowControl == FlowControl::RtsCts || choice.rtsOn;
    kept.link.reconnect = choice.reconnect;
    return kept;
}

} // namespace morvanel
