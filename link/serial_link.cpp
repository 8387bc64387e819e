#include "link/serial_link.h"

#include "link/hex_text.h"

#include <QStringList>

#include <algorithm>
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

} // namespace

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
    QString text = m_control.getProperty(dispid::Input).toText();
    const std::vector<Mark> marks = takeMarks();
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark)
        text.insert(std::min(mark->offset, text.size()), mark->text);
    m_lastText = text;
    return m_lastText;
}

QString SerialLink::ReceiveHex()
{
    const QByteArray bytes = m_control.getProperty(dispid::Input).bytes();
    QStringList parts;
    qsizetype from = 0;
    for (const Mark &mark : takeMarks()) {
        const qsizetype at = std::clamp(mark.offset, from, bytes.size());
        parts << hexText(bytes.sliced(from, at - from)) << mark.text;
        from = at;
    }
    parts << hexText(bytes.sliced(from));
    parts.removeAll(QString());
    m_lastText = parts.join(u' ');
    return m_lastText;
}

} // namespace morvanel
