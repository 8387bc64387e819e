#pragma once

// A made-up machine for the serial port listing: the pieces of sysfs and /dev
// that describe serial ports, laid out as Linux lays them out, in a temporary
// folder that stands for "/".

#include <QString>
#include <QTemporaryDir>

namespace morvanel::test {

class FakeSystem {
public:
    // An empty machine: no sysfs, no /dev.
    FakeSystem() = default;

    [[nodiscard]] bool isValid() const { return m_root.isValid(); }
    [[nodiscard]] QString root() const { return m_root.path(); }

    struct Usb {
        QString vendorId;     // "0403"
        QString productId;    // "6001"
        QString manufacturer; // empty: the device gives none
        QString product;      // empty: the device gives none
    };

    // A USB serial adapter (usb-serial driver: the tty hangs from a port below the
    // interface), as /dev/NAME, with a /dev/serial/by-id link named `byId` if given.
    void addUsbSerialAdapter(const QString &name, const Usb &usb, const QString &byId = {});
    // A USB ACM device (a board: the tty hangs from the interface itself).
    void addAcmDevice(const QString &name, const Usb &usb, const QString &byId = {});
    // A built-in port of the serial core, with the UART type it reports (0: none).
    void addBuiltinPort(const QString &name, int uartType);
    // A terminal with no device behind it (tty0, console, ptmx).
    void addVirtualTerminal(const QString &name);
    // Removes /dev/NAME, as where sysfs knows a port the system made no node for.
    void removeDeviceNode(const QString &name);
    // Sets the attribute `attribute` ("product", "manufacturer") of the `number`th
    // USB device added (from 1) to `content`, as the device reports it.
    void setUsbAttribute(int number, const QString &attribute, const QByteArray &content);
    // Puts a FIFO with no writer where that attribute is.
    void makeUsbAttributeFifo(int number, const QString &attribute);

private:
    // The USB device's folder with its ids and strings; returns its first interface.
    QString addUsbDevice(const Usb &usb);
    void addTty(const QString &name, const QString &deviceFolder, const QString &byId);
    [[nodiscard]] static QString usbDeviceFolder(int number);
    void write(const QString &path, const QString &content) { write(path, content.toUtf8()); }
    void write(const QString &path, const QByteArray &content);
    void link(const QString &path, const QString &target);

    QTemporaryDir m_root;
    int m_usbDevices = 0;
};

} // namespace morvanel::test
