// The serial control against a pseudo-terminal: what reaches the line, what comes
// back, and how each failure is reported.

#include "control/serial_control.h"
#include "fake_system.h"
#include "link/serial_link.h"
#include "pty_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace morvanel;
using morvanel::test::FakeSystem;
using morvanel::test::PseudoTerminal;

Q_DECLARE_METATYPE(morvanel::Variant)
using Machine = std::function<void(FakeSystem &)>;
Q_DECLARE_METATYPE(Machine)

namespace {

// The test's application records each failure raised from the event loop (where
// the control reads what arrives), as the program's failure boundary would show it.
class RecordingApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const AutomationError &e) {
            failures.append(e);
        }
        return true;
    }

    QList<AutomationError> failures;
};

RecordingApplication &recordingApp()
{
    return static_cast<RecordingApplication &>(*QCoreApplication::instance());
}

std::unique_ptr<SerialControl> controlOn(const QString &path)
{
    return std::make_unique<SerialControl>([path](int) { return path; });
}

std::unique_ptr<SerialControl> controlOn(const QString &path, SerialControl::ProgressObserver observer)
{
    return std::make_unique<SerialControl>([path](int) { return path; }, std::move(observer));
}

// The error number an access raised, or 0 when it raised nothing.
template<typename Access>
int errorOf(Access &&access)
{
    try {
        access();
    } catch (const AutomationError &e) {
        return e.number();
    }
    return 0;
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Collects through the link until `size` characters have come or `timeoutMs` pass.
QString receiveAtLeast(SerialLink &link, qsizetype size, int timeoutMs = 5000)
{
    QString text = link.Receive();
    QDeadlineTimer deadline(timeoutMs);
    while (text.size() < size && !deadline.hasExpired()) {
        QTest::qWait(10);
        text += link.Receive();
    }
    return text;
}

// The differences between two sets of line settings, named; empty when they match.
QStringList termiosDifferences(const termios &got, const termios &expected)
{
    QStringList differences;
    const auto compare = [&](const char *field, unsigned long a, unsigned long b) {
        if (a != b)
            differences << QStringLiteral("%1 %2 instead of %3").arg(QLatin1String(field)).arg(a, 0, 16).arg(b, 0, 16);
    };
    compare("c_iflag", got.c_iflag, expected.c_iflag);
    compare("c_oflag", got.c_oflag, expected.c_oflag);
    compare("c_cflag", got.c_cflag, expected.c_cflag);
    compare("c_lflag", got.c_lflag, expected.c_lflag);
    compare("input speed", cfgetispeed(&got), cfgetispeed(&expected));
    compare("output speed", cfgetospeed(&got), cfgetospeed(&expected));
    for (int i = 0; i < NCCS; ++i)
        compare(qPrintable(QStringLiteral("c_cc[%1]").arg(i)), got.c_cc[i], expected.c_cc[i]);
    return differences;
}

// A Unix socket bound at `path`, or -1.
int bindSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The number and description of the failure opening `path` raises, with the
// machine's ports read under `systemRoot`.
std::pair<int, QString> openFailure(const QString &path, const QString &systemRoot)
{
    SerialControl control([path](int) { return path; }, {}, systemRoot);
    try {
        SerialLink(control).OpenPort();
    } catch (const AutomationError &e) {
        return {e.number(), e.description()};
    }
    return {0, {}};
}

// Opens files as another user, without the capabilities that let root past any
// file's permissions, for as long as it lives (this thread only).
class FileSystemUser {
public:
    explicit FileSystemUser(uid_t uid)
        : m_previous(uid_t(::setfsuid(uid)))
    {
        m_changed = uid_t(::setfsuid(uid)) == uid;
    }
    ~FileSystemUser() { ::setfsuid(m_previous); }
    FileSystemUser(const FileSystemUser &) = delete;
    FileSystemUser &operator=(const FileSystemUser &) = delete;

    [[nodiscard]] bool changed() const { return m_changed; }

private:
    uid_t m_previous;
    bool m_changed = false;
};

QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

} // namespace

class SerialControlTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openPortGivesRawLine_data();
    void openPortGivesRawLine();
    void settingsChangeAppliesToOpenPort();
    void bytesQueuedBeforeOpenAreDiscarded();

    void outputSendsUtf8Unchanged_data();
    void outputSendsUtf8Unchanged();
    void outputTwiceBackToBack();
    void outputOfOneMebibyteWhilePeerDrains();
    void outputStallFailsAfterLimit_data();
    void outputStallFailsAfterLimit();
    void hangUpDuringStalledOutputFailsAsGone_data();
    void hangUpDuringStalledOutputFailsAsGone();

    void longOutputReportsProgress_data();
    void longOutputReportsProgress();
    void cancelledOutputStopsTheFlow();
    void outputTakenAtOnceNeverReports_data();
    void outputTakenAtOnceNeverReports();

    void inputCollects_data();
    void inputCollects();
    void inputWithNothingWaitingIsEmpty();
    void inputReturnsOnlyWhatCameAfterLastCollection();
    void inputReturnsOneMebibyteReceivedInEventLoop();
    void receiveBufferPausesAtLimitAndLosesNothing();

    void accessFailures_data();
    void accessFailures();
    void openFailures_data();
    void openFailures();
    void lockFiles_data();
    void lockFiles();
    void absentDeviceAdviceListsThePorts_data();
    void absentDeviceAdviceListsThePorts();
    void permissionAdviceNamesTheGroup_data();
    void permissionAdviceNamesTheGroup();
    void destroyingTheControlReleasesThePort();
    void closingLeavesThePortAsFound_data();
    void closingLeavesThePortAsFound();
    void hangUpKeepsEarlierBytesThenFails();
    void readErrorIsReportedOnce();

