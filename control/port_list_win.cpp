// The Windows side of control/port_list.h: the ports Windows has, from SetupAPI's
// present COM port interfaces (friendly names and USB ids) joined with the
// registry's list of serial devices (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which
// every serial driver fills in with its ports' COM names while they are present).

#include "control/port_list_win.h"

#include "translations/catalogue.h"

#include <QRegularExpression>

#include <map>

#include <windows.h>
// After windows.h, which they build on.
#include <initguid.h>
#include <setupapi.h>
#include <winioctl.h>

namespace morvanel {

namespace {

const QString kDeviceNamespace = QStringLiteral("\\\\.\\");

bool isBareName(QStringView name)
{
    return !name.isEmpty() && !name.contains(u'\\') && !name.contains(u'/') && !name.contains(u':');
}

QString comKey(const QString &comName)
{
    return comName.trimmed().toUpper();
}

// A registry value of `key` as text; empty when it is missing or not text.
QString stringValue(HKEY key, const wchar_t *name)
{
    wchar_t value[256];
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &bytes)
            != ERROR_SUCCESS
        || type != REG_SZ)
        return {};
    value[bytes / sizeof(wchar_t)] = L'\0';
    return QString::fromWCharArray(value);
}

// A device's registry property: REG_SZ as one text, REG_MULTI_SZ as its texts.
QStringList deviceProperty(HDEVINFO devices, SP_DEVINFO_DATA &device, DWORD property)
{
    wchar_t value[1024] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                             reinterpret_cast<BYTE *>(value),
                                             sizeof value - 2 * sizeof(wchar_t), nullptr))
        return {};
    if (type == REG_SZ)
        return {QString::fromWCharArray(value)};
    QStringList texts;
    if (type == REG_MULTI_SZ) {
        for (const wchar_t *at = value; *at; at += wcslen(at) + 1)
            texts << QString::fromWCharArray(at);
    }
    return texts;
}

std::vector<ComPortEntry> interfacePorts()
{
    std::vector<ComPortEntry> ports;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                                    DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (devices == INVALID_HANDLE_VALUE)
        return ports;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiEnumDeviceInfo(devices, index, &device))
            break;
        ComPortEntry port;
        const HKEY key =
            ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            port.comName = stringValue(key, L"PortName");
            ::RegCloseKey(key);
        }
        port.friendlyName = deviceProperty(devices, device, SPDRP_FRIENDLYNAME).value(0);
        port.hardwareIds = deviceProperty(devices, device, SPDRP_HARDWAREID);
        ports.push_back(port);
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return ports;
}

std::vector<ComPortEntry> registryPorts()
{
    std::vector<ComPortEntry> ports;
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
        ComPortEntry port;
        port.comName = QString::fromWCharArray(comName);
        port.deviceObject = QString::fromWCharArray(device, int(deviceLength));
        ports.push_back(port);
    }
    ::RegCloseKey(key);
    return ports;
}

} // namespace

QString watchedDevicePath(const QString &devicePath, const QString &)
{
    return devicePath;
}

QString devicePathForPortName(const QString &name)
{
    // COM10 and above, and the names virtual port drivers give (CNCA0), can only
    // be opened in the device namespace, so every bare name is given there; a
    // name with a separator is a path already. "COM10:" is how some programs
    // write a port.
    QStringView bare = name;
    if (bare.endsWith(u':'))
        bare.chop(1);
    if (isBareName(bare)) {
        static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QString port = bare.toString();
        return kDeviceNamespace + (comName.match(port).hasMatch() ? port.toUpper() : port);
    }
    if (name.startsWith(kDeviceNamespace) && isBareName(QStringView(name).sliced(kDeviceNamespace.size())))
        return devicePathForPortName(name.sliced(kDeviceNamespace.size()));
    return name;
}

QString usbIdsFrom(const QStringList &hardwareIds)
{
    // "USB\VID_1A86&PID_7523&REV_0264", or a vendor bus's "FTDIBUS\COMPORT&VID_0403&PID_6001".
    static const QRegularExpression ids(
        QStringLiteral("(?:^|[\\\\&])VID_([0-9A-F]{4})&PID_([0-9A-F]{4})(?:$|[&\\\\])"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &id : hardwareIds) {
        const QRegularExpressionMatch match = ids.match(id);
        if (match.hasMatch())
            return QStringLiteral("%1:%2").arg(match.captured(1).toUpper(), match.captured(2).toUpper());
    }
    return {};
}

std::vector<SerialPortInfo> mergeComPorts(const std::vector<ComPortEntry> &interfaces,
                                          const std::vector<ComPortEntry> &registry)
{
    std::map<QString, SerialPortInfo> byName;
    for (const ComPortEntry &entry : registry) {
        const QString com = comKey(entry.comName);
        if (com.isEmpty() || byName.count(com))
            continue;
        // The driver's device object, "\Device\Serial0" or "\Device\VCP0": its last
        // part says what kind of port it is.
        SerialPortInfo port;
        port.devicePath = devicePathForPortName(com);
        port.product = entry.deviceObject.section(u'\\', -1);
        port.description = entry.deviceObject.isEmpty() ? com : QStringLiteral("%1 (%2)").arg(com, entry.deviceObject);
        byName[com] = port;
    }
    for (const ComPortEntry &entry : interfaces) {
        const QString com = comKey(entry.comName);
        if (com.isEmpty() || entry.friendlyName.trimmed().isEmpty())
            continue;
        SerialPortInfo port;
        port.devicePath = devicePathForPortName(com);
        const QString friendly = entry.friendlyName.trimmed();
        // The friendly name ends with the port's own name, which the list shows anyway.
        const QString own = QStringLiteral(" (%1)").arg(com);
        port.product = friendly.endsWith(own, Qt::CaseInsensitive) ? friendly.chopped(own.size()).trimmed() : friendly;
        if (port.product.isEmpty())
            port.product = friendly;
        port.description = friendly;
        if (const QString usb = usbIdsFrom(entry.hardwareIds); !usb.isEmpty())
            port.description += QStringLiteral(" (USB %1)").arg(usb);
        byName[com] = port;
    }
    std::vector<SerialPortInfo> ports;
    ports.reserve(byName.size());
    for (auto &[com, port] : byName)
        ports.push_back(std::move(port));
    return ports;
}

QString programCommand()
{
    return QStringLiteral("Morvanel.exe");
}

QString portNameForUser(const QString &devicePath)
{
    return devicePath.startsWith(kDeviceNamespace) ? devicePath.mid(kDeviceNamespace.size()) : devicePath;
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
    return translate("PortList",
                     "Port number 1 to %1 (port N is COMN; port 1, COM1, when none is "
                     "given), or the name of a serial port, for example COM3, COM10: or "
                     "\\\\.\\COM10 (a name without \\, / or : is a port, CNCA0 too).")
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
    return mergeComPorts(interfacePorts(), registryPorts());
}

} // namespace morvanel
