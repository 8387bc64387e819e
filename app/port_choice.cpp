#include "app/port_choice.h"

#include <QRegularExpression>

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

} // namespace morvanel
