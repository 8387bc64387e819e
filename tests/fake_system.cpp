/*
 * Builds a small imitation of sysfs and /dev from plain folders, files and symbolic links under a
 * temporary root. The public add functions choose a device folder, with addUsbDevice() making the
 * USB ones, and pass it to addTty(), which lays out the tty below it and links it from
 * sys/class/tty. Paths handed to write() and link() are relative to the root.
 */
#include "fake_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace morvanel::test {

namespace {

// The legacy I/O addresses of the first four built-in ports, which the kernel
// reports whether or not a UART answers there.
constexpr const char *kLegacyAddresses[] = {"0x3F8", "0x2F8", "0x3E8", "0x2E8"};

} // namespace

// Creates missing parent folders and replaces earlier content, so callers need not build the tree
// in order.
void FakeSystem::write(const QString &path, const QByteArray &content)
{
    QDir(root()).mkpath(QFileInfo(path).path());
    QFile file(root() + u'/' + path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

void FakeSystem::link(const QString &path, const QString &target)
{
    QDir(root()).mkpath(QFileInfo(path).path());
    // Relative, as the kernel and udev make them.
    const QString linkPath = root() + u'/' + path;
    // Counted from the link's own folder: dev/serial/by-id/X to dev/ttyUSB0 becomes ../../ttyUSB0.
    // That keeps it inside the temporary root, where an absolute /dev path would lead to the real
    // machine.
    const QString relative = QFileInfo(linkPath).dir().relativeFilePath(root() + u'/' + target);
    ::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(linkPath).constData());
}

void FakeSystem::addTty(const QString &name, const QString &deviceFolder, const QString &byId)
{
    const bool virtualTerminal = deviceFolder.endsWith(QLatin1String("/virtual"));
    const QString tty = deviceFolder + QLatin1String("/tty/") + name;
    write(tty + QLatin1String("/dev"), QStringLiteral("188:0\n"));
    // The absent "device" link is what sets a virtual terminal apart from a real port.
    if (!virtualTerminal)
        link(tty + QLatin1String("/device"), deviceFolder);
    link(QLatin1String("sys/class/tty/") + name, tty);
    // The node is an ordinary empty file: it can be listed, but not opened as a terminal.
    write(QLatin1String("dev/") + name, QByteArray());
    if (!byId.isEmpty())
        link(QLatin1String("dev/serial/by-id/") + byId, QLatin1String("dev/") + name);
}

QString FakeSystem::addUsbDevice(const Usb &usb)
{
    // Numbers start at 1 and follow the order of adding; setUsbAttribute() and
    // makeUsbAttributeFifo() find the device by them.
    const int number = ++m_usbDevices;
    const QString device = usbDeviceFolder(number);
    write(device + QLatin1String("/idVendor"), usb.vendorId + u'\n');
    write(device + QLatin1String("/idProduct"), usb.productId + u'\n');
    // An empty string leaves the attribute file out altogether instead of writing a blank one.
    if (!usb.manufacturer.isEmpty())
        write(device + QLatin1String("/manufacturer"), usb.manufacturer + u'\n');
    if (!usb.product.isEmpty())
        write(device + QLatin1String("/product"), usb.product + u'\n');
    // The first device gets the interface folder 1-1/1-1:1.0.
    const QString interface = QStringLiteral("%1/1-%2:1.0").arg(device).arg(number);
    write(interface + QLatin1String("/bInterfaceNumber"), QStringLiteral("00\n"));
    return interface;
}

QString FakeSystem::usbDeviceFolder(int number)
{
    return QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-%1").arg(number);
}

void FakeSystem::setUsbAttribute(int number, const QString &attribute, const QByteArray &content)
{
    write(usbDeviceFolder(number) + u'/' + attribute, content);
}

void FakeSystem::makeUsbAttributeFifo(int number, const QString &attribute)
{
    const QString path = root() + u'/' + usbDeviceFolder(number) + u'/' + attribute;
    // mkfifo() fails on a path that exists, so a regular attribute file has to go first. No
    // folders are made here, so the device must already have been added.
    QFile::remove(path);
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
}

void FakeSystem::addUsbSerialAdapter(const QString &name, const Usb &usb, const QString &byId)
{
    // The extra folder level is the port: 1-1:1.0/ttyUSB0/tty/ttyUSB0, where an ACM device has
    // 1-1:1.0/tty/ttyACM0.
    addTty(name, addUsbDevice(usb) + u'/' + name, byId);
}

void FakeSystem::addAcmDevice(const QString &name, const Usb &usb, const QString &byId)
{
    addTty(name, addUsbDevice(usb), byId);
}

void FakeSystem::addBuiltinPort(const QString &name, int uartType)
{
    const int line = name.mid(4).toInt();
    const QString device =
        QStringLiteral("sys/devices/platform/serial8250/serial8250:0/serial8250:0.%1").arg(line);
    addTty(name, device, {});
    const QString tty = device + QLatin1String("/tty/") + name;
    write(tty + QLatin1String("/type"), QString::number(uartType) + u'\n');
    write(tty + QLatin1String("/uartclk"), QStringLiteral("1843200\n"));
    write(tty + QLatin1String("/port"),
          QLatin1String(line < 4 ? kLegacyAddresses[line] : "0x0") + u'\n');
}

void FakeSystem::addVirtualTerminal(const QString &name)
{
    // The folder must end in "/virtual", which addTty() tests for.
    addTty(name, QStringLiteral("sys/devices/virtual"), {});
}

// The sysfs entries stay, and so does a by-id link, which then points nowhere.
void FakeSystem::removeDeviceNode(const QString &name)
{
    QFile::remove(root() + QLatin1String("/dev/") + name);
}

} // namespace morvanel::test
