#include "control/serial_control.h"

#include "translations/catalogue.h"

#include <QDeadlineTimer>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvanel {

namespace {

constexpr std::chrono::milliseconds kWriteRetryInterval{250};

[[noreturn]] void raise(int number, const QString &description)
{
    throw AutomationError(number, description);
}

QString goneDescription(const QString &path)
{
    return translate("SerialControl",
                     "The serial device %1 has gone away (disconnected or hung up). "
                     "Reconnect it and start again.")
        .arg(portNameForUser(path));
}

} // namespace

QString SerialControl::systemDevicePath(int port)
{
    return systemSerialPortPath(port);
}

// The dereference relies on the default settings text being parseable and on m_settingsText being
// initialised before m_settings.
SerialControl::SerialControl(DeviceNaming naming, ProgressObserver observer, QString systemRoot)
    : m_naming(std::move(naming))
    , m_observer(std::move(observer))
    , m_systemRoot(std::move(systemRoot))
    , m_settings(*parseLineSettings(m_settingsText))
{
    // The handler captures this, so the control must stay at one address for as long as the device
    // can call it.
    m_device.setReadableHandler([this] { onReadable(); });
}

SerialControl::~SerialControl() = default;

void SerialControl::putProperty(DispatchId id, const Variant &value)
{
    switch (id) {
    case dispid::CommPort:
        return putCommPort(value);
    case dispid::PortOpen:
        return putPortOpen(value);
    case dispid::Settings:
        return putSettings(value);
    case dispid::Output:
        return putOutput(value);
    case dispid::InputMode:
        return putInputMode(value);
    case dispid::FlowControl:
        return putFlowControl(value);
    case dispid::DtrEnable:
        return setLineControls({m_controls.flow, value.boolValue(), m_controls.rtsOn});
    case dispid::RtsEnable:
        return setLineControls({m_controls.flow, m_controls.dtrOn, value.boolValue()});
    case dispid::Reconnect:
        return putReconnect(value);
    case dispid::Input:
        raise(error::PropertyReadOnly, translate("SerialControl",
                                                 "The Input property can only be read."));
    case dispid::InputEvents:
        raise(error::PropertyReadOnly, translate("SerialControl",
                                                 "The InputEvents property can only be read."));
    default:
        raise(error::MemberNotFound,
              translate("SerialControl",
                        "The serial control has no property with dispatch id %1.").arg(id));
    }
}

Variant SerialControl::getProperty(DispatchId id)
{
    switch (id) {
    case dispid::CommPort:
        return Variant::fromI2(m_commPort);
    case dispid::PortOpen:
        return Variant::fromBool(m_open);
    case dispid::Settings:
        return Variant::fromBstr(m_settingsText);
    case dispid::Input:
        return takeInput();
    case dispid::InputMode:
        return Variant::fromI2(m_inputMode);
    case dispid::FlowControl:
        return Variant::fromI2(std::int16_t(m_controls.flow));
    case dispid::DtrEnable:
        return Variant::fromBool(m_controls.dtrOn);
    case dispid::RtsEnable:
        return Variant::fromBool(m_controls.rtsOn);
    case dispid::Reconnect:
        return Variant::fromBool(m_reconnect);
    case dispid::InputEvents:
        return Variant::fromBstr(inputEventsText(m_lastEvents));
    case dispid::Output:
        raise(error::PropertyWriteOnly, translate("SerialControl",
                                                  "The Output property can only be written."));
    default:
        raise(error::MemberNotFound,
              translate("SerialControl",
                        "The serial control has no property with dispatch id %1.").arg(id));
    }
}

void SerialControl::putCommPort(const Variant &value)
{
    const std::int16_t port = value.i2();
    if (m_open)
        raise(error::CommPortWhileOpen,
              translate("SerialControl",
                        "The port number cannot change while port %1 is open.").arg(m_commPort));
    if (port < 1 || port > 16)
        raise(error::InvalidPropertyValue,
              translate("SerialControl", "Invalid port number %1: use 1 to 16.").arg(port));
    m_commPort = port;
}

void SerialControl::putPortOpen(const Variant &value)
{
    if (!value.boolValue()) {
        m_device.close();
        m_open = false;
        m_goneReported = false;
        m_away = false;
        m_paused = false;
        m_refusedUntil.reset();
        clearReceived();
        updateWatch();
        return;
    }
    if (m_open)
        raise(error::PortInUse,
              translate("SerialControl", "Port %1 (%2) is already open.")
                  .arg(m_commPort)
                  .arg(portNameForUser(m_device.path())));

    const QString path = m_naming(m_commPort);
    try {
        m_device.open(path, m_settings, m_controls, m_systemRoot);
    } catch (const AutomationError &e) {
        raise(e.number(), e.description() + openFailureAdvice(e.number(), path, m_systemRoot));
    }
    m_open = true;
    m_readingStopped = false;
    clearReceived();
    m_watchedPath = m_reconnect ? watchedDevicePath(path, m_systemRoot) : path;
    m_device.setReadNotifications(true);
    updateWatch();
}

