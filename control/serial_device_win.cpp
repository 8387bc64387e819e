#include "control/serial_device.h"

#include "control/serial_errors.h"
#include "link/automation.h"

#include <windows.h>

namespace morvanel {

QString systemSerialPortPath(int port)
{
    return QStringLiteral("\\\\.\\COM%1").arg(port);
}

struct SerialDevice::Platform {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

SerialDevice::SerialDevice(char)
    : m_platform(std::make_unique<Platform>())
{
}

SerialDevice::~SerialDevice()
{
    close();
}

void SerialDevice::open(const QString &path, const LineSettings &)
{
    close();
    m_path = path;
    throw AutomationError(error::DeviceNotFound,
                          QStringLiteral("The serial port %1 cannot be opened yet on Windows.").arg(path));
}

void SerialDevice::close()
{
    if (m_platform->handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_platform->handle);
        m_platform->handle = INVALID_HANDLE_VALUE;
    }
    m_gone = false;
}

void SerialDevice::markGone()
{
    m_gone = true;
    setReadNotifications(false);
}

bool SerialDevice::isOpen() const
{
    return m_platform->handle != INVALID_HANDLE_VALUE;
}

void SerialDevice::apply(const LineSettings &) {}

void SerialDevice::readWaiting(QByteArray &, qsizetype) {}

qsizetype SerialDevice::writeSome(const char *, qsizetype)
{
    return 0;
}

qsizetype SerialDevice::queuedOutput() const
{
    return 0;
}

void SerialDevice::discardOutput() {}

SerialDevice::Readiness SerialDevice::waitForIo(std::chrono::milliseconds, bool)
{
    return {};
}

void SerialDevice::setReadableHandler(std::function<void()> handler)
{
    m_readableHandler = std::move(handler);
}

void SerialDevice::setReadNotifications(bool) {}

} // namespace morvanel
