#pragma once

// When a port's event wait is no use: a driver whose WaitCommEvent keeps ending
// at once with no byte received would turn the wait for received bytes into a
// busy loop, so the device asks for bytes at a fixed interval instead. One wait
// that ends for nothing (a driver may end one when the line's state changes)
// says nothing; a run of them close together does.

#include <chrono>

namespace morvanel {

class EventWaitRule {
public:
    // A run of this many empty ends in a row, all within kWindow of the first,
    // means the wait is no use.
    static constexpr int kEmptyRun = 8;
    static constexpr std::chrono::milliseconds kWindow{100};

    // Records that the wait ended at `now` (any steady clock's time); `empty` when
    // it reported no received byte and none was waiting. Returns whether the wait
    // has now proved no use; it stays so until reset().
    [[nodiscard]] bool recordEnd(std::chrono::milliseconds now, bool empty);
    [[nodiscard]] bool useless() const { return m_useless; }
    void reset() { *this = EventWaitRule(); }

private:
    int m_emptyInRow = 0;
    std::chrono::milliseconds m_runStart{0};
    bool m_useless = false;
};

} // namespace morvanel