void SerialControl::putSettings(const Variant &value)
{
    const QString &text = value.bstr();
    const auto settings = parseLineSettings(text);
    if (!settings)
        raise(error::InvalidPropertyValue,
              translate("SerialControl",
                        "Invalid line settings \"%1\": write them as baud,parity,data,stop, "
                        "for example 9600,n,8,1.")
                  .arg(text));
    if (m_open && !m_away) {
        requireOpen();
        m_device.apply(*settings);
    }
    m_settings = *settings;
    m_settingsText = text;
}

void SerialControl::putInputMode(const Variant &value)
{
    const std::int16_t mode = value.i2();
    if (mode != kInputModeText && mode != kInputModeBinary)
        raise(error::InvalidPropertyValue,
              translate("SerialControl", "Invalid input mode %1: use 0 (text) or 1 (binary).")
                  .arg(mode));
    m_inputMode = mode;
}

void SerialControl::putReconnect(const Variant &value)
{
    m_reconnect = value.boolValue();
}

void SerialControl::putFlowControl(const Variant &value)
{
    const std::int16_t flow = value.i2();
    if (flow < std::int16_t(FlowControl::None) || flow > std::int16_t(FlowControl::XonXoff))
        raise(error::InvalidPropertyValue,
              translate("SerialControl",
                        "Invalid flow control %1: use 0 (none), 1 (RTS/CTS) or 2 (XON/XOFF).")
                  .arg(flow));
    setLineControls({FlowControl(flow), m_controls.dtrOn, m_controls.rtsOn});
}

void SerialControl::setLineControls(const LineControls &controls)
{
    if (m_open && !m_away) {
        requireOpen();
        m_device.apply(m_settings, controls);
    }
    m_controls = controls;
}

QString SerialControl::stallDescription(qsizetype sent, qsizetype total) const
{
    const QString stalled = translate("SerialControl",
                                      "The serial device %1 took no data for %2 seconds; %3 of %4 "
                                      "bytes were sent.")
                                .arg(portNameForUser(m_device.path()))
                                .arg(kStallLimit.count() / 1000)
                                .arg(sent)
                                .arg(total);
    QString why;
    switch (m_device.sendHold()) {
    case SerialDevice::SendHold::Unknown:
        why = translate("SerialControl", "Check the cable and the device at the other end.");
        break;
    case SerialDevice::SendHold::CtsOff:
        why = translate("SerialControl",
                        "RTS/CTS flow control is on and the device at the other end holds CTS "
                        "off: check that it is ready, and that the cable carries RTS and CTS.");
        break;
    case SerialDevice::SendHold::XoffReceived:
        why = translate("SerialControl",
                        "XON/XOFF flow control is on and the device at the other end sent XOFF "
                        "and no XON since: check that it is ready.");
        break;
    case SerialDevice::SendHold::XonXoffOn:
        why = translate("SerialControl",
                        "XON/XOFF is on: the device at the other end may have sent XOFF and no "
                        "XON since. Check the cable and the device at the other end.");
        break;
    }
    return stalled + u' ' + why;
}

void SerialControl::putOutput(const Variant &value)
{
    send(value.type() == VT_UI1_ARRAY ? value.bytes() : value.bstr().toUtf8());
}

void SerialControl::send(const QByteArray &bytes)
{
    requireOpen();
    qsizetype sent = 0;
    try {
        sendFrom(bytes, sent);
    } catch (const AutomationError &e) {
        if (e.number() != error::DeviceGone || !m_reconnect)
            throw;
        noticeAway();
        raise(error::DeviceGone,
              awayDescription()
                  + translate("SerialControl", " Of the %1 bytes to send, %2 were sent before it went.")
                        .arg(bytes.size())
                        .arg(sent));
    }
}

