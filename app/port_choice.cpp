#include "app/port_choice.h"

#include <QRegularExpression>

#include <algorithm>

namespace morvanel {

QString escapedPortTableField(const QString &field)
{
    QString escaped;
    escaped.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QLatin1String("\\\\");
            break;
        case u'\t':
            escaped += QLatin1String("\\t");
            break;
        case u'\n':
            escaped += QLatin1String("\\n");
            break;
        case u'\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            if (c.unicode() >= 0x20 && c.unicode() <= 0x7e)
                escaped += c;
            else
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        }
    }
    return escaped;
}

QString portTableText(const std::vector<SerialPortInfo> &ports)
{
    QString text;
    for (const SerialPortInfo &port : ports) {
        text += escapedPortTableField(portNameForUser(port.devicePath)) + u'\t'
            + escapedPortTableField(port.description) + u'\n';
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

} // namespace morvanel
