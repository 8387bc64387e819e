#pragma once

// A serial control stand-in that records every property access, hands out queued
// text (or, in binary input mode, bytes) for Input, and can be told to fail at a given property.

#include "link/automation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace morvanel::test {

struct Access {
    enum Kind { Put, Get };
    Kind kind;
    DispatchId id;
    Variant value; // the value put; empty for a get

    friend bool operator==(const Access &, const Access &) = default;
};

class FakeControl final : public Dispatch {
public:
    struct Failure {
        DispatchId id;
        int number;
        QString description;
    };

    void putProperty(DispatchId id, const Variant &value) override
    {
        accesses.append({Access::Put, id, value});
        failIfAsked(id);
        if (id == dispid::InputMode)
            binaryInput = value.i2() == 1;
    }

    [[nodiscard]] Variant getProperty(DispatchId id) override
    {
        accesses.append({Access::Get, id, {}});
        failIfAsked(id);
        if (id == dispid::Input && binaryInput)
            return Variant::fromBytes(pendingBytes.isEmpty() ? QByteArray() : pendingBytes.takeFirst());
        if (id == dispid::Input)
            return Variant::fromBstr(pendingInput.isEmpty() ? QString() : pendingInput.takeFirst());
        if (id == dispid::InputEvents)
            return Variant::fromBstr(pendingEvents.isEmpty() ? QString() : pendingEvents.takeFirst());
        return {};
    }

    // The text each successive Input returns; empty text once they run out.
    QStringList pendingInput;
    // What each successive Input returns once InputMode is 1 (binary).
    QList<QByteArray> pendingBytes;
    // What each successive InputEvents returns (link/input_events.h); empty once they run out.
    QStringList pendingEvents;
    bool binaryInput = false;
    // Raised on the first access to that property.
    std::optional<Failure> failure;
    QList<Access> accesses;

private:
    void failIfAsked(DispatchId id)
    {
        if (failure && failure->id == id) {
            const Failure f = *std::exchange(failure, std::nullopt);
            throw AutomationError(f.number, f.description);
        }
    }
};

} // namespace morvanel::test