private:
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<SerialControl> m_control;
    std::unique_ptr<SerialLink> m_link;

    // The descriptor the control opened the port with.
    [[nodiscard]] int controlDescriptor() const
    {
        for (const QFileInfo &entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
            const int fd = entry.fileName().toInt();
            if (fd != m_pty->slaveFd() && entry.symLinkTarget() == m_pty->slavePath())
                return fd;
        }
        return -1;
    }

    void openLink()
    {
        m_control = controlOn(m_pty->slavePath());
        m_link = std::make_unique<SerialLink>(*m_control);
        m_link->OpenPort();
    }
};

void SerialControlTest::init()
{
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY2(m_pty->isValid(), "no pseudo-terminal available");
}

void SerialControlTest::cleanup()
{
    m_link.reset();
    m_control.reset();
    m_pty.reset();
    // A failure raised from the event loop belongs to the test that expects it.
    const QList<AutomationError> unexpected = std::exchange(recordingApp().failures, {});
    for (const AutomationError &e : unexpected)
        qWarning("raised from the event loop: %d %s", e.number(), qPrintable(e.description()));
    QVERIFY(unexpected.isEmpty());
}

void SerialControlTest::openPortGivesRawLine_data()
{
    QTest::addColumn<QString>("settings"); // empty: the link's own settings
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<tcflag_t>("framing");

    // A pseudo-terminal keeps only 8 data bits without parity; other framings are
    // refused, which openFailures covers.
    QTest::newRow("the link's 9600,n,8,1") << QString() << speed_t(B9600) << tcflag_t(CS8);
    QTest::newRow("115200,n,8,2") << "115200,n,8,2" << speed_t(B115200) << tcflag_t(CS8 | CSTOPB);
    QTest::newRow("upper-case 1200,N,8,1") << "1200,N,8,1" << speed_t(B1200) << tcflag_t(CS8);
    QTest::newRow("4000000,n,8,1") << "4000000,n,8,1" << speed_t(B4000000) << tcflag_t(CS8);
}

void SerialControlTest::openPortGivesRawLine()
{
    QFETCH(QString, settings);
    QFETCH(speed_t, speed);
    QFETCH(tcflag_t, framing);

    if (settings.isEmpty()) {
        openLink();
    } else {
        m_control = controlOn(m_pty->slavePath());
        m_control->putProperty(dispid::Settings, Variant::fromBstr(settings));
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    }

    const termios t = m_pty->slaveAttributes();
    QCOMPARE(cfgetispeed(&t), speed);
    QCOMPARE(cfgetospeed(&t), speed);
    QCOMPARE(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), framing);
    QCOMPARE(t.c_cflag & (CREAD | CLOCAL | CRTSCTS), tcflag_t(CREAD | CLOCAL));
    QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), tcflag_t(0));
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(t.c_iflag & (INPCK | PARMRK), tcflag_t(0));
    QCOMPARE(t.c_cc[VMIN], cc_t(1));
    QCOMPARE(m_control->getProperty(dispid::PortOpen).boolStorage(), VARIANT_TRUE);
}

void SerialControlTest::settingsChangeAppliesToOpenPort()
{
    openLink();
    m_control->putProperty(dispid::Settings, Variant::fromBstr(QStringLiteral("57600,n,8,2")));

    const termios t = m_pty->slaveAttributes();
    QCOMPARE(cfgetospeed(&t), speed_t(B57600));
    QCOMPARE(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8 | CSTOPB));
    QCOMPARE(m_control->getProperty(dispid::Settings).bstr(), QStringLiteral("57600,n,8,2"));

    // Settings the device will not keep are refused and the port stays as it was.
    QCOMPARE(errorOf([&] { m_control->putProperty(dispid::Settings, Variant::fromBstr("9600,e,7,1")); }),
             8015);
    const termios after = m_pty->slaveAttributes();
    QCOMPARE(cfgetospeed(&after), speed_t(B57600));
    QCOMPARE(m_control->getProperty(dispid::Settings).bstr(), QStringLiteral("57600,n,8,2"));
}

void SerialControlTest::bytesQueuedBeforeOpenAreDiscarded()
{
    QVERIFY(m_pty->send("stale bytes from before"));
    openLink();
    QVERIFY(m_pty->send("fresh"));
    QCOMPARE(receiveAtLeast(*m_link, 5), QStringLiteral("fresh"));
}

void SerialControlTest::outputSendsUtf8Unchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii with line ends") << QStringLiteral("AT\r\n") << QByteArray("AT\r\n");
    QTest::newRow("two-byte") << QStringLiteral("é") << QByteArray("\xC3\xA9");
    QTest::newRow("three-byte") << QStringLiteral("Truyền") << QByteArray("Truy\xE1\xBB\x81n");
    QTest::newRow("four-byte") << QStringLiteral("\U0001F50C") << QByteArray("\xF0\x9F\x94\x8C");
    QTest::newRow("NUL and DEL") << QString::fromUtf16(u"a\u0000b\u007F", 4) << QByteArray("a\0b\x7F", 4);
    QTest::newRow("empty") << QString() << QByteArray();
}

