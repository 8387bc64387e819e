#include "link/serial_link.h"

#include "link/hex_text.h"
#include "translations/catalogue.h"

#include <QList>

#include <algorithm>
#include <iterator>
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
    const std::vector<Mark> marks = takeMarks();
    m_lastEvents = takeEvents();
    m_lastText.clear();
    m_lastMarks.clear();
    // The line's events and the port's marks in order, an event first at one place.
    qsizetype from = 0;
    const auto copyTo = [&](qsizetype at) {
        at = std::clamp(at, from, text.size());
        m_lastText += QStringView(text).sliced(from, at - from);
        from = at;
    };
    auto mark = marks.begin();
    for (InputEvent &event : m_lastEvents) {
        for (; mark != marks.end() && mark->position < event.offset; ++mark) {
            copyTo(mark->position);
            m_lastMarks.push_back({m_lastText.size(), mark->text});
            m_lastText += mark->text;
        }
        copyTo(event.offset);
        event.offset = m_lastText.size();
    }
    for (; mark != marks.end(); ++mark) {
        copyTo(mark->position);
        m_lastMarks.push_back({m_lastText.size(), mark->text});
        m_lastText += mark->text;
    }
    m_lastText += QStringView(text).sliced(from);
    return m_lastText;
}

QString SerialLink::ReceiveHex()
{
    const QByteArray bytes = m_control.getProperty(dispid::Input).bytes();
    const std::vector<Mark> marks = takeMarks();
    m_lastEvents = takeEvents();
    m_lastText.clear();
    m_lastMarks.clear();
    // Hex text and marks, one space between any two.
    const auto append = [this](const QString &part) {
        if (!m_lastText.isEmpty() && !part.isEmpty())
            m_lastText += u' ';
        m_lastText += part;
    };
    qsizetype from = 0;
    const auto hexTo = [&](qsizetype at) {
        at = std::clamp(at, from, bytes.size());
        append(hexText(bytes.sliced(from, at - from)));
        from = at;
    };
    const auto addMark = [&](const Mark &mark) {
        hexTo(mark.position);
        if (!m_lastText.isEmpty())
            m_lastText += u' ';
        m_lastMarks.push_back({m_lastText.size(), mark.text});
        m_lastText += mark.text;
    };
    // An event stands where what follows it (a mark, a byte's digits) begins,
    // or at the end.
    auto mark = marks.begin();
    for (InputEvent &event : m_lastEvents) {
        for (; mark != marks.end() && mark->position < event.offset; ++mark)
            addMark(*mark);
        hexTo(event.offset);
        const bool followed = from < bytes.size() || mark != marks.end();
        event.offset = followed && !m_lastText.isEmpty() ? m_lastText.size() + 1 : m_lastText.size();
    }
    for (; mark != marks.end(); ++mark)
        addMark(*mark);
    append(hexText(bytes.sliced(from)));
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
