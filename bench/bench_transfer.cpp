// Receiving, showing and sending text through a pseudo-terminal, each figure
// measured for the program ("ours") and for a floor doing the same work with
// plain system calls and Qt.
//
//   bench_transfer [--round=R] [Google Benchmark flags]
//
// One process runs one round: every pair with its two sides next to each other,
// in an order that swaps from one round to the next, so that a machine which
// slows down for a while slows both alike. scripts/bench starts one process per
// round, so no round inherits the heap and font caches that earlier rounds grew.
// Benchmarks are named FIGURE/SIDE/round:R; scripts/bench reads them back from
// the JSON output and forms the ratios.
//
//   collect  1 MiB arriving, then Input  | read() into a buffer, then QStringDecoder
//   show     "NHAN" with 1 MiB waiting   | QLineEdit::setText of the text it shows
//   send     Output of 1 MiB             | write() of its UTF-8 bytes
//   growth   1 MiB arriving and "NHAN"   | the same with 16 MiB
//   log      16 MiB received with --log's | the same without it
//            file, then Input of the bytes
//   capture  256 MiB into a --log file on  | a plain read() loop taking the same
//            tmpfs, nobody collecting      | from the line
//            (counters: the reading thread's CPU time, the writer's longest
//            wait for the line to take more, resident growth, and whether
//            the file holds exactly what was sent)

#include "control/capture_file.h"
#include "control/serial_control.h"
#include "link/serial_link.h"
#include "pty_fixture.h"
#include "window/control_pictures.h"
#include "window/form_layout.h"
#include "window/main_window.h"
#include "window/text_box.h"
#include "window/text_box.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace morvanel;
using Clock = std::chrono::steady_clock;

constexpr qsizetype kMiB = 1024 * 1024;
constexpr int kWaitMs = 10'000;

// `size` bytes of UTF-8 as a line might carry them: words, digits, letters of two
// and three bytes, a tab and line endings (which the window shows as pictures).
const QByteArray &lineText(qsizetype size)
{
    static std::map<qsizetype, QByteArray> made;
    QByteArray &bytes = made[size];
    if (bytes.isEmpty()) {
        const QByteArray pattern("PELORIBAX 0123456789 caf\xc3\xa9 \xe2\x82\xac 42\t\xe1\xba\xa0 ok\r\n");
        bytes.reserve(size);
        while (bytes.size() + pattern.size() <= size)
            bytes += pattern;
        bytes.append(size - bytes.size(), '.');
    }
    return bytes;
}

qsizetype textLength(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).size();
}

void record(benchmark::State &state, Clock::time_point start)
{
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

// A pseudo-terminal whose slave side the floor opens itself, raw and non-blocking
// as the control opens it.
struct FloorLine {
    FloorLine()
        : fd(::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios t{};
        if (fd < 0 || ::tcgetattr(fd, &t) != 0)
            return;
        ::cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &t);
    }
    ~FloorLine()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FloorLine(const FloorLine &) = delete;
    FloorLine &operator=(const FloorLine &) = delete;

    test::PseudoTerminal pty;
    int fd;
};

SerialControl::DeviceNaming namingFor(const test::PseudoTerminal &pty)
{
    return [path = pty.slavePath()](int) { return path; };
}

