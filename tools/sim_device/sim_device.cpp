// A device for the far end of the serial line, for trying Morvanel and for
// its end-to-end tests without hardware.
//
//     sim_device [--answers FILE] [--pause MS] [--every SECONDS TEXT] [--quiet]
//
// Opens a pseudo-terminal and prints the path of its serial end on the first
// line of standard output; a program that opens that path talks to this
// device. By default the device echoes every byte back. With --answers it
// instead answers each request line from a table (see answer_table.h): a
// request ends with CR or LF, or when the line has been quiet for --pause
// milliseconds (default 300; 0 waits for a line ending), since a program may
// send a text with no line ending. --every sends TEXT (escapes as in the
// table) every SECONDS. What passes is logged on standard error unless
// --quiet. The device runs until SIGINT, SIGTERM or SIGHUP; it then closes its
// end, which the program on the serial end sees as a hang-up.

#include "answer_table.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxPending = 1 << 20;
constexpr int kDefaultPauseMs = 300;

volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal)
{
    g_stopSignal = signal;
}

struct Options {
    std::optional<AnswerTable> answers;
    int pauseMs = kDefaultPauseMs;
    std::optional<double> everySeconds;
    std::string everyText;
    bool quiet = false;
};

[[noreturn]] void usageError(const std::string &message)
{
    std::cerr << "sim_device: " << message << "\n"
              << "usage: sim_device [--answers FILE] [--pause MS] [--every SECONDS TEXT] [--quiet]\n";
    std::exit(2);
}

double parseNumber(const char *text, const char *what)
{
    char *end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1e6)
        usageError(std::string(what) + " must be a number from 0 to 1000000, not \"" + text + "\"");
    return value;
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&](int count) {
            if (i + count >= argc)
                usageError(argument + " needs " + std::to_string(count) + " value(s)");
            return argv + i + 1;
        };
        if (argument == "--answers") {
            try {
                options.answers = AnswerTable::load(value(1)[0]);
            } catch (const std::exception &error) {
                std::cerr << "sim_device: " << error.what() << "\n";
                std::exit(2);
            }
            ++i;
        } else if (argument == "--pause") {
            options.pauseMs = static_cast<int>(parseNumber(value(1)[0], "--pause"));
            ++i;
        } else if (argument == "--every") {
            char **values = value(2);
            options.everySeconds = parseNumber(values[0], "--every SECONDS");
            if (*options.everySeconds < 0.01)
                usageError("--every SECONDS must be at least 0.01");
            try {
                options.everyText = decodeEscapes(values[1]);
            } catch (const std::invalid_argument &error) {
                usageError(std::string("--every TEXT: ") + error.what());
            }
            i += 2;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << "usage: sim_device [--answers FILE] [--pause MS] [--every SECONDS TEXT] [--quiet]\n";
            std::exit(0);
        } else {
            usageError("unknown option " + argument);
        }
    }
    return options;
}

class Device {
public:
    Device(int master, Options options)
        : m_master(master), m_options(std::move(options))
    {
        if (m_options.everySeconds)
            m_nextPeriodic = Clock::now() + period();
    }

