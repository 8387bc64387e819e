#include "fake_driver.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <utility>

#include <dlfcn.h>
#include <linux/serial.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace morvanel::test {

namespace {

struct Aim {
    DriverScript script;
    dev_t device = 0;
    std::optional<timespec> emptyAt; // set by the first tcdrain()
    QStringList events;
    int counterLooks = 0;
};

// Not recursive: script(), record() and aimedAt() each take it themselves, so none of them may be
// called with it held.
std::mutex g_mutex;
std::atomic<bool> g_aimed{false};
Aim g_aim;

// RTLD_NEXT finds the definition after this one in the search order; calling the function by its
// plain name would land in the replacement again and recurse. The cast is unchecked, so `Function`
// must match the real signature.
template<typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether `fd` is open on the device the fake is aimed at.
bool aimedAt(int fd)
{
    if (!g_aimed)
        return false;
    // Device numbers are compared, not paths, so a descriptor opened through a symbolic link
    // matches too. st_rdev means something only for device nodes, hence the S_ISCHR test.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode))
        return false;
    const std::lock_guard lock(g_mutex);
    return opened.st_rdev == g_aim.device;
}

// Returns a copy, so the lock is free again before the caller sleeps or records.
DriverScript script()
{
    const std::lock_guard lock(g_mutex);
    return g_aim.script;
}

void record(const QString &event)
{
    const std::lock_guard lock(g_mutex);
    if (g_aim.events.isEmpty() || g_aim.events.back() != event)
        g_aim.events.append(event);
}

int failWith(int error)
{
    errno = error;
    return -1;
}

// Waits, as the driver does, until the transmitter is empty; a signal cuts the
// wait short with EINTR.
int fakeDrain()
{
    timespec emptyAt{};
    {
        // The deadline is fixed once, so a drain called again after a signal waits for the same
        // instant and not for a fresh period.
        const std::lock_guard lock(g_mutex);
        if (!g_aim.emptyAt) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // Never, on a stalled line: a minute is past any wait under test.
            const auto wait = g_aim.script.emptiesAfter.value_or(std::chrono::minutes(1));
            // The sum carries into seconds: 1500 ms from 10 s + 700,000,000 ns gives 2,200,000,000
            // ns, so the deadline is 12 s + 200,000,000 ns.
            const auto nanoseconds = std::chrono::nanoseconds(wait).count() + now.tv_nsec;
            g_aim.emptyAt = timespec{now.tv_sec + time_t(nanoseconds / 1'000'000'000),
                                     long(nanoseconds % 1'000'000'000)};
        }
        emptyAt = *g_aim.emptyAt;
    }
    // Sleeps with the lock released, so other threads can still use the faked calls.
    // clock_nanosleep() returns its error instead of setting errno, which failWith() does here.
    if (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &emptyAt, nullptr) != 0) {
        record(QStringLiteral("draining"));
        return failWith(EINTR);
    }
    // On a stalled line even a wait that runs its full minute ends as EINTR, so "drained" is never
    // recorded there.
    const bool stalled = !script().emptiesAfter;
    record(stalled ? QStringLiteral("draining") : QStringLiteral("drained"));
    return stalled ? failWith(EINTR) : 0;
}

} // namespace

FakeDriver::FakeDriver(const QString &path, const DriverScript &script)
{
    struct stat node {};
    ::stat(QFile::encodeName(path).constData(), &node);
    // The flag goes up only after the aim is complete, so no call is matched against a half-filled
    // one.
    const std::lock_guard lock(g_mutex);
    g_aim = Aim{script, node.st_rdev, std::nullopt, {}};
    g_aimed = true;
}

std::optional<int> FakeDriver::modemLines() const
{
    return script().modemLines;
}

FakeDriver::~FakeDriver()
{
    g_aimed = false;
}

QStringList FakeDriver::events() const
{
    const std::lock_guard lock(g_mutex);
    QStringList events;
    for (const QString &event : g_aim.events) {
        // An interrupted drain that later succeeded counts as one: "draining", "drained", "output
        // discarded" comes back as "drained", "output discarded".
        if (!events.isEmpty() && events.back() == u"draining" && event == u"drained")
            events.back() = event;
        else if (events.isEmpty() || events.back() != event)
            events.append(event);
    }
    return events;
}

// Leaves the drain deadline alone, so a later tcdrain() does not start a new wait.
void FakeDriver::clearEvents()
{
    const std::lock_guard lock(g_mutex);
    g_aim.events.clear();
}

void FakeDriver::setCounters(const LineCounters &counters)
{
    const std::lock_guard lock(g_mutex);
    g_aim.script.counters = counters;
}

int FakeDriver::counterLooks() const
{
    const std::lock_guard lock(g_mutex);
    return g_aim.counterLooks;
}

} // namespace morvanel::test