// Writes `bytes` into the line from another thread while the event loop runs, and
// returns once the writer is done, so they all wait for the next collection.
bool sendWhileLooping(const test::PseudoTerminal &pty, const QByteArray &bytes)
{
    QEventLoop loop;
    bool sent = false;
    std::jthread writer([&] {
        sent = pty.send(bytes);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    writer.join();
    return sent;
}

// A Form1 on a serial control that opens the pseudo-terminal, loaded and shown.
struct ShownForm {
    explicit ShownForm(const test::PseudoTerminal &pty)
        : form(std::make_unique<SerialControl>(namingFor(pty)))
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!form.isVisible() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        receive = form.findChild<QPushButton *>(QStringLiteral("Command2"));
        shown = form.findChild<TextBox *>(QStringLiteral("Text2"));
    }
    [[nodiscard]] bool isReady() const { return form.isVisible() && receive && shown; }

    Form1 form;
    QPushButton *receive = nullptr;
    TextBox *shown = nullptr;
};

// Shows `bytes` once before the timed runs: the first long text a window lays
// out loads fallback fonts for the control pictures, which the floor pays in its
// own first run too.
void warmUp(const test::PseudoTerminal &pty, ShownForm &shown, const QByteArray &bytes)
{
    if (sendWhileLooping(pty, bytes))
        shown.receive->click();
}

// collect -------------------------------------------------------------------

void collectOurs(benchmark::State &state, qsizetype size)
{
    test::PseudoTerminal pty;
    SerialControl control(namingFor(pty));
    SerialLink(control).OpenPort();
    const QByteArray &bytes = lineText(size);
    const qsizetype expected = textLength(bytes);

    for (auto _ : state) {
        const auto start = Clock::now();
        if (!sendWhileLooping(pty, bytes))
            return state.SkipWithError("the line took no more bytes");
        QString text = control.getProperty(dispid::Input).bstr();
        qsizetype got = text.size();
        // The last bytes written may reach the line just after the writer returns.
        QDeadlineTimer deadline(kWaitMs);
        while (got < expected && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            got += control.getProperty(dispid::Input).bstr().size();
        }
        record(state, start);
        benchmark::DoNotOptimize(text);
        if (got != expected)
            return state.SkipWithError("collected text has the wrong length");
    }
}

void collectFloor(benchmark::State &state, qsizetype size)
{
    FloorLine line;
    if (line.fd < 0)
        return state.SkipWithError("cannot open the slave side");
    const QByteArray &bytes = lineText(size);
    const qsizetype expected = textLength(bytes);

    for (auto _ : state) {
        const auto start = Clock::now();
        std::jthread writer([&] { line.pty.send(bytes); });
        QByteArray received(size, Qt::Uninitialized);
        qsizetype got = 0;
        while (got < size) {
            pollfd p{line.fd, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0)
                break;
            const ssize_t n = ::read(line.fd, received.data() + got, size - got);
            if (n > 0)
                got += n;
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(received);
        record(state, start);
        benchmark::DoNotOptimize(text);
        if (text.size() != expected)
            return state.SkipWithError("collected text has the wrong length");
    }
}

// log -----------------------------------------------------------------------

// Receives `size` bytes at the line's full speed, timed from the first byte sent
// until the control holds them all; with `logged` every read is also appended to
// a log file, as --log does. The bytes are collected undecoded, so the time is
// the receiving's alone.
void receive(benchmark::State &state, qsizetype size, bool logged)
{
    test::PseudoTerminal pty;
    SerialControl control(namingFor(pty));
    const QTemporaryDir folder;
    std::unique_ptr<CaptureFile> log;
    if (logged) {
        QString problem;
        log = CaptureFile::open(folder.filePath(QStringLiteral("line.log")), pty.slavePath(), problem);
        if (!log)
            return state.SkipWithError("the log file cannot be opened");
        control.setReceiveCapture(log.get());
    }
    SerialLink(control).OpenPort();
    control.putProperty(dispid::InputMode, Variant::fromI2(SerialControl::kInputModeBinary));
    const QByteArray &bytes = lineText(size);

    for (auto _ : state) {
        const auto start = Clock::now();
        if (!sendWhileLooping(pty, bytes))
            return state.SkipWithError("the line took no more bytes");
        qsizetype got = control.getProperty(dispid::Input).bytes().size();
        QDeadlineTimer deadline(kWaitMs);
        while (got < size && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            got += control.getProperty(dispid::Input).bytes().size();
        }
        record(state, start);
        if (got != size)
            return state.SkipWithError("received the wrong number of bytes");
    }
    if (log && QFileInfo(log->path()).size() != size * qint64(state.iterations()))
        return state.SkipWithError("the log file does not hold every byte");
}

// capture -------------------------------------------------------------------

constexpr qsizetype kCaptured = 256 * kMiB;

// The calling thread's CPU time so far, in milliseconds.
double threadCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// This process's resident memory now, in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// Writes kCaptured bytes (lineText(kMiB) over and over) into the line's master
// side as fast as the line takes them, and returns the longest the writer waited
// for it to take any more, in milliseconds.
double flood(const test::PseudoTerminal &pty)
{
    const QByteArray &piece = lineText(kMiB);
    double longest = 0;
    auto progress = Clock::now();
    for (qsizetype written = 0; written < kCaptured;) {
        const qsizetype at = written % kMiB;
        const ssize_t n = ::write(pty.masterFd(), piece.constData() + at, size_t(std::min<qsizetype>(kMiB - at, 64 * 1024)));
        if (n > 0) {
            written += n;
            const auto now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - progress).count());
            progress = now;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return std::numeric_limits<double>::infinity();
        pollfd p{pty.masterFd(), POLLOUT, 0};
        ::poll(&p, 1, kWaitMs);
    }
    return longest;
}

// Whether the file at `path` holds exactly what flood() wrote.
bool holdsTheFlood(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != kCaptured)
        return false;
    for (qsizetype at = 0; at < kCaptured; at += kMiB) {
        if (file.read(kMiB) != lineText(kMiB))
            return false;
    }
    return true;
}