    // Runs until a stop signal; returns the exit status.
    int run(const sigset_t &unblocked)
    {
        while (g_stopSignal == 0) {
            pollfd entry{m_master, POLLIN, 0};
            if (!m_pending.empty())
                entry.events |= POLLOUT;
            const std::optional<timespec> timeout = nextTimeout();
            const int ready = ppoll(&entry, 1, timeout ? &*timeout : nullptr, &unblocked);
            if (ready < 0 && errno != EINTR)
                return fail("poll");
            if (ready > 0 && (entry.revents & POLLIN) && !readLine())
                return 1;
            if (ready > 0 && (entry.revents & POLLOUT) && !writePending())
                return 1;
            handleTimers();
        }
        return 0;
    }

private:
    [[nodiscard]] Clock::duration period() const
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(*m_options.everySeconds));
    }

    [[nodiscard]] std::optional<timespec> nextTimeout() const
    {
        std::optional<Clock::time_point> next;
        if (m_options.everySeconds)
            next = m_nextPeriodic;
        if (m_requestDeadline && (!next || *m_requestDeadline < *next))
            next = m_requestDeadline;
        if (!next)
            return std::nullopt;
        const auto left = std::max(Clock::duration::zero(), *next - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }

    void handleTimers()
    {
        const auto now = Clock::now();
        if (m_requestDeadline && now >= *m_requestDeadline)
            finishRequest();
        if (m_options.everySeconds && now >= m_nextPeriodic) {
            send(m_options.everyText);
            m_nextPeriodic = now + period();
        }
    }

    bool readLine()
    {
        char buffer[4096];
        const ssize_t count = read(m_master, buffer, sizeof buffer);
        if (count < 0)
            return errno == EAGAIN || errno == EINTR || fail("read");
        const std::string_view bytes(buffer, static_cast<std::size_t>(count));
        log("received", bytes);
        if (!m_options.answers) {
            send(bytes);
            return true;
        }
        for (const char c : bytes) {
            if (c == '\r' || c == '\n')
                finishRequest();
            else
                m_request += c;
        }
        m_requestDeadline.reset();
        if (!m_request.empty() && m_options.pauseMs > 0)
            m_requestDeadline = Clock::now() + std::chrono::milliseconds(m_options.pauseMs);
        return true;
    }

    void finishRequest()
    {
        m_requestDeadline.reset();
        if (m_request.empty())
            return;
        if (const auto reply = m_options.answers->reply(m_request))
            send(*reply);
        else
            log("no answer for", m_request);
        m_request.clear();
    }

    void send(std::string_view bytes)
    {
        const std::size_t room = kMaxPending - m_pending.size();
        if (bytes.size() > room) {
            log("line full, dropped", bytes.substr(room));
            bytes = bytes.substr(0, room);
        }
        m_pending += bytes;
        writePending();
    }

    bool writePending()
    {
        while (!m_pending.empty()) {
            const ssize_t count = write(m_master, m_pending.data(), m_pending.size());
            if (count < 0)
                return errno == EAGAIN || errno == EINTR || fail("write");
            log("sent", std::string_view(m_pending).substr(0, static_cast<std::size_t>(count)));
            m_pending.erase(0, static_cast<std::size_t>(count));
        }
        return true;
    }

    void log(const char *what, std::string_view bytes) const
    {
        if (!m_options.quiet)
            std::cerr << "sim_device: " << what << " \"" << encodeEscapes(bytes) << "\"\n";
    }

    static bool fail(const char *what)
    {
        std::cerr << "sim_device: " << what << ": " << std::strerror(errno) << "\n";
        return false;
    }

    int m_master;
    Options m_options;
    std::string m_pending;
    std::string m_request;
    std::optional<Clock::time_point> m_requestDeadline;
    Clock::time_point m_nextPeriodic{};
};

} // namespace

int main(int argc, char **argv)
{
    Options options = parseOptions(argc, argv);

    // The serial end starts raw, so that nothing this device sends comes back
    // as a terminal's echo before a program has opened the port.
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    int master = -1;
    int serialEnd = -1;
    char path[256] = {};
    if (openpty(&master, &serialEnd, path, &raw, nullptr) != 0) {
        std::cerr << "sim_device: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
        return 1;
    }
    // Holding the serial end open keeps the line up between programs: the
    // device sees a hang-up only when it stops.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(serialEnd, F_SETFD, FD_CLOEXEC);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, signal);
    sigset_t unblocked;
    sigprocmask(SIG_BLOCK, &stopSignals, &unblocked);
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::cout << path << std::endl;
    if (!options.quiet) {
        std::cerr << "sim_device: " << path << " is ready; "
                  << (options.answers ? "answering from the table (" + std::to_string(options.answers->size()) + " requests)"
                                      : std::string("echoing every byte"))
                  << "\n";
    }

    Device device(master, std::move(options));
    const int status = device.run(unblocked);
    close(master);
    close(serialEnd);
    return status;
}
