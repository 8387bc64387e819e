#include "link/serial_link.h"

#include "link/hex_text.h"
#include "translations/catalogue.h"

#include <algorithm>
#include <utility>

namespace morvanel {

namespace {

constexpr std::int16_t kBinaryInputMode = 1;
constexpr int kReadFailed = 8020;

struct LineEndForms {
    LineEnd end;
    const char *name;
    const char *bytes;
};
// In the order of LineEnd.
constexpr LineEndForms kLineEnds[] = {
    {LineEnd::None, "none", ""},
    {LineEnd::Cr, "cr", "\r"},
    {LineEnd::Lf, "lf", "\n"},
    {LineEnd::CrLf, "crlf", "\r\n"},
};

// In the order of FlowControl.
constexpr const char *kFlowControlNames[] = {"none", "rtscts", "xonxoff"};

} // namespace

QString flowControlName(FlowControl flow)
{
    return QLatin1String(kFlowControlNames[int(flow)]);
}

std::optional<FlowControl> flowControlFromName(QStringView name)
{
    for (int i = 0; i < int(std::size(kFlowControlNames)); ++i) {
        if (name.compare(QLatin1String(kFlowControlNames[i]), Qt::CaseInsensitive) == 0)
            return FlowControl(i);
    }
    return std::nullopt;
}

QByteArray lineEndBytes(LineEnd end)
{
    return QByteArray(kLineEnds[int(end)].bytes);
}

QString lineEndName(LineEnd end)
{
    return QLatin1String(kLineEnds[int(end)].name);
}

std::optional<LineEnd> lineEndFromName(QStringView name)
{
    for (const LineEndForms &forms : kLineEnds) {
        if (name.compare(QLatin1String(forms.name), Qt::CaseInsensitive) == 0)
            return forms.end;
    }
    return std::nullopt;
}

SerialLink::SerialLink(Dispatch &control, LinkParameters parameters)
    : m_control(control)
    , m_parameters(std::move(parameters))
{
}

void SerialLink::OpenPort()
{
    m_control.putProperty(dispid::CommPort, Variant::fromI2(m_parameters.portNumber));
    m_control.putProperty(dispid::Settings, Variant::fromBstr(m_parameters.settings));
    if (m_parameters.byteInput)
        m_control.putProperty(dispid::InputMode, Variant::fromI2(kBinaryInputMode));
    if (m_parameters.flowControl != FlowControl::None)
        m_control.putProperty(dispid::FlowControl, Variant::fromI2(std::int16_t(m_parameters.flowControl)));
    if (!m_parameters.dtrOn)
        m_control.putProperty(dispid::DtrEnable, Variant::fromBool(false));
    if (!m_parameters.rtsOn)
        m_control.putProperty(dispid::RtsEnable, Variant::fromBool(false));
    if (m_parameters.reconnect)
        m_control.putProperty(dispid::Reconnect, Variant::fromBool(true));
    m_control.putProperty(dispid::PortOpen, Variant::fromBool(true));
}

void SerialLink::ClosePort()
{
    m_control.putProperty(dispid::PortOpen, Variant::fromBool(false));
}

void SerialLink::Transmit(const QString &text)
{
    m_lastText = text + QLatin1String(lineEndBytes(m_parameters.lineEnd));
    m_control.putProperty(dispid::Output, Variant::fromBstr(m_lastText));
}

void SerialLink::TransmitBytes(const QByteArray &bytes)
{
    const QByteArray line = bytes + lineEndBytes(m_parameters.lineEnd);
    m_lastText = hexText(line);
    m_control.putProperty(dispid::Output, Variant::fromBytes(line));
}

QString SerialLink::Receive()
{
    m_lastText = m_control.getProperty(dispid::Input).toText();
    m_lastEvents = takeEvents();
    return m_lastText;
}

QString SerialLink::ReceiveHex()
{
    m_lastText = hexText(m_control.getProperty(dispid::Input).bytes());
    m_lastEvents = takeEvents();
    // Each byte is two digits and a space.
    for (InputEvent &event : m_lastEvents)
        event.offset = std::min(event.offset * 3, m_lastText.size());
    return m_lastText;
}

InputEvents SerialLink::takeEvents()
{
    const Variant events = m_control.getProperty(dispid::InputEvents);
    std::optional<InputEvents> read = inputEventsFromText(events.bstr());
    if (!read)
        throw AutomationError(kReadFailed,
                              translate("SerialLink",
                                        "The serial control told of the line in a form that "
                                        "cannot be read."));
    return std::move(*read);
}

} // namespace morvanel