void SerialControlTest::outputSendsUtf8Unchanged()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    openLink();
    m_link->Transmit(text);
    QCOMPARE(m_pty->collect(bytes.size() + 1, 300), bytes);
}

void SerialControlTest::outputTwiceBackToBack()
{
    openLink();
    m_link->Transmit(QStringLiteral("ping\n"));
    m_link->Transmit(QStringLiteral("ping\n"));
    QCOMPARE(m_pty->collect(11, 300), QByteArray("ping\nping\n"));
}

void SerialControlTest::outputOfOneMebibyteWhilePeerDrains()
{
    openLink();
    const QByteArray bytes = patternBytes(1024 * 1024);
    QByteArray drained;
    std::jthread peer([&] { drained = m_pty->collect(bytes.size() + 1, 2000); });
    m_link->Transmit(QString::fromLatin1(bytes));
    peer.join();
    QCOMPARE(drained.size(), bytes.size());
    QVERIFY(drained == bytes);
}

// An observer that lets the send go on must not change how it fails.
void SerialControlTest::outputStallFailsAfterLimit_data()
{
    QTest::addColumn<bool>("observed");
    QTest::newRow("no observer") << false;
    QTest::newRow("an observer that lets it go on") << true;
}

void SerialControlTest::outputStallFailsAfterLimit()
{
    QFETCH(bool, observed);

    // Nobody reads the other side, so the line fills up and then takes nothing.
    int reports = 0;
    if (observed)
        m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &) {
            ++reports;
            return true;
        });
    else
        m_control = controlOn(m_pty->slavePath());
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();
    try {
        m_link->Transmit(QString::fromLatin1(patternBytes(4 * 1024 * 1024)));
        QFAIL("a send that the device never took returned");
    } catch (const AutomationError &e) {
        QCOMPARE(e.number(), 8019);
        QVERIFY2(e.description().contains(m_pty->slavePath()), qPrintable(e.description()));
    }
    QCOMPARE(reports > 0, observed);
}

void SerialControlTest::hangUpDuringStalledOutputFailsAsGone_data()
{
    outputStallFailsAfterLimit_data();
}

void SerialControlTest::hangUpDuringStalledOutputFailsAsGone()
{
    QFETCH(bool, observed);

    if (observed)
        m_control = controlOn(m_pty->slavePath(), [](const SerialControl::SendProgress &) { return true; });
    else
        m_control = controlOn(m_pty->slavePath());
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();
    // The send fills the line and waits; then the device goes away under it.
    std::jthread peer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        m_pty->hangUp();
    });
    QCOMPARE(errorOf([&] { m_link->Transmit(QString::fromLatin1(patternBytes(4 * 1024 * 1024))); }), 68);
}

void SerialControlTest::longOutputReportsProgress_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("bitsPerCharacter");

    // A pseudo-terminal keeps only 8 data bits without parity.
    QTest::newRow("9600,n,8,1") << "9600,n,8,1" << 10;
    QTest::newRow("115200,n,8,2") << "115200,n,8,2" << 11;
}

void SerialControlTest::longOutputReportsProgress()
{
    QFETCH(QString, settings);
    QFETCH(int, bitsPerCharacter);
    const int baud = settings.section(u',', 0, 0).toInt();

    QList<SerialControl::SendProgress> reports;
    m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &p) {
        reports.append(p);
        return true;
    });
    m_control->putProperty(dispid::Settings, Variant::fromBstr(settings));
    m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));

    // More than the line holds, read slowly enough to take several reports.
    const QByteArray bytes = patternBytes(96 * 1024);
    const test::SlowReader peer(*m_pty, 2048, std::chrono::milliseconds(20));
    m_control->putProperty(dispid::Output, Variant::fromBstr(QString::fromLatin1(bytes)));

    QVERIFY2(reports.size() >= 3, QByteArray::number(reports.size()));
    qsizetype previous = 0;
    for (const auto &report : reports) {
        QCOMPARE(report.total, bytes.size());
        QVERIFY(report.sent >= previous && report.sent < report.total);
        previous = report.sent;
        // What is left, and at most what the system can still hold, at the line's speed.
        const auto atLeast = (report.total - report.sent) * bitsPerCharacter * 1000 / baud;
        const auto atMost = (report.total - report.sent + 64 * 1024) * bitsPerCharacter * 1000 / baud + 1;
        QVERIFY2(report.timeLeft.count() >= atLeast && report.timeLeft.count() <= atMost,
                 qPrintable(QStringLiteral("%1 ms left with %2 of %3 bytes sent")
                                .arg(report.timeLeft.count())
                                .arg(report.sent)
                                .arg(report.total)));
    }
    QVERIFY2(reports.last().sent > reports.first().sent, "the reports did not grow");

    const QByteArray drained = peer.settled();
    QCOMPARE(drained.size(), bytes.size());
    QVERIFY(drained == bytes);
}

