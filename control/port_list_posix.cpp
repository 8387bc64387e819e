#include "control/port_list.h"

#include "control/native_name.h"
#include "control/printable_text.h"
#include "translations/catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvanel {

namespace {

// Sysfs attributes this reads (ids, USB strings, a UART type) are far shorter.
constexpr qsizetype kAttributeLimit = 512;

// A sysfs attribute's text, trimmed and made printable, or empty when it is not
// there. Only a regular file is read, and at most kAttributeLimit bytes of it:
// opening does not wait (a FIFO put in its place cannot hang the listing), and
// anything else (a FIFO, a device) is left unread.
QString attribute(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.resize(kAttributeLimit);
        qsizetype filled = 0;
        while (filled < kAttributeLimit) {
            const ssize_t got = ::read(fd, content.data() + filled, size_t(kAttributeLimit - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
        }
        content.truncate(filled);
    }
    ::close(fd);
    return printableText(content.trimmed());
}

// Names of the UART types the kernel's serial core reports in a port's "type"
// (0 means no UART was found behind the port).
QString uartName(int type)
{
    static constexpr const char *names[] = {
        nullptr, "8250",  "16450",  "16550", "16550A", "Cirrus", "16650", "16650V2",
        "16750", "Startech", "16C950", "16654", "16850",  "RSA",    "NS16550A", "XScale",
    };
    constexpr int kAmba = 32;
    if (type > 0 && type < int(std::size(names)))
        return QString::fromLatin1(names[type]) + QLatin1String(" UART");
    if (type == kAmba)
        return QStringLiteral("AMBA UART");
    return translate("PortList", "UART (type %1)").arg(type);
}

// The USB device a tty hangs from: the nearest folder above it with a vendor
// and product id, or empty.
QString usbDeviceAbove(const QString &deviceFolder, const QString &sysFolder)
{
    QString folder = QFileInfo(deviceFolder).canonicalFilePath();
    while (!sysFolder.isEmpty() && folder.startsWith(sysFolder) && folder.size() > sysFolder.size()) {
        if (QFileInfo::exists(folder + QLatin1String("/idVendor"))
            && QFileInfo::exists(folder + QLatin1String("/idProduct")))
            return folder;
        folder = QFileInfo(folder).path();
    }
    return {};
}

void describeUsb(const QString &usb, SerialPortInfo &port)
{
    const QString vendorId = attribute(usb + QLatin1String("/idVendor"));
    const QString productId = attribute(usb + QLatin1String("/idProduct"));
    const QString manufacturer = attribute(usb + QLatin1String("/manufacturer"));
    const QString product = attribute(usb + QLatin1String("/product"));
    const QString ids = QStringLiteral("USB %1:%2").arg(vendorId, productId);

    port.product = !product.isEmpty() ? product : !manufacturer.isEmpty() ? manufacturer : ids;
    QString name = product;
    if (!manufacturer.isEmpty() && !product.startsWith(manufacturer))
        name = product.isEmpty() ? manufacturer : manufacturer + u' ' + product;
    port.description = name.isEmpty() ? ids : QStringLiteral("%1 (%2)").arg(name, ids);
}

// Stable names in /dev/serial/by-id by the name of the device node they point at.
QHash<QString, QString> stableNames(const QString &root)
{
    QHash<QString, QString> names;
    const QDir byId(root + QLatin1String("/dev/serial/by-id"));
    const auto links = byId.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    for (const QFileInfo &link : links) {
        if (!link.isSymLink())
            continue;
        const QString node = QFileInfo(link.symLinkTarget()).fileName();
        if (!names.contains(node))
            names.insert(node, QLatin1String("/dev/serial/by-id/") + link.fileName());
    }
    return names;
}

QString groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

QString userName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

} // namespace

QString devicePathForPortName(const QString &name)
{
    return name;
}

QString watchedDevicePath(const QString &devicePath, const QString &root)
{
    // Asked of the name's own bytes: a name that is not UTF-8 has a twin spelt
    // with the replacement character, which may be another device.
    const auto resolved = [](const QByteArray &name) {
        char buffer[PATH_MAX];
        return ::realpath(name.constData(), buffer) ? QByteArray(buffer) : QByteArray();
    };
    const QByteArray given = nativeName(devicePath);
    struct stat node {};
    if (::lstat(given.constData(), &node) != 0 || S_ISLNK(node.st_mode))
        return devicePath;
    const QByteArray device = resolved(given);
    if (device.isEmpty())
        return devicePath;
    const QDir byId(QDir::cleanPath(root + QLatin1String("/dev/serial/by-id")));
    const auto links = byId.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && resolved(QFile::encodeName(link.absoluteFilePath())) == device)
            return link.absoluteFilePath();
    }
    return devicePath;
}

