// The Windows side of control/port_list.h: the ports Windows has, from the
// registry's list of serial devices (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which
// each serial driver fills in with its ports' COM names while they are present).

#include "control/port_list.h"

#include "translations/catalogue.h"

#include <QRegularExpression>

#include <windows.h>

namespace morvanel {

QString devicePathForPortName(const QString &name)
{
    // COM10 and above can only be opened in the device namespace, so every COM
    // name is given there; other names are paths already.
    static const QRegularExpression comName(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?(COM[0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(name);
    if (!match.hasMatch())
        return name;
    return QStringLiteral("\\\\.\\") + match.captured(1).toUpper();
}

QString programCommand()
{
    return QStringLiteral("Morvanel.exe");
}

QString portNameForUser(const QString &devicePath)
{
    const QString deviceNamespace = QStringLiteral("\\\\.\\");
    return devicePath.startsWith(deviceNamespace) ? devicePath.mid(deviceNamespace.size()) : devicePath;
}

QString examplePortName()
{
    return QStringLiteral("COM3");
}

QString portNameKind()
{
    return translate("PortList", "port name");
}

QString portArgumentHelp(int highest)
{
    return translate("PortList", "Port number 1 to %1 (port N is COMN; port 1, COM1, when none is "
                                 "given), or the name of a serial port, for example COM3 or "
                                 "\\\\.\\COM10.")
        .arg(highest);
}

QString noPortAdvice()
{
    return translate("PortList",
                     " No serial port was found on this machine. Connect the serial adapter "
                     "(Device Manager shows the COM port its driver gives it under \"Ports\"), "
                     "then start Morvanel with that port, for example: Morvanel.exe COM3");
}

QString permissionAdvice(const QString &)
{
    // Windows gives no one but the holder a serial port, which is 8005.
    return {};
}

std::vector<SerialPortInfo> systemSerialPorts(const QString &)
{
    std::vector<SerialPortInfo> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t device[256];
        DWORD deviceLength = DWORD(std::size(device));
        wchar_t comName[64];
        DWORD comBytes = sizeof comName - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = ::RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                            reinterpret_cast<BYTE *>(comName), &comBytes);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        comName[comBytes / sizeof(wchar_t)] = L'\0';
        const QString com = QString::fromWCharArray(comName).trimmed();
        if (com.isEmpty())
            continue;
        // The driver's device object, "\Device\Serial0" or "\Device\VCP0": its last
        // part says what kind of port it is.
        const QString deviceName = QString::fromWCharArray(device, int(deviceLength));
        SerialPortInfo port;
        port.devicePath = devicePathForPortName(com);
        port.product = deviceName.section(u'\\', -1);
        port.description = QStringLiteral("%1 (%2)").arg(com.toUpper(), deviceName);
        ports.push_back(port);
    }
    ::RegCloseKey(key);
    return ports;
}

} // namespace morvanel
