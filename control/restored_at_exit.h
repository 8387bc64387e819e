#pragma once

// The last resort for leaving ports as they were found: when the process ends
// through exit() without destroying its serial devices (Qt does so when the
// display connection breaks or it gives up), every device still listed here is
// asked to put its port back.

namespace morvanel {

class RestoredAtExit {
public:
    RestoredAtExit(const RestoredAtExit &) = delete;
    RestoredAtExit &operator=(const RestoredAtExit &) = delete;

    // List from the moment the port's own settings are saved until close() has
    // put them back. Devices are listed and unlisted on one thread; unlisting a
    // device that is not listed does nothing.
    void listOpen();
    void unlistOpen();

protected:
    RestoredAtExit() = default;
    ~RestoredAtExit(); // unlists

    // Called at exit for each listed device, most recently opened first. Only
    // system calls: nothing may touch Qt, and a wait for the line to empty is
    // bounded as close()'s is.
    virtual void restoreAtExit() const = 0;

private:
    static void restoreAll();

    static inline RestoredAtExit *s_first = nullptr;
    RestoredAtExit *m_next = nullptr;
    RestoredAtExit *m_previous = nullptr;
    bool m_listed = false;
};

} // namespace morvanel
