#include "link/serial_link.h"

namespace morvanel {

SerialLink::SerialLink(Dispatch &control)
    : m_control(control)
{
}

void SerialLink::OpenPort()
{
    m_control.putProperty(dispid::CommPort, Variant::fromI2(kPortNumber));
    m_control.putProperty(dispid::Settings, Variant::fromBstr(QString::fromLatin1(kLineSettings)));
    m_control.putProperty(dispid::PortOpen, Variant::fromBool(true));
}

void SerialLink::Transmit(const QString &text)
{
    m_lastText = text;
    m_control.putProperty(dispid::Output, Variant::fromBstr(m_lastText));
}

QString SerialLink::Receive()
{
    m_lastText = m_control.getProperty(dispid::Input).toText();
    return m_lastText;
}

} // namespace morvanel