void SerialControlTest::cancelledOutputStopsTheFlow()
{
    // The third report cancels.
    QList<SerialControl::SendProgress> reports;
    m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &p) {
        reports.append(p);
        return reports.size() < 3;
    });
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();

    const QByteArray bytes = patternBytes(256 * 1024);
    const test::SlowReader peer(*m_pty, 1024, std::chrono::milliseconds(20));
    QCOMPARE(errorOf([&] { m_link->Transmit(QString::fromLatin1(bytes)); }), 0);
    QCOMPARE(reports.size(), 3);
    const qsizetype handedOver = reports.last().sent;

    // What the line still held when the send was cancelled never reaches the
    // device; what did reach it came in order.
    const QByteArray seen = peer.settled();
    QVERIFY2(seen.size() < handedOver,
             qPrintable(QStringLiteral("the device saw %1 bytes of the %2 handed over")
                            .arg(seen.size())
                            .arg(handedOver)));
    QVERIFY(seen == bytes.left(seen.size()));
    QCOMPARE(m_link->LastText().size(), bytes.size());

    // The port goes on as after any send.
    m_link->Transmit(QStringLiteral("after"));
    QTRY_COMPARE_WITH_TIMEOUT(peer.received().mid(seen.size()), QByteArray("after"), 5000);
    QCOMPARE(reports.size(), 3);
}

void SerialControlTest::outputTakenAtOnceNeverReports_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a few bytes") << QByteArray("AT\r\n");
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("2 KiB") << patternBytes(2048);
}

void SerialControlTest::outputTakenAtOnceNeverReports()
{
    QFETCH(QByteArray, bytes);

    int reports = 0;
    m_control = controlOn(m_pty->slavePath(), [&](const SerialControl::SendProgress &) {
        ++reports;
        return true;
    });
    m_link = std::make_unique<SerialLink>(*m_control);
    m_link->OpenPort();
    m_link->Transmit(QString::fromLatin1(bytes));
    QCOMPARE(m_pty->collect(bytes.size() + 1, 300), bytes);
    QCOMPARE(reports, 0);
}

void SerialControlTest::inputCollects_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals"); // one collection after each
    QTest::addColumn<QStringList>("collected");

    QTest::newRow("ascii")
        << QList<QByteArray>{"OK\r\n"} << QStringList{"OK\r\n"};
    QTest::newRow("multi-byte and four-byte")
        << QList<QByteArray>{"Nh\xE1\xBA\xADn \xF0\x9F\x94\x8C"}
        << QStringList{QStringLiteral("Nhận \U0001F50C")};
    QTest::newRow("character split across two collections")
        << QList<QByteArray>{"a\xF0\x9F", "\x94\x8C" "b"}
        << QStringList{"a", QStringLiteral("\U0001F50Cb")};
    QTest::newRow("invalid byte becomes U+FFFD")
        << QList<QByteArray>{"x\x80y"} << QStringList{QStringLiteral("x\uFFFDy")};
    QTest::newRow("cut-off character, then plain text")
        << QList<QByteArray>{"x\xC3", "yz"} << QStringList{"x", QStringLiteral("\uFFFDyz")};
    QTest::newRow("cut-off character, then a whole one")
        << QList<QByteArray>{"x\xC3", "\xC3\xA9"} << QStringList{"x", QStringLiteral("\uFFFD\u00E9")};
    QTest::newRow("Latin-1 text, then CR LF")
        << QList<QByteArray>{"caf\xE9", "\r\nOK"} << QStringList{"caf", QStringLiteral("\uFFFD\r\nOK")};
    QTest::newRow("three-byte character split after its first byte")
        << QList<QByteArray>{"\xE1", "\xBB\x81n"} << QStringList{"", QStringLiteral("\u1EC1n")};
    QTest::newRow("leading byte order mark kept")
        << QList<QByteArray>{"\xEF\xBB\xBFz"} << QStringList{QStringLiteral("\uFEFFz")};
    QTest::newRow("NUL kept")
        << QList<QByteArray>{QByteArray("a\0b", 3)} << QStringList{QString::fromUtf16(u"a\0b", 3)};
}

void SerialControlTest::inputCollects()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QStringList, collected);

    openLink();

    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        QVERIFY(m_pty->send(arrivals[i]));
        QTest::qWait(100);
        QCOMPARE(m_control->getProperty(dispid::Input).bstr(), collected[i]);
    }
}

void SerialControlTest::inputWithNothingWaitingIsEmpty()
{
    openLink();
    const Variant input = m_control->getProperty(dispid::Input);
    QCOMPARE(input.type(), VT_BSTR);
    QCOMPARE(input.bstr(), QString());
}

void SerialControlTest::inputReturnsOnlyWhatCameAfterLastCollection()
{
    openLink();
    QVERIFY(m_pty->send("first"));
    QCOMPARE(receiveAtLeast(*m_link, 5), QStringLiteral("first"));
    QCOMPARE(m_link->Receive(), QString());
    QVERIFY(m_pty->send("second"));
    QCOMPARE(receiveAtLeast(*m_link, 6), QStringLiteral("second"));
}

void SerialControlTest::inputReturnsOneMebibyteReceivedInEventLoop()
{
    openLink();
    const QByteArray bytes = patternBytes(1024 * 1024);
    std::atomic<bool> sent = false;
    std::jthread peer([&](std::stop_token stop) { sent = m_pty->send(bytes, stop); });
    // The kernel holds only a few KiB; the rest must be moved out by the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
    peer.join();
    QTest::qWait(50);
    const QString text = m_link->Receive();
    QCOMPARE(text.size(), bytes.size());
    QVERIFY(text.toLatin1() == bytes);
}