using namespace morvanel::test;

extern "C" int isatty(int fd) noexcept
{
    if (aimedAt(fd) && script().noHardware) {
        // isatty() reports failure as 0, not -1, so failWith() does not fit.
        errno = EIO;
        return 0;
    }
    return real<int (*)(int)>("isatty")(fd);
}

extern "C" int tcgetattr(int fd, termios *attributes) noexcept
{
    if (aimedAt(fd) && script().noHardware)
        return failWith(EIO);
    return real<int (*)(int, termios *)>("tcgetattr")(fd, attributes);
}

extern "C" int tcsetattr(int fd, int when, const termios *attributes) noexcept
{
    if (aimedAt(fd)) {
        if (script().noHardware)
            return failWith(EIO);
        record(QStringLiteral("settings set"));
    }
    return real<int (*)(int, int, const termios *)>("tcsetattr")(fd, when, attributes);
}

extern "C" int tcflush(int fd, int queues) noexcept
{
    if (aimedAt(fd)) {
        if (script().noHardware)
            return failWith(EIO);
        if (queues == TCOFLUSH || queues == TCIOFLUSH)
            record(QStringLiteral("output discarded"));
    }
    return real<int (*)(int, int)>("tcflush")(fd, queues);
}

extern "C" int tcdrain(int fd)
{
    if (aimedAt(fd))
        return script().noHardware ? failWith(EIO) : fakeDrain();
    return real<int (*)(int)>("tcdrain")(fd);
}

// There is no descriptor to match, so the aim flag alone decides.
extern "C" int timer_create(clockid_t clock, sigevent *event, timer_t *timer) noexcept
{
    if (g_aimed && script().noTimers)
        return failWith(EAGAIN);
    return real<int (*)(clockid_t, sigevent *, timer_t *)>("timer_create")(clock, event, timer);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (aimedAt(fd)) {
        const DriverScript s = script();
        if (s.noHardware)
            return failWith(EIO);
        if (request == TIOCOUTQ && s.queued >= 0) {
            *static_cast<int *>(argument) = s.queued;
            return 0;
        }
        if (request == TIOCGICOUNT) {
            {
                const std::lock_guard lock(g_mutex);
                ++g_aim.counterLooks;
            }
            if (!s.counters)
                return failWith(ENOTTY);
            auto *counts = static_cast<serial_icounter_struct *>(argument);
            *counts = {};
            counts->overrun = s.counters->overrun;
            counts->buf_overrun = s.counters->bufOverrun;
            counts->brk = s.counters->brk;
            return 0;
        }
        if (request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC) {
            if (!s.modemLines)
                return failWith(EINVAL);
            int *lines = static_cast<int *>(argument);
            if (request == TIOCMGET) {
                *lines = *s.modemLines;
                return 0;
            }
            const bool raise = request == TIOCMBIS;
            for (const auto &[bit, name] : {std::pair{TIOCM_DTR, "DTR"}, std::pair{TIOCM_RTS, "RTS"}}) {
                if (*lines & bit)
                    record(QLatin1String(name) + (raise ? QLatin1String(" raised") : QLatin1String(" lowered")));
            }
            const std::lock_guard lock(g_mutex);
            g_aim.script.modemLines = raise ? *g_aim.script.modemLines | *lines
                                            : *g_aim.script.modemLines & ~*lines;
            return 0;
        }
        if (request == TIOCSERGETLSR) {
            if (!s.lineStatus)
                return failWith(ENOTTY);
            *static_cast<unsigned int *>(argument) = s.statusShowsEmpty ? TIOCSER_TEMT : 0;
            return 0;
        }
    }
    return real<int (*)(int, unsigned long, void *)>("ioctl")(fd, request, argument);
}
