#include "window/line_marks.h"

#include "control/printable_text.h"
#include "translations/catalogue.h"
#include "window/control_pictures.h"

#include <QDateTime>

#include <algorithm>

namespace morvanel {

namespace {

QString inMarkBrackets(const QString &text)
{
    return QChar(0x27E8) + text + QChar(0x27E9);
}

QString localTimeOfDay(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QString eventMark(const InputEvent &event, const QString &captureName)
{
    using Kind = InputEvent::Kind;
    switch (event.kind) {
    case Kind::BytesLost:
        if (event.count == 1)
            return inMarkBrackets(translate("LineMarks", "1 byte lost"));
        return inMarkBrackets(translate("LineMarks", "%1 bytes lost").arg(event.count));
    case Kind::AtLeastBytesLost:
        if (event.count == 1)
            return inMarkBrackets(translate("LineMarks", "at least 1 byte lost"));
        return inMarkBrackets(translate("LineMarks", "at least %1 bytes lost").arg(event.count));
    case Kind::BytesLostUncounted:
        return inMarkBrackets(translate("LineMarks", "bytes lost"));
    case Kind::Break:
        if (event.count == 1)
            return inMarkBrackets(translate("LineMarks", "break"));
        return inMarkBrackets(translate("LineMarks", "%1 breaks").arg(event.count));
    case Kind::OnlyInCapture:
        if (event.count == 1)
            return inMarkBrackets(translate("LineMarks", "1 earlier byte is only in %1")
                                      .arg(printableText(captureName)));
        return inMarkBrackets(translate("LineMarks", "%1 earlier bytes are only in %2")
                                  .arg(event.count)
                                  .arg(printableText(captureName)));
    case Kind::PortGone:
        return inMarkBrackets(translate("LineMarks", "port gone %1").arg(localTimeOfDay(event.count)));
    case Kind::PortBack:
        return inMarkBrackets(translate("LineMarks", "port back %1").arg(localTimeOfDay(event.count)));
    }
    return {};
}

QString markedText(const QString &received, const InputEvents &events, bool hex,
                   const QString &captureName)
{
    if (events.empty())
        return hex ? received : withControlPictures(received);
    QString text;
    qsizetype from = 0;
    const auto showTo = [&](qsizetype at) {
        at = std::clamp<qsizetype>(at, from, received.size());
        const QStringView part = QStringView(received).sliced(from, at - from);
        text += hex ? part.toString() : withControlPictures(part.toString());
        from = at;
    };
    for (const InputEvent &event : events) {
        showTo(event.offset);
        const QString mark = eventMark(event, captureName);
        if (!hex)
            text += mark;
        else if (from < received.size())
            text += mark + u' ';
        else
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + mark;
    }
    showTo(received.size());
    return text;
}

} // namespace morvanel