void SerialControlTest::receiveBufferPausesAtLimitAndLosesNothing()
{
    openLink();
    const qsizetype total = SerialControl::kReceiveLimit + 2 * 1024 * 1024;
    const QByteArray bytes = patternBytes(total);
    std::atomic<bool> sent = false;
    std::atomic<qsizetype> written = 0;
    std::jthread peer([&](std::stop_token stop) { sent = m_pty->send(bytes, stop, &written); });

    // The control fills its buffer and stops reading, so the sender stalls once the
    // line's own buffer is full too.
    QDeadlineTimer deadline(30000);
    qsizetype lastWritten = -1;
    int quietSamples = 0;
    while (quietSamples < 10 && !deadline.hasExpired()) {
        QTest::qWait(100);
        const qsizetype now = written;
        quietSamples = now == lastWritten && now >= SerialControl::kReceiveLimit ? quietSamples + 1 : 0;
        lastWritten = now;
    }
    QVERIFY2(!sent, "the control read past its limit");
    QVERIFY2(quietSamples >= 10, QByteArray::number(qint64(written)));
    QByteArray received = m_link->Receive().toLatin1();
    QVERIFY2(received.size() >= SerialControl::kReceiveLimit, QByteArray::number(received.size()));

    QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
    peer.join();
    QTest::qWait(50);
    received += m_link->Receive().toLatin1();
    QCOMPARE(received.size(), total);
    QVERIFY(received == bytes);
}

void SerialControlTest::accessFailures_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("isPut");
    QTest::addColumn<DispatchId>("id");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<int>("number");

    const auto text = [](const char *s) { return Variant::fromBstr(QString::fromUtf8(s)); };
    QTest::newRow("Output while closed") << false << true << dispid::Output << text("x") << 8018;
    QTest::newRow("Input while closed") << false << false << dispid::Input << Variant() << 8018;
    QTest::newRow("get of Output") << true << false << dispid::Output << Variant() << 394;
    QTest::newRow("put of Input") << true << true << dispid::Input << text("x") << 383;
    QTest::newRow("CommPort while open") << true << true << dispid::CommPort << Variant::fromI2(2) << 8000;
    QTest::newRow("CommPort 0") << false << true << dispid::CommPort << Variant::fromI2(0) << 380;
    QTest::newRow("CommPort 17") << false << true << dispid::CommPort << Variant::fromI2(17) << 380;
    QTest::newRow("CommPort as text") << false << true << dispid::CommPort << text("1") << 380;
    QTest::newRow("PortOpen as number") << false << true << dispid::PortOpen << Variant::fromI2(1) << 380;
    QTest::newRow("PortOpen when open") << true << true << dispid::PortOpen << Variant::fromBool(true) << 8005;
    QTest::newRow("Output as number") << true << true << dispid::Output << Variant::fromI2(65) << 380;
    QTest::newRow("Settings empty") << false << true << dispid::Settings << text("") << 380;
    QTest::newRow("Settings malformed") << false << true << dispid::Settings << text("9600,n,8") << 380;
    QTest::newRow("Settings malformed while open") << true << true << dispid::Settings << text("fast") << 380;
    QTest::newRow("unknown property") << true << false << DispatchId(99) << Variant() << 438;
}

void SerialControlTest::accessFailures()
{
    QFETCH(bool, open);
    QFETCH(bool, isPut);
    QFETCH(DispatchId, id);
    QFETCH(Variant, value);
    QFETCH(int, number);

    m_control = controlOn(m_pty->slavePath());
    if (open)
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));

    QCOMPARE(errorOf([&] {
                 if (isPut)
                     m_control->putProperty(id, value);
                 else
                     (void)m_control->getProperty(id);
             }),
             number);

    // A refused access changes nothing.
    QCOMPARE(m_control->getProperty(dispid::PortOpen).boolValue(), open);
    QCOMPARE(m_control->getProperty(dispid::CommPort).i2(), std::int16_t(1));
    QCOMPARE(m_control->getProperty(dispid::Settings).bstr(), QStringLiteral("9600,n,8,1"));
    QVERIFY(m_pty->collect(1, 50).isEmpty());
}

void SerialControlTest::openFailures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("mentions"); // besides the path

    QTest::newRow("absent device") << "absent" << 8002 << "does not exist";
    QTest::newRow("a symbolic link to nothing") << "dangling link" << 8002 << "does not exist";
    QTest::newRow("a second control on the same device") << "second control" << 8005 << "in use";
    QTest::newRow("another program holds a flock")
        << "flock" << 8005 << "Another serial program has it open";
    QTest::newRow("another program holds exclusive mode") << "exclusive" << 8005 << "exclusive mode";
    QTest::newRow("a character device that is not a tty")
        << "not a tty" << 8015 << "is not a serial device: it is a character device that is not a terminal";
    QTest::newRow("a regular file") << "regular file" << 8015 << "is not a serial device: it is a regular file";
    QTest::newRow("a directory") << "directory" << 8015 << "is not a serial device: it is a directory";
    QTest::newRow("a symbolic link loop") << "loop" << 8015 << "is not a serial device: it is a loop of symbolic links";
    QTest::newRow("a socket") << "socket" << 8015 << "is not a serial device: it is a socket";
    QTest::newRow("a FIFO") << "fifo" << 8015 << "is not a serial device: it is a named pipe";
    QTest::newRow("a pseudo-terminal's master side")
        << "pty master" << 8015 << "is not a serial device: it is the master side of a pseudo-terminal";
    QTest::newRow("1.5 stop bits with 8 data bits") << "9600,n,8,1.5" << 8015 << "line settings 9600,n,8,1.5";
    QTest::newRow("parity the device does not keep") << "9600,e,7,1" << 8015 << "line settings 9600,e,7,1";
}

