#include "window/line_marks.h"

#include "control/printable_text.h"
#include "translations/catalogue.h"
#include "window/control_pictures.h"

#include <algorithm>

namespace morvanel {

namespace {

QString inMarkBrackets(const QString &text)
{
    return QChar(0x27E8) + text + QChar(0x27E9);
}

} // namespace

QString eventMark(const InputEvent &event, const QString &captureName)
{
    using Kind = InputEvent::Kind;
    switch (event.kind) {
    case Kind::BytesLost:
        return inMarkBrackets(translate("LineMarks", "%1 bytes lost").arg(event.count));
    case Kind::AtLeastBytesLost:
        return inMarkBrackets(translate("LineMarks", "at least %1 bytes lost").arg(event.count));
    case Kind::BytesLostUncounted:
        return inMarkBrackets(translate("LineMarks", "bytes lost"));
    case Kind::Break:
        if (event.count == 1)
            return inMarkBrackets(translate("LineMarks", "break"));
        return inMarkBrackets(translate("LineMarks", "%1 breaks").arg(event.count));
    case Kind::OnlyInCapture:
        return inMarkBrackets(translate("LineMarks", "%1 earlier bytes are only in %2")
                                  .arg(event.count)
                                  .arg(printableText(captureName)));
    }
    return {};
}

QString markedText(const QString &received, const InputEvents &events, bool hex,
                   const QString &captureName)
{
    if (events.empty())
        return hex ? received : withControlPictures(received);
    const auto shown = [hex](QStringView part) {
        return hex ? part.toString() : withControlPictures(part.toString());
    };
    QString text;
    qsizetype from = 0;
    for (const InputEvent &event : events) {
        const qsizetype at = std::clamp<qsizetype>(event.offset, from, received.size());
        text += shown(QStringView(received).sliced(from, at - from));
        from = at;
        const QString mark = eventMark(event, captureName);
        if (!hex)
            text += mark;
        else if (at < received.size())
            text += mark + u' ';
        else
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + mark;
    }
    return text + shown(QStringView(received).sliced(from));
}

} // namespace morvanel
