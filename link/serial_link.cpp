#include "link/serial_link.h"

#include "link/hex_text.h"

#include <QList>

#include <algorithm>
#include <iterator>
#include <utility>

namespace morvanel {

namespace {

constexpr std::int16_t kBinaryInputMode = 1;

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
    m_lastMarks.clear();
    m_lastText = text + QLatin1String(lineEndBytes(m_parameters.lineEnd));
    m_control.putProperty(dispid::Output, Variant::fromBstr(m_lastText));
}

void SerialLink::TransmitBytes(const QByteArray &bytes)
{
    const QByteArray line = bytes + lineEndBytes(m_parameters.lineEnd);
    m_lastMarks.clear();
    m_lastText = hexText(line);
    m_control.putProperty(dispid::Output, Variant::fromBytes(line));
}

std::vector<SerialLink::Mark> SerialLink::takeMarks()
{
    std::vector<Mark> marks;
    if (!m_parameters.reconnect)
        return marks;
    const QString lines = m_control.getProperty(dispid::InputMarks).toText();
    for (const QStringView line : QStringView(lines).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        bool number = false;
        const qsizetype offset = tab < 0 ? 0 : line.first(tab).toLongLong(&number);
        if (number && offset >= 0)
            marks.push_back({offset, line.sliced(tab + 1).toString()});
    }
    return marks;
}

QString SerialLink::Receive()
{
    const QString text = m_control.getProperty(dispid::Input).toText();
    m_lastText.clear();
    m_lastMarks.clear();
    qsizetype from = 0;
    for (const Mark &mark : takeMarks()) {
        const qsizetype at = std::clamp(mark.position, from, text.size());
        m_lastText += QStringView(text).sliced(from, at - from);
        m_lastMarks.push_back({m_lastText.size(), mark.text});
        m_lastText += mark.text;
        from = at;
    }
    m_lastText += QStringView(text).sliced(from);
    return m_lastText;
}

QString SerialLink::ReceiveHex()
{
    const QByteArray bytes = m_control.getProperty(dispid::Input).bytes();
    m_lastText.clear();
    m_lastMarks.clear();
    // Hex text and marks, one space between any two.
    const auto append = [this](const QString &part) {
        if (!m_lastText.isEmpty() && !part.isEmpty())
            m_lastText += u' ';
        m_lastText += part;
    };
    qsizetype from = 0;
    for (const Mark &mark : takeMarks()) {
        const qsizetype at = std::clamp(mark.position, from, bytes.size());
        append(hexText(bytes.sliced(from, at - from)));
        if (!m_lastText.isEmpty())
            m_lastText += u' ';
        m_lastMarks.push_back({m_lastText.size(), mark.text});
        m_lastText += mark.text;
        from = at;
    }
    append(hexText(bytes.sliced(from)));
    return m_lastText;
}

} // namespace morvanel