void SerialControlTest::openFailures()
{
    QFETCH(QString, situation);
    QFETCH(int, number);
    QFETCH(QString, mentions);

    QTemporaryDir scratch;
    QString path = m_pty->slavePath();
    std::unique_ptr<SerialControl> first;
    int lockHolder = -1;
    const QString node = scratch.filePath(QStringLiteral("ttyS0"));

    if (situation == u"absent") {
        path = node;
    } else if (situation == u"dangling link") {
        path = node;
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("gone")), path));
    } else if (situation == u"directory") {
        path = node;
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("ttyS0")));
    } else if (situation == u"loop") {
        path = node;
        QVERIFY(QFile::link(path, path));
    } else if (situation == u"socket") {
        path = node;
        lockHolder = bindSocket(path);
        QVERIFY(lockHolder >= 0);
    } else if (situation == u"fifo") {
        path = node;
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (situation == u"pty master") {
        path = QStringLiteral("/dev/ptmx");
    } else if (situation == u"second control") {
        first = controlOn(path);
        first->putProperty(dispid::PortOpen, Variant::fromBool(true));
    } else if (situation == u"flock") {
        lockHolder = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QCOMPARE(::flock(lockHolder, LOCK_EX | LOCK_NB), 0);
    } else if (situation == u"exclusive") {
        QCOMPARE(::ioctl(m_pty->slaveFd(), TIOCEXCL), 0);
    } else if (situation == u"not a tty") {
        path = QStringLiteral("/dev/null");
    } else if (situation == u"regular file") {
        path = scratch.filePath(QStringLiteral("plain"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    auto control = controlOn(path);
    SerialLink link(*control);
    const bool ownSettings = situation.contains(u',');
    if (ownSettings)
        control->putProperty(dispid::Settings, Variant::fromBstr(situation));

    int raised = 0;
    try {
        if (ownSettings)
            control->putProperty(dispid::PortOpen, Variant::fromBool(true));
        else
            link.OpenPort();
    } catch (const AutomationError &e) {
        raised = e.number();
        QVERIFY2(e.description().contains(path), qPrintable(e.description()));
        QVERIFY2(e.description().contains(mentions), qPrintable(e.description()));
    }
    QCOMPARE(raised, number);
    QCOMPARE(control->getProperty(dispid::PortOpen).boolStorage(), VARIANT_FALSE);
    QCOMPARE(errorOf([&] { link.Transmit(QStringLiteral("x")); }), 8018);

    // A refused open leaves the holder's exclusive mode as it was.
    int exclusive = 0;
    QCOMPARE(::ioctl(m_pty->slaveFd(), TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive != 0, situation == u"second control" || situation == u"exclusive");

    if (lockHolder >= 0)
        ::close(lockHolder);
}

void SerialControlTest::lockFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number");

    QTest::newRow("live holder, pid padded to ten") << "padded" << 8005;
    QTest::newRow("live holder, program and user after the pid") << "named" << 8005;
    QTest::newRow("live holder, program and user on later lines") << "lines" << 8005;
    QTest::newRow("live holder, binary pid") << "binary" << 8005;
    QTest::newRow("holder gone") << "stale" << 0;
    QTest::newRow("a FIFO") << "fifo" << 0;
    QTest::newRow("a symbolic link to the port itself") << "link to port" << 0;
    QTest::newRow("a symbolic link to a live lock file") << "link to lock" << 0;
    QTest::newRow("a directory") << "directory" << 0;
    QTest::newRow("a socket") << "socket" << 0;
    QTest::newRow("a live pid, then more than a lock file holds") << "oversized" << 0;
}

void SerialControlTest::lockFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, number);

    const QString lockPath = QStringLiteral("/run/lock/LCK..") + QFileInfo(m_pty->slavePath()).fileName();
    const QByteArray nativeLock = QFile::encodeName(lockPath);
    struct stat existing {};
    if (::lstat(nativeLock.constData(), &existing) == 0 || ::access("/run/lock", W_OK) != 0)
        QSKIP("cannot make a lock file in /run/lock here");

    // A live process of a known name holds the port.
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(holder.waitForStarted());
    const auto pid = qint32(holder.processId());
    const QByteArray padded = QByteArray::number(pid).rightJustified(10, ' ') + '\n';

    QTemporaryDir scratch;
    int socketFd = -1;
    const auto removeLock = qScopeGuard([&] {
        if (::unlink(nativeLock.constData()) != 0)
            ::rmdir(nativeLock.constData());
        if (socketFd >= 0)
            ::close(socketFd);
        holder.kill();
        holder.waitForFinished();
    });
    const auto writeLock = [](const QString &path, const QByteArray &content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(content) == content.size();
    };

    if (kind == u"padded") {
        QVERIFY(writeLock(lockPath, padded));
    } else if (kind == u"named") {
        QVERIFY(writeLock(lockPath, QByteArray::number(pid).rightJustified(10, ' ') + " minicom root\n"));
    } else if (kind == u"lines") {
        QVERIFY(writeLock(lockPath, padded + "minicom\nroot\n"));
    } else if (kind == u"binary") {
        QVERIFY(writeLock(lockPath, QByteArray(reinterpret_cast<const char *>(&pid), sizeof pid)));
    } else if (kind == u"stale") {
        QVERIFY(writeLock(lockPath, "   4194304\n")); // above the largest pid Linux hands out
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(nativeLock.constData(), 0644), 0);
    } else if (kind == u"link to port") {
        QVERIFY(QFile::link(m_pty->slavePath(), lockPath));
    } else if (kind == u"link to lock") {
        QVERIFY(writeLock(scratch.filePath(QStringLiteral("lock")), padded));
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("lock")), lockPath));
    } else if (kind == u"directory") {
        QCOMPARE(::mkdir(nativeLock.constData(), 0755), 0);
    } else if (kind == u"socket") {
        socketFd = bindSocket(lockPath);
        QVERIFY(socketFd >= 0);
    } else if (kind == u"oversized") {
        QVERIFY(writeLock(lockPath, padded + QByteArray(300, '\n')));
    }

    m_control = controlOn(m_pty->slavePath());
    int raised = 0;
    try {
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    } catch (const AutomationError &e) {
        raised = e.number();
        // The holder is named by its pid and its command name.
        QVERIFY2(e.description().contains(QStringLiteral("process %1 holds its lock file").arg(pid)),
                 qPrintable(e.description()));
        QVERIFY2(e.description().contains(QStringLiteral("That program is \"sleep\"")),
                 qPrintable(e.description()));
    }
    QCOMPARE(raised, number);
    QCOMPARE(m_control->getProperty(dispid::PortOpen).boolValue(), number == 0);
}