struct CaptureFigures {
    double cpuMs = 0;
    double holdMs = 0;
    double residentGrowth = 0;
    bool exact = false;
};

void report(benchmark::State &state, const CaptureFigures &f)
{
    state.counters["cpu_ms"] = f.cpuMs;
    state.counters["hold_ms"] = f.holdMs;
    state.counters["rss_mib"] = f.residentGrowth;
    state.counters["exact"] = f.exact ? 1 : 0;
}

// The log file's own capture, counting what it was given.
struct CountedCapture final : ReceiveCapture {
    explicit CountedCapture(ReceiveCapture &into)
        : into(into)
    {
    }
    void capture(const char *data, qsizetype size) override
    {
        into.capture(data, size);
        count += size;
    }
    ReceiveCapture &into;
    qsizetype count = 0;
};

// The program's control with a --log file, as the window's; nobody collects
// until all has arrived.
void captureOurs(benchmark::State &state)
{
    test::PseudoTerminal pty;
    QTemporaryDir folder(QStringLiteral("/dev/shm/morvanel-bench-XXXXXX"));
    SerialControl control(namingFor(pty));
    QString problem;
    const std::unique_ptr<CaptureFile> log =
        CaptureFile::open(folder.filePath(QStringLiteral("line.log")), pty.slavePath(), problem);
    if (!folder.isValid() || !log)
        return state.SkipWithError("no log file on /dev/shm");
    CountedCapture counted(*log);
    control.setReceiveCapture(&counted);
    SerialLink(control).OpenPort();
    control.putProperty(dispid::InputMode, Variant::fromI2(SerialControl::kInputModeBinary));

    for (auto _ : state) {
        CaptureFigures f;
        const double residentBefore = residentMiB();
        double residentMost = residentBefore;
        const double cpuBefore = threadCpuMs();
        const auto start = Clock::now();
        std::jthread writer([&] { f.holdMs = flood(pty); });
        QTimer sampling;
        QObject::connect(&sampling, &QTimer::timeout, [&] { residentMost = std::max(residentMost, residentMiB()); });
        sampling.start(50);
        QDeadlineTimer deadline(120'000);
        while (counted.count < kCaptured && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        record(state, start);
        f.cpuMs = threadCpuMs() - cpuBefore;
        writer.join();
        f.residentGrowth = std::max(residentMost, residentMiB()) - residentBefore;
        f.exact = holdsTheFlood(log->path());
        // What the window then shows: the newest 16 MiB, and how many came before.
        const qsizetype kept = control.getProperty(dispid::Input).bytes().size();
        if (kept != SerialControl::kReceiveLimit
            || control.getProperty(dispid::InputEvents).bstr()
                   != QStringLiteral("0 only-in-capture %1\n").arg(kCaptured - kept))
            f.exact = false;
        report(state, f);
    }
}

// A plain read() loop, keeping nothing.
void captureFloor(benchmark::State &state)
{
    FloorLine line;
    if (line.fd < 0)
        return state.SkipWithError("cannot open the slave side");

    for (auto _ : state) {
        CaptureFigures f;
        const double residentBefore = residentMiB();
        const double cpuBefore = threadCpuMs();
        const auto start = Clock::now();
        std::jthread writer([&] { f.holdMs = flood(line.pty); });
        char chunk[64 * 1024];
        qsizetype got = 0;
        while (got < kCaptured) {
            pollfd p{line.fd, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0)
                break;
            const ssize_t n = ::read(line.fd, chunk, sizeof chunk);
            if (n > 0)
                got += n;
            else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
        record(state, start);
        f.cpuMs = threadCpuMs() - cpuBefore;
        writer.join();
        f.residentGrowth = residentMiB() - residentBefore;
        f.exact = got == kCaptured;
        report(state, f);
    }
}

// show ----------------------------------------------------------------------

// Presses "NHAN" with `size` bytes received: with `timeArrival` the time runs from
// the first byte sent, otherwise only from the press, once they all wait.
void pressReceive(benchmark::State &state, qsizetype size, bool timeArrival)
{
    test::PseudoTerminal pty;
    ShownForm shown(pty);
    if (!shown.isReady())
        return state.SkipWithError("the window was not shown");
    const QByteArray &bytes = lineText(size);
    const qsizetype expected = textLength(bytes);
    warmUp(pty, shown, bytes);

    for (auto _ : state) {
        // Not clear(): that records every character for undo, and the next
        // setText would spend its time dropping them.
        shown.shown->setText(QString());
        auto start = Clock::now();
        if (!sendWhileLooping(pty, bytes))
            return state.SkipWithError("the line took no more bytes");
        if (!timeArrival)
            start = Clock::now();
        shown.receive->click();
        record(state, start);
        if (shown.shown->text().size() != expected)
            return state.SkipWithError("the lower box shows text of the wrong length");
    }
}

void showFloor(benchmark::State &state, qsizetype size)
{
    QWidget window;
    window.resize(layout::kClientSize.toPixels());
    auto *box = new QLineEdit(&window);
    box->setGeometry(layout::kText2.toPixels());
    box->setMaxLength(std::numeric_limits<int>::max());
    // As in Form1, the focus is on a button, not on the box that shows the text.
    auto *button = new QPushButton(QStringLiteral("NHAN"), &window);
    button->setGeometry(layout::kCommand2.toPixels());
    button->setFocus(Qt::OtherFocusReason);
    window.show();
    QCoreApplication::processEvents();
    const QString text = withControlPictures(QString::fromUtf8(lineText(size)));
    box->setText(text);

    for (auto _ : state) {
        box->setText(QString());
        const auto start = Clock::now();
        box->setText(text);
        record(state, start);
        if (box->text().size() != text.size())
            return state.SkipWithError("the box shows text of the wrong length");
    }
}

// send ----------------------------------------------------------------------

// Runs `send` while another thread drains the master side; fails the benchmark if
// fewer than `size` bytes come out.
template<typename Send>
void sendDrained(benchmark::State &state, const test::PseudoTerminal &pty, qsizetype size, Send send)
{
    for (auto _ : state) {
        QByteArray received;
        std::jthread reader([&] { received = pty.collect(size); });
        const auto start = Clock::now();
        if (!send())
            return state.SkipWithError("the write failed");
        record(state, start);
        reader.join();
        if (received.size() != size)
            return state.SkipWithError("the other side received the wrong number of bytes");
    }
}

void sendOurs(benchmark::State &state, qsizetype size)
{
    test::PseudoTerminal pty;
    SerialControl control(namingFor(pty));
    SerialLink(control).OpenPort();
    const QString text = QString::fromUtf8(lineText(size));
    sendDrained(state, pty, size, [&] {
        control.putProperty(dispid::Output, Variant::fromBstr(text));
        return true;
    });
}

void sendFloor(benchmark::State &state, qsizetype size)
{
    FloorLine line;
    if (line.fd < 0)
        return state.SkipWithError("cannot open the slave side");
    const QByteArray &bytes = lineText(size);
    sendDrained(state, line.pty, size, [&] {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(line.fd, bytes.constData() + sent, bytes.size() - sent);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{line.fd, POLLOUT, 0};
            if (::poll(&p, 1, kWaitMs) <= 0)
                return false;
        }
        return true;
    });
}

// ---------------------------------------------------------------------------

struct Side {
    std::string name;
    std::function<void(benchmark::State &)> run;
};

struct Figure {
    std::string name;
    Side first;
    Side second;
    int iterations = 0; // 0: as many as fill 0.3 s
};

std::vector<Figure> figures()
{
    using std::placeholders::_1;
    return {
        {"collect", {"ours", std::bind(collectOurs, _1, kMiB)}, {"floor", std::bind(collectFloor, _1, kMiB)}},
        {"show", {"ours", std::bind(pressReceive, _1, kMiB, false)}, {"floor", std::bind(showFloor, _1, kMiB)}, 3},
        {"send", {"ours", std::bind(sendOurs, _1, kMiB)}, {"floor", std::bind(sendFloor, _1, kMiB)}},
        {"growth",
         {"16MiB", std::bind(pressReceive, _1, 16 * kMiB, true)},
         {"1MiB", std::bind(pressReceive, _1, kMiB, true)},
         2},
        {"log",
         {"logged", std::bind(receive, _1, 16 * kMiB, true)},
         {"unlogged", std::bind(receive, _1, 16 * kMiB, false)},
         5},
        {"capture", {"ours", captureOurs}, {"floor", captureFloor}, 1},
    };
}

void registerRound(int round)
{
    const bool swap = round % 2 == 1;
    for (const Figure &figure : figures()) {
        for (const Side *side : {swap ? &figure.second : &figure.first,
                                 swap ? &figure.first : &figure.second}) {
            const std::string name = figure.name + '/' + side->name + "/round:" + std::to_string(round);
            auto *registered = benchmark::RegisterBenchmark(name.c_str(), side->run)
                                   ->UseManualTime()
                                   ->Unit(benchmark::kMicrosecond);
            if (figure.iterations > 0)
                registered->Iterations(figure.iterations);
            else
                registered->MinTime(0.3);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    int round = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--round=", 8) == 0)
            round = std::max(0, std::atoi(argv[i] + 8));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    registerRound(round);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
