#include "link/input_events.h"

#include <QList>

#include <algorithm>
#include <iterator>

namespace morvanel {

namespace {

using Kind = InputEvent::Kind;

// In the order of InputEvent::Kind.
constexpr const char *kKindNames[] = {"lost", "lost-at-least", "lost-uncounted", "break",
                                      "only-in-capture", "port-gone", "port-back"};

bool isLoss(Kind kind)
{
    return kind == Kind::BytesLost || kind == Kind::AtLeastBytesLost || kind == Kind::BytesLostUncounted;
}

Kind joinedLoss(Kind a, Kind b)
{
    if (a == Kind::BytesLostUncounted || b == Kind::BytesLostUncounted)
        return Kind::BytesLostUncounted;
    return a == Kind::BytesLost && b == Kind::BytesLost ? Kind::BytesLost : Kind::AtLeastBytesLost;
}

bool isOfThePort(Kind kind)
{
    return kind == Kind::PortGone || kind == Kind::PortBack;
}

// Where an event of `kind` stands among those at its offset.
int rank(Kind kind)
{
    return kind == Kind::OnlyInCapture ? 0 : isLoss(kind) ? 1 : kind == Kind::Break ? 2 : 3;
}

} // namespace

void addEvent(InputEvents &events, const InputEvent &event)
{
    auto at = events.end();
    while (at != events.begin() && std::prev(at)->offset == event.offset
           && rank(std::prev(at)->kind) > rank(event.kind))
        --at;
    if (at != events.begin() && std::prev(at)->offset == event.offset
        && rank(std::prev(at)->kind) == rank(event.kind) && !isOfThePort(event.kind)) {
        InputEvent &before = *std::prev(at);
        if (isLoss(event.kind))
            before.kind = joinedLoss(before.kind, event.kind);
        before.count = before.kind == Kind::BytesLostUncounted ? 0 : before.count + event.count;
        return;
    }
    events.insert(at, event);
}

void addLosses(InputEvents &events, qsizetype offset, const LineLosses &losses)
{
    if (losses.uncountedLoss)
        addEvent(events, {offset, Kind::BytesLostUncounted, 0});
    else if (losses.overruns > 0)
        addEvent(events, {offset, Kind::AtLeastBytesLost, losses.bytesLost + losses.overruns});
    else if (losses.bytesLost > 0)
        addEvent(events, {offset, Kind::BytesLost, losses.bytesLost});
    if (losses.breaks > 0)
        addEvent(events, {offset, Kind::Break, losses.breaks});
}

QString inputEventsText(const InputEvents &events)
{
    QString text;
    for (const InputEvent &event : events)
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(event.offset)
                    .arg(QLatin1String(kKindNames[int(event.kind)]))
                    .arg(event.count);
    return text;
}

std::optional<InputEvents> inputEventsFromText(QStringView text)
{
    InputEvents events;
    for (QStringView line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const auto fields = line.split(u' ');
        if (fields.size() != 3)
            return std::nullopt;
        bool offsetRead = false;
        bool countRead = false;
        const qsizetype offset = fields[0].toLongLong(&offsetRead);
        const qint64 count = fields[2].toLongLong(&countRead);
        const auto *name = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                        [&](const char *n) { return fields[1] == QLatin1String(n); });
        if (!offsetRead || !countRead || offset < 0 || count < 0 || name == std::end(kKindNames)
            || (!events.empty() && offset < events.back().offset))
            return std::nullopt;
        events.push_back({offset, Kind(name - std::begin(kKindNames)), count});
    }
    return events;
}

} // namespace morvanel