void SerialControlTest::absentDeviceAdviceListsThePorts_data()
{
    QTest::addColumn<Machine>("machine");
    QTest::addColumn<QString>("path"); // empty: a path in a scratch folder
    QTest::addColumn<QString>("advice");

    const FakeSystem::Usb ftdi{"0403", "6001", "FTDI", "FT232R USB UART"};
    const FakeSystem::Usb pico{"2e8a", "000a", "Raspberry Pi", "Pico"};

    QTest::newRow("an FTDI adapter")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter("ttyUSB0", ftdi, "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
           })
        << QString()
        << " Serial ports on this machine: /dev/ttyUSB0 (FT232R USB UART). Start Morvanel with one of "
           "them, for example: morvanel /dev/ttyUSB0";
    QTest::newRow("an adapter, a board and a UART")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter("ttyUSB0", ftdi);
               s.addAcmDevice("ttyACM0", pico);
               s.addBuiltinPort("ttyS0", 4);
               s.addBuiltinPort("ttyS1", 0);
           })
        << QString()
        << " Serial ports on this machine: /dev/ttyACM0 (Pico), /dev/ttyS0 (16550A UART), "
           "/dev/ttyUSB0 (FT232R USB UART). Start Morvanel with one of them, for example: "
           "morvanel /dev/ttyACM0";
    const QString none = QStringLiteral(
        " No serial port was found on this machine. To see Morvanel work without hardware, run "
        "scripts/demo from its source tree, or start it with a simulated device's pseudo-terminal: "
        "morvanel /dev/pts/N");
    QTest::newRow("no ports") << Machine([](FakeSystem &s) { s.addBuiltinPort("ttyS0", 0); })
                              << QString() << none;
    // The listing still names a device whose node vanished since; it is no way out.
    QTest::newRow("only the port that failed")
        << Machine([=](FakeSystem &s) { s.addAcmDevice("ttyMORVANELTEST0", pico); })
        << "/dev/ttyMORVANELTEST0" << none;
}

void SerialControlTest::absentDeviceAdviceListsThePorts()
{
    QFETCH(Machine, machine);
    QFETCH(QString, path);
    QFETCH(QString, advice);

    FakeSystem system;
    QVERIFY(system.isValid());
    machine(system);
    QTemporaryDir scratch;
    if (path.isEmpty())
        path = scratch.filePath(QStringLiteral("ttyUSB9"));
    QVERIFY(!QFileInfo::exists(path));

    const auto [number, description] = openFailure(path, system.root());
    QCOMPARE(number, 8002);
    // The first sentence is the failure's own; the advice comes after it.
    const QString first = QStringLiteral("The serial port device %1 does not exist or has no "
                                         "hardware behind it (").arg(path);
    QVERIFY2(description.startsWith(first), qPrintable(description));
    QVERIFY2(description.endsWith(QLatin1String(". Check that the serial adapter is connected.") + advice),
             qPrintable(description));
}

void SerialControlTest::permissionAdviceNamesTheGroup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("advice"); // %1: the device

    QTest::newRow("a device its group may use")
        << 0660 << " Its group dialout may use it: join that group with sudo adduser $USER dialout, "
                   "then log out and in again.";
    QTest::newRow("a device only its owner may use")
        << 0600 << " It belongs to the user root and the group dialout; ask the administrator of "
                   "this machine for access (ls -l %1 shows who may open it).";
}