QString programCommand()
{
    return QStringLiteral("morvanel");
}

QString portNameForUser(const QString &devicePath)
{
    return devicePath;
}

QString examplePortName()
{
    return QStringLiteral("/dev/ttyUSB0");
}

QString portNameKind()
{
    return translate("PortList", "device path");
}

QString portArgumentHelp(int highest)
{
    return translate("PortList",
                     "Port number 1 to %1 (port N is /dev/ttyS{N-1}; port 1 when none is "
                     "given), or the device path of a serial port, for example "
                     "/dev/ttyUSB0.")
        .arg(highest);
}

QString noPortAdvice()
{
    return translate("PortList",
                     " No serial port was found on this machine. To see Morvanel work without "
                     "hardware, run scripts/demo from its source tree, or start it with a "
                     "simulated device's pseudo-terminal: morvanel /dev/pts/N");
}

QString permissionAdvice(const QString &devicePath)
{
    struct stat info {};
    if (::stat(nativeName(devicePath).constData(), &info) != 0)
        return {};
    const QString group = groupName(info.st_gid);
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Joining root's group is no advice to give.
    if (groupMayUse && info.st_gid != 0 && !group.isEmpty())
        return translate("PortList", "Its group %1 may use it: join that group with "
                                     "sudo adduser $USER %1, then log out and in again.")
            .arg(group);
    return translate("PortList",
                     "It belongs to the user %1 and the group %2; ask the administrator of "
                     "this machine for access (ls -l %3 shows who may open it).")
        .arg(userName(info.st_uid), group.isEmpty() ? QString::number(info.st_gid) : group,
             devicePath);
}

std::vector<SerialPortInfo> systemSerialPorts(const QString &root)
{
    const QString sysFolder = QFileInfo(root + QLatin1String("/sys")).canonicalFilePath();
    const QString classFolder = root + QLatin1String("/sys/class/tty");
    const QHash<QString, QString> stable = stableNames(root);

    std::vector<SerialPortInfo> ports;
    const QStringList names = QDir(classFolder).entryList(QDir::AllEntries | QDir::System
                                                          | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString tty = classFolder + u'/' + name;
        // Consoles, virtual terminals and pseudo-terminals have no device behind them.
        const QString device = tty + QLatin1String("/device");
        if (!QFileInfo::exists(device) || !QFileInfo::exists(root + QLatin1String("/dev/") + name))
            continue;

        SerialPortInfo port;
        port.devicePath = QLatin1String("/dev/") + name;
        port.stableName = stable.value(name);
        if (const QString usb = usbDeviceAbove(device, sysFolder); !usb.isEmpty()) {
            describeUsb(usb, port);
        } else if (const QString type = attribute(tty + QLatin1String("/type")); !type.isEmpty()) {
            // The serial core probes a built-in port for its UART; 0 means none answered.
            const int uart = type.toInt();
            if (uart == 0)
                continue;
            port.product = port.description = uartName(uart);
        } else {
            const QFileInfo driverLink(device + QLatin1String("/driver"));
            const QString driver = QFileInfo(driverLink.symLinkTarget()).fileName();
            port.product = translate("PortList", "serial device");
            port.description = driver.isEmpty()
                ? port.product
                : translate("PortList", "serial device (driver %1)").arg(driver);
        }
        ports.push_back(port);
    }
    return ports;
}

} // namespace morvanel
