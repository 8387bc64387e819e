#include "control/port_list.h"

#include "control/printable_text.h"
#include "control/serial_errors.h"
#include "translations/catalogue.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace morvanel {

namespace {

DeviceNotFoundAddition deviceNotFoundAddition = nullptr;

// Orders names as people count: runs of digits by their value, so ttyS2 comes
// before ttyS10.
bool naturallyBefore(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs are compared as text, never converted, so a run of any length cannot
        // overflow.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Without leading zeros, the longer run is the larger number.
            QStringView runA = QStringView(a).sliced(i, endA - i);
            QStringView runB = QStringView(b).sliced(j, endB - j);
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.sliced(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.sliced(1);
            if (runA.size() != runB.size())
                return runA.size() < runB.size();
            // Runs of equal length without leading zeros sort as text just as they do by value.
            if (const int order = runA.compare(runB); order != 0)
                return order < 0;
            // Equal values may differ in length, as in 02 and 2, so each index moves to the end of
            // its own run.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name is used up here, and the one with less left comes first: ttyS before ttyS0. Names
    // that differ only in leading zeros count as equal, so neither is before the other.
    return a.size() - i < b.size() - j;
}

QString deviceNotFoundAdvice(const QString &failedPath, const QString &root)
{
    std::vector<SerialPortInfo> ports = listSerialPorts(root);
    // The device that just failed is no way out.
    std::erase_if(ports, [&](const SerialPortInfo &port) { return port.devicePath == failedPath; });
    if (ports.empty())
        return noPortAdvice();

    QStringList named;
    for (const SerialPortInfo &port : ports)
        named << QStringLiteral("%1 (%2)").arg(printableText(portNameForUser(port.devicePath)),
                                               printableText(port.product));
    return translate("PortList",
                     " Serial ports on this machine: %1. Start Morvanel with one of them, "
                     "for example: %2 %3")
        .arg(named.join(QLatin1String(", ")), programCommand(),
             printableText(portNameForUser(ports.front().devicePath)));
}

} // namespace

std::vector<SerialPortInfo> listSerialPorts(const QString &root)
{
    std::vector<SerialPortInfo> ports = systemSerialPorts(root);
    // The system side returns ports in any order, and the example in the advice takes the first,
    // so the sort also settles which port that is.
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo &a, const SerialPortInfo &b) {
        return naturallyBefore(a.devicePath, b.devicePath);
    });
    return ports;
}

QString portListText(const std::vector<SerialPortInfo> &ports)
{
    if (ports.empty())
        return translate("PortList", "No serial port was found on this machine.\n");
    QString text;
    for (const SerialPortInfo &port : ports)
        text += portListLine(port) + u'\n';
    return text;
}

QString portListLine(const SerialPortInfo &port)
{
    QString line = printableText(portNameForUser(port.devicePath)) + QLatin1String("  ")
        + printableText(port.description);
    if (!port.stableName.isEmpty())
        line += QLatin1String("  ") + printableText(port.stableName);
    return line;
}

void setDeviceNotFoundAddition(DeviceNotFoundAddition addition)
{
    deviceNotFoundAddition = addition;
}

QString openFailureAdvice(int number, const QString &devicePath, const QString &root)
{
    switch (number) {
    case error::DeviceNotFound: {
        // The advice ends with a command, so the addition goes on a line of its own.
        const QString addition = deviceNotFoundAddition ? deviceNotFoundAddition().trimmed() : QString();
        const QString advice = deviceNotFoundAdvice(devicePath, root);
        return addition.isEmpty() ? advice : advice + u'\n' + addition;
    }
    case error::PermissionDenied: {
        const QString advice = permissionAdvice(devicePath);
        return advice.isEmpty() ? advice : u' ' + advice;
    }
    default:
        return {};
    }
}

} // namespace morvanel
