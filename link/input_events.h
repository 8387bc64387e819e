#pragma once

// What happened on the line among the bytes of one collection, besides the bytes
// themselves: bytes the driver lost, breaks, the oldest bytes that only the
// capture kept, and the port going away and coming back. The serial control gives
// them out beside each Input (its InputEvents property, in the text form below);
// the window draws a mark for each.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace morvanel {

struct InputEvent {
    enum class Kind {
        BytesLost,        // `count` bytes the driver dropped, counted as bytes
        AtLeastBytesLost, // at least `count` bytes: the driver counted overruns, each one byte or more
        BytesLostUncounted, // bytes were lost; the system gives no count (`count` is 0)
        Break,            // `count` breaks on the line
        OnlyInCapture,    // the `count` oldest bytes were dropped uncollected; the capture has them
        PortGone,         // the port's device went away at `count`, in seconds since the epoch
        PortBack,         // the port was opened again at `count`, in seconds since the epoch
    };
    // Where it stands among what Input gave: before the character (text) or the
    // byte (binary input) at this index; the size of the Input for the end.
    qsizetype offset = 0;
    Kind kind = Kind::BytesLost;
    qint64 count = 0;

    friend bool operator==(const InputEvent &, const InputEvent &) = default;
};

// In order of offset; at one offset an OnlyInCapture event comes first, then a
// loss, then a break, then the port's going and coming back in the order they
// happened.
using InputEvents = std::vector<InputEvent>;

// What one look at the driver's counters or error flags found since the last.
struct LineLosses {
    qint64 bytesLost = 0;      // counted as bytes
    qint64 overruns = 0;       // counted as overruns, each of one byte or more
    bool uncountedLoss = false; // lost, with no count
    qint64 breaks = 0;

    [[nodiscard]] bool any() const { return bytesLost || overruns || uncountedLoss || breaks; }
};

// Adds `event` to `events`, where its offset is no less than any there: in its
// place among those at that offset, joined with one of its sort there (counts
// added; a loss with a loss as addLosses says). The port's events are never
// joined: each goes last at its offset.
void addEvent(InputEvents &events, const InputEvent &event);

// Adds what `losses` tells to `events` at `offset` (no less than any offset there):
// at most one loss event and then one break event. A loss joins a loss already at
// that offset, and a break a break: counted bytes and overruns together give
// AtLeastBytesLost with their sum, and an uncounted loss with anything stays uncounted.
void addLosses(InputEvents &events, qsizetype offset, const LineLosses &losses);

// The events as the InputEvents property gives them: one line each, "OFFSET KIND
// COUNT" with KIND one of lost, lost-at-least, lost-uncounted, break,
// only-in-capture, port-gone, port-back (whose COUNT is the time).
[[nodiscard]] QString inputEventsText(const InputEvents &events);
// The events `text` (inputEventsText's form) gives; nothing when it is not that form.
[[nodiscard]] std::optional<InputEvents> inputEventsFromText(QStringView text);

} // namespace morvanel