void SerialControlTest::permissionAdviceNamesTheGroup()
{
    QFETCH(int, mode);
    QFETCH(QString, advice);

    const group *dialout = ::getgrnam("dialout");
    if (::geteuid() != 0 || !dialout)
        QSKIP("needs root and the group dialout: the device is given to that group, and only "
              "root can then be kept out of it");
    const QString path = m_pty->slavePath();
    const QByteArray nativePath = QFile::encodeName(path);
    QCOMPARE(::chown(nativePath.constData(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(nativePath.constData(), mode_t(mode)), 0);

    std::pair<int, QString> failure;
    {
        const FileSystemUser nobody(65534);
        if (!nobody.changed())
            QSKIP("this process cannot act as another user here");
        failure = openFailure(path, FakeSystem().root());
    }
    QCOMPARE(failure.first, 70);
    QCOMPARE(failure.second, QStringLiteral("Permission denied on the serial port device %1.").arg(path)
                                 + advice.arg(path));
}

void SerialControlTest::destroyingTheControlReleasesThePort()
{
    openLink();
    m_link.reset();
    m_control.reset();

    const int fd = ::open(m_pty->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    QCOMPARE(errorOf([&] { openLink(); }), 0);
}

void SerialControlTest::closingLeavesThePortAsFound_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("PortOpen set to false") << "close";
    QTest::newRow("settings changed while open, then closed") << "settings";
    QTest::newRow("control destroyed") << "destroy";
    QTest::newRow("line full and nobody reading, then closed") << "stalled";
    QTest::newRow("process ends through exit() with the port open") << "exit";
}

void SerialControlTest::closingLeavesThePortAsFound()
{
    QFETCH(QString, ending);

    // A port another program left in cooked mode at another speed.
    termios found = m_pty->slaveAttributes();
    found.c_iflag |= ICRNL | IXON;
    found.c_oflag |= OPOST | ONLCR;
    found.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    found.c_cc[VMIN] = 4;
    found.c_cc[VTIME] = 7;
    QCOMPARE(cfsetispeed(&found, B2400), 0);
    QCOMPARE(cfsetospeed(&found, B2400), 0);
    QCOMPARE(::tcsetattr(m_pty->slaveFd(), TCSANOW, &found), 0);
    found = m_pty->slaveAttributes();

    if (ending == u"exit") {
        QProcess child;
        child.start(QStringLiteral(MORVANEL_PORT_LEFT_OPEN), {m_pty->slavePath()});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0,
                 "the child could not open the port: " + child.readAllStandardError());
    } else {
        openLink();
        QVERIFY2(!termiosDifferences(m_pty->slaveAttributes(), found).isEmpty(),
                 "opening the port did not change its settings");
        if (ending == u"settings")
            m_control->putProperty(dispid::Settings, Variant::fromBstr(QStringLiteral("57600,n,8,2")));
        if (ending == u"stalled") {
            // What the control sent sits unread; the rest of the line is filled from
            // the fixture's own end of it.
            m_link->Transmit(QString::fromLatin1(patternBytes(1024)));
            QVERIFY(::fcntl(m_pty->slaveFd(), F_SETFL, ::fcntl(m_pty->slaveFd(), F_GETFL) | O_NONBLOCK) == 0);
            const QByteArray filler = patternBytes(4096);
            while (::write(m_pty->slaveFd(), filler.constData(), filler.size()) > 0) {
            }
            QCOMPARE(errno, EAGAIN);
        }
        if (ending == u"destroy") {
            m_link.reset();
            m_control.reset();
        } else {
            m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
        }
    }

    const QStringList differences = termiosDifferences(m_pty->slaveAttributes(), found);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u", ")));
    int exclusive = -1;
    QCOMPARE(::ioctl(m_pty->slaveFd(), TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 0);
}

void SerialControlTest::hangUpKeepsEarlierBytesThenFails()
{
    openLink();
    // The line breaks off in the middle of a character: it is kept as U+FFFD.
    QVERIFY(m_pty->send("last words \xF0\x9F"));
    QTest::qWait(100);
    m_pty->hangUp();
    QTest::qWait(100); // the control notices the hang-up from the event loop

    // Nothing is left to do: the process must sit idle, not spin on the dead descriptor.
    const double before = processCpuSeconds();
    QTest::qWait(1000);
    const double spent = processCpuSeconds() - before;
    QVERIFY2(spent < 0.2, qPrintable(QStringLiteral("%1 s of CPU in one idle second").arg(spent)));

    QCOMPARE(errorOf([&] { m_link->Transmit(QStringLiteral("x")); }), 68);
    QCOMPARE(m_link->Receive(), QStringLiteral("last words \uFFFD\uFFFD"));
    int number = 0;
    try {
        (void)m_link->Receive();
    } catch (const AutomationError &e) {
        number = e.number();
        QVERIFY2(e.description().contains(m_pty->slavePath()), qPrintable(e.description()));
    }
    QCOMPARE(number, 68);
}

void SerialControlTest::readErrorIsReportedOnce()
{
    openLink();
    // From here a read of the control's descriptor fails with an error that is not
    // a hang-up: it is a directory now, which reads as EISDIR and is always ready.
    const int fd = controlDescriptor();
    QVERIFY(fd >= 0);
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QCOMPARE(::dup2(directory, fd), fd);
    ::close(directory);

    auto &failures = recordingApp().failures;
    failures.clear();
    QTRY_VERIFY(!failures.isEmpty());
    // Left on, reading notifications would raise the same failure on every turn of
    // the event loop.
    QTest::qWait(200);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0].number(), 8020);
    QVERIFY2(failures[0].description().contains(m_pty->slavePath()), qPrintable(failures[0].description()));
    QVERIFY2(failures[0].description().contains(QString::fromLocal8Bit(std::strerror(EISDIR))),
             qPrintable(failures[0].description()));
    failures.clear();
}

int main(int argc, char **argv)
{
    RecordingApplication app(argc, argv);
    SerialControlTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serial_control.moc"
