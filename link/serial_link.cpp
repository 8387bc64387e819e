/*
 * Turns each link call into property puts or a get on the control, and remembers the last text.
 */
#include "link/serial_link.h"

#include <utility>

namespace morvanel {

SerialLink::SerialLink(Dispatch &control, LinkParameters parameters)
    : m_control(control)
    , m_parameters(std::move(parameters))
{
}

void SerialLink::OpenPort()
{
    m_control.putProperty(dispid::CommPort, Variant::fromI2(m_parameters.portNumber));
    m_control.putProperty(dispid::Settings, Variant::fromBstr(m_parameters.settings));
    m_control.putProperty(dispid::PortOpen, Variant::fromBool(true));
}

void SerialLink::ClosePort()
{
    m_control.putProperty(dispid::PortOpen, Variant::fromBool(false));
}

void SerialLink::Transmit(const QString &text)
{
    // Stored before the put, so LastText holds this text even when sending raises.
    m_lastText = text;
    m_control.putProperty(dispid::Output, Variant::fromBstr(m_lastText));
}

QString SerialLink::Receive()
{
    // If the get raises, LastText keeps its earlier value; an empty result replaces it.
    m_lastText = m_control.getProperty(dispid::Input).toText();
    return m_lastText;
}

} // namespace morvanel