void SerialControl::sendFrom(const QByteArray &bytes, qsizetype &sent)
{
    QDeadlineTimer stall(kStallLimit);
    QDeadlineTimer nextReport(kProgressInterval);
    while (sent < bytes.size()) {
        const qsizetype taken = m_device.writeSome(bytes.constData() + sent, bytes.size() - sent);
        if (taken > 0) {
            sent += taken;
            stall.setRemainingTime(kStallLimit);
            if (sent == bytes.size())
                break;
        }
        if (m_observer && nextReport.hasExpired()) {
            if (!m_observer({sent, bytes.size(), timeToSend(bytes.size() - sent)})) {
                m_device.discardOutput();
                return;
            }
            // The observer may have run the event loop.
            requireOpen();
            nextReport.setRemainingTime(kProgressInterval);
        }
        if (taken > 0)
            continue;
        if (stall.hasExpired())
            raise(error::WriteTimeout, stallDescription(sent, bytes.size()));
        // Keep receiving while waiting, so a peer that answers as it reads is not stalled too.
        const bool canReceive =
            (m_capture || roomInBuffer() > 0) && !m_device.hasGone() && !m_readingStopped;
        // Waits in short slices: some drivers free room without waking a poller.
        auto slice = std::min(kWriteRetryInterval, std::chrono::milliseconds(stall.remainingTime()));
        if (m_observer)
            slice = std::min(slice, std::chrono::milliseconds(nextReport.remainingTime()));
        const auto ready = m_device.waitForIo(slice, canReceive);
        if (ready.readable && canReceive)
            pull(m_capture ? kReadSlice : roomInBuffer());
        requireOpen();
    }
}

// Estimates the line time for the unsent bytes plus those still queued in the device. Each
// character costs a start bit, the data bits, an optional parity bit and the stop bits. With
// 9600,n,8,1 that is 10 bits, so 960 characters take 960 * 10 * 1000 / 9600 = 1000 ms.
std::chrono::milliseconds SerialControl::timeToSend(qsizetype notHandedOver) const
{
    const double stopBits = m_settings.stopBits == StopBits::One          ? 1.0
                            : m_settings.stopBits == StopBits::OneAndHalf ? 1.5
                                                                          : 2.0;
    const double bitsPerCharacter =
        1 + m_settings.dataBits + (m_settings.parity == Parity::None ? 0 : 1) + stopBits;
    const double characters = double(notHandedOver + m_device.queuedOutput());
    return std::chrono::milliseconds(
        qint64(std::ceil(characters * bitsPerCharacter * 1000.0 / m_settings.baudRate)));
}

Variant SerialControl::takeInput()
{
    if (!m_open || m_goneReported)
        requireOpen();
    if (!m_away && !m_device.hasGone())
        pull(kReceiveLimit);
    if (m_device.hasGone())
        noticeAway();

    const InputEvents events = eventsFromStart();
    const qint64 dropped = std::exchange(m_dropped, 0);
    QByteArray bytes = m_receivedStart > 0 ? m_received.sliced(m_receivedStart)
                                           : std::exchange(m_received, {});
    m_received.clear();
    m_receivedStart = 0;
    m_events.clear();
    m_lastEvents.clear();
    const bool gone = m_device.hasGone();
    // Nothing more will come to complete a cut-off character.
    m_goneReported = gone;
    if (!gone && !m_away && !m_readingStopped) {
        m_device.setReadNotifications(true);
        m_paused = false;
        updateWatch();
    }

    Variant value;
    if (m_inputMode == kInputModeBinary) {
        // The start of a character held back while collecting text is given too.
        const QByteArray held = m_decoder.partialCharacter();
        m_decoder.reset();
        if (dropped > 0)
            addEvent(m_lastEvents, {held.size(), InputEvent::Kind::OnlyInCapture, dropped});
        for (InputEvent event : events) {
            event.offset += held.size();
            addEvent(m_lastEvents, event);
        }
        value = Variant::fromBytes(held.isEmpty() ? bytes : held + bytes);
    } else {
        // The bytes before each event but the port's coming back are decoded as
        // though the data ended there.
        QString text;
        if (dropped > 0) {
            text = m_decoder.finish();
            addEvent(m_lastEvents, {text.size(), InputEvent::Kind::OnlyInCapture, dropped});
        }
        qsizetype from = 0;
        const auto decodeTo = [&](qsizetype at, bool endsText) {
            const QByteArray part = bytes.sliced(from, at - from);
            text += endsText ? m_decoder.finish(part) : m_decoder.decode(part);
            from = at;
        };
        for (const InputEvent &event : events) {
            decodeTo(event.offset, event.kind != InputEvent::Kind::PortBack);
            addEvent(m_lastEvents, {text.size(), event.kind, event.count});
        }
        const QByteArray rest = bytes.sliced(from);
        text += gone ? m_decoder.finish(rest) : m_decoder.decode(rest);
        value = Variant::fromBstr(text);
    }
    return value;
}

InputEvents SerialControl::eventsFromStart() const
{
    InputEvents events;
    for (InputEvent event : m_events) {
        event.offset = std::max<qsizetype>(0, event.offset - m_receivedStart);
        addEvent(events, event);
    }
    return events;
}

void SerialControl::keepNewest()
{
    const qsizetype excess = waiting() - kReceiveLimit;
    if (excess <= 0)
        return;
    m_receivedStart += excess;
    m_dropped += excess;
    // Compacted once as much has been dropped as is kept, so each byte moves about once.
    if (m_receivedStart < kReceiveLimit)
        return;
    m_events = eventsFromStart();
    m_received.remove(0, m_receivedStart);
    m_receivedStart = 0;
}

void SerialControl::clearReceived()
{
    m_received.clear();
    m_receivedStart = 0;
    m_dropped = 0;
    m_events.clear();
    m_lastEvents.clear();
    m_decoder.reset();
}

void SerialControl::requireOpen() const
{
    if (!m_open)
        raise(error::PortNotOpen, translate("SerialControl",
                                            "Port %1 is not open.").arg(m_commPort));
    if (m_away)
        raise(error::DeviceGone, awayDescription());
    if (m_device.hasGone())
        raise(error::DeviceGone, goneDescription(m_device.path()));
}

void SerialControl::onReadable()
{
    pull(m_capture ? kReadSlice : roomInBuffer());
    if (m_device.hasGone())
        return noticeAway();
    if (!m_capture && roomInBuffer() <= 0) {
        m_device.setReadNotifications(false);
        m_paused = true;
        updateWatch();
    }
}

QString SerialControl::awayDescription() const
{
    return translate("SerialControl",
                     "The port is gone; Morvanel reopens it when it comes back (%1).")
        .arg(portNameForUser(m_watchedPath));
}

void SerialControl::addPortEvent(InputEvent::Kind kind)
{
    addEvent(m_events, {m_received.size(), kind, QDateTime::currentSecsSinceEpoch()});
}

void SerialControl::noticeAway()
{
    if (!m_reconnect || m_away || !m_open)
        return;
    addPortEvent(InputEvent::Kind::PortGone);
    m_device.close();
    m_away = true;
    m_paused = false;
    m_refusedUntil.reset();
    updateWatch();
}

void SerialControl::tryReopen()
{
    if (!SerialDevice::isPresent(m_watchedPath)) {
        m_refusedUntil.reset();
        return;
    }
    try {
        m_device.open(m_watchedPath, m_settings, m_controls, m_systemRoot);
    } catch (const AutomationError &e) {
        const int number = e.number();
        if (number == error::DeviceNotFound) {
            m_refusedUntil.reset();
            return;
        }
        if (number == error::PermissionDenied || number == error::PortInUse) {
            if (!m_refusedUntil)
                m_refusedUntil = QDeadlineTimer(kReopenLimit);
            if (!m_refusedUntil->hasExpired())
                return;
        }
        m_watch->stop();
        raise(number, e.description() + openFailureAdvice(number, m_watchedPath, m_systemRoot));
    }
    m_away = false;
    m_refusedUntil.reset();
    if (m_capture)
        m_capture->deviceReopened();
    addPortEvent(InputEvent::Kind::PortBack);
    if (!m_readingStopped)
        m_device.setReadNotifications(true);
    updateWatch();
}

void SerialControl::onWatch()
{
    if (m_away)
        return tryReopen();
    if ((m_paused || !SerialDevice::notifiesGone()) && m_device.checkGone()) {
        // What the system still holds is bounded by its own buffer.
        pull(kReceiveLimit);
        noticeAway();
    }
}

void SerialControl::updateWatch()
{
    const bool needed =
        m_reconnect && m_open && (m_away || m_paused || !SerialDevice::notifiesGone());
    if (!needed) {
        if (m_watch)
            m_watch->stop();
        return;
    }
    if (!m_watch) {
        m_watch = std::make_unique<QTimer>();
        m_watch->setInterval(kWatchInterval);
        QObject::connect(m_watch.get(), &QTimer::timeout, m_watch.get(), [this] { onWatch(); });
    }
    if (!m_watch->isActive())
        m_watch->start();
}

void SerialControl::setReceiveCapture(ReceiveCapture *capture)
{
    m_capture = capture;
}

void SerialControl::pull(qsizetype maxBytes)
{
    if (m_readingStopped)
        return;
    const qsizetype before = m_received.size();
    try {
        m_device.readWaiting(m_received, maxBytes, &m_events);
    } catch (const AutomationError &) {
        // What the failed read still gave counts as received, so it is captured too.
        capture(before);
        throw;
    }
    capture(before);
    if (m_capture)
        keepNewest();
}

void SerialControl::capture(qsizetype from)
{
    if (!m_capture || m_received.size() == from)
        return;
    try {
        m_capture->capture(m_received.constData() + from, m_received.size() - from);
    } catch (const AutomationError &) {
        // Bytes the capture lacks are not given either, and nothing more is read: the
        // failure's box must not meet the same failure again.
        m_received.truncate(from);
        for (InputEvent &event : m_events)
            event.offset = std::min(event.offset, from);
        m_readingStopped = true;
        m_device.setReadNotifications(false);
        throw;
    }
}

} // namespace morvanel
