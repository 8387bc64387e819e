// What only the POSIX serial device has, against a pseudo-terminal: lock files,
// device nodes of every kind, the advice built from the machine's ports and the
// device's group, and a read error injected under the control.

#include "control/lock_file.h"
#include "control/native_name.h"
#include "control/port_list.h"
#include "control/receive_decoder.h"
#include "control/serial_control.h"
#include "control_test_support.h"
#include "fake_driver.h"
#include "fake_system.h"
#include "link/serial_link.h"
#include "pty_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <limits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace morvanel;
using namespace morvanel::test;

Q_DECLARE_METATYPE(morvanel::Variant)
using Machine = std::function<void(FakeSystem &)>;
Q_DECLARE_METATYPE(Machine)
Q_DECLARE_METATYPE(morvanel::test::LineCounters)

namespace {

// A Unix socket bound at `path`, or -1.
int bindSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    // The copy brings no terminator. The zeroed structure supplies it, and the length check above
    // leaves room: with the 108 bytes Linux gives sun_path, the longest name accepted has 107.
    std::memcpy(address.sun_path, name.constData(), name.size());
    // Binding is what creates the node in the file system. Nothing listens on it, since the tests
    // need only a node of this kind.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor. Closing it leaves the node in place, so that has to be
    // removed separately.
    return fd;
}

// Opens files as another user, without the capabilities that let root past any
// file's permissions, for as long as it lives (this thread only).
class FileSystemUser {
public:
    // setfsuid() returns the previous id whether or not it succeeded, so this call yields the id
    // to restore but says nothing about success.
    explicit FileSystemUser(uid_t uid)
        : m_previous(uid_t(::setfsuid(uid)))
    {
        // Asking a second time shows the id now in force. Starting from root with uid 65534, the
        // first call returns 0 and this one 65534; an ordinary user 1000 gets 1000 both times, and
        // the change counts as failed.
        m_changed = uid_t(::setfsuid(uid)) == uid;
    }
    ~FileSystemUser() { ::setfsuid(m_previous); }
    // A copy would put the old user back when it died, while the first object still relied on the
    // new one.
    FileSystemUser(const FileSystemUser &) = delete;
    FileSystemUser &operator=(const FileSystemUser &) = delete;

    // Callers must check this before trusting a permission result: if the switch failed, files are
    // still opened as the original user.
    [[nodiscard]] bool changed() const { return m_changed; }

private:
    uid_t m_previous;
    bool m_changed = false;
};

// A machine's /dev/serial/by-id with one adapter's link, under a root of its own
// (the control's system root), that a test points at one device and then another,
// as udev does when the adapter is unplugged and plugged in again.
class ByIdLink {
public:
    ByIdLink()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("dev/serial/by-id"));
        m_path = m_root.filePath(QStringLiteral("dev/serial/by-id/usb-Morvanel_Test_Adapter_0001-if00-port0"));
    }
    [[nodiscard]] QString root() const { return m_root.path(); }
    [[nodiscard]] const QString &path() const { return m_path; }
    // A file under the root that is no device.
    [[nodiscard]] QString regularFile() const
    {
        const QString name = m_root.filePath(QStringLiteral("not-a-port"));
        QFile file(name);
        return file.open(QIODevice::WriteOnly) ? name : QString();
    }

    // Replaces the link at once, as a rename does.
    bool pointAt(const QString &target) const
    {
        const QByteArray next = QFile::encodeName(m_path + QLatin1String(".next"));
        return ::symlink(QFile::encodeName(target).constData(), next.constData()) == 0
            && ::rename(next.constData(), QFile::encodeName(m_path).constData()) == 0;
    }
    bool remove() const { return QFile::remove(m_path); }

private:
    QTemporaryDir m_root;
    QString m_path;
};

// What one or more collections through a link gave: the text (or hex text), and
// the events among it, each "OFFSET KIND" (link/input_events.h) with OFFSET in
// `text`, and " at a wrong time" after the port's events whose time is not
// between the collector's `since` and its last collection.
struct Collected {
    QString text;
    QStringList events;

    friend bool operator==(const Collected &, const Collected &) = default;
};

char *toString(const Collected &collected)
{
    return QTest::toString(collected.text + QLatin1String(" | ") + collected.events.join(u", "));
}

// Keeps every byte the control captures.
// The bytes captured, "<reopened>" where the control said the device was reopened.
struct KeptCapture final : ReceiveCapture {
    void capture(const char *data, qsizetype size) override { bytes.append(data, size); }
    void deviceReopened() override { bytes.append("<reopened>"); }
    QByteArray bytes;
};

// Collects through `link` (text or hex) until as much text and as many events as
// `expected` has were given, or five seconds pass; the port's events are to be
// from `since` (seconds since the epoch) on.
Collected collect(SerialLink &link, const Collected &expected, qint64 since)
{
    Collected collected;
    QDeadlineTimer deadline(5000);
    do {
        const QString text = link.parameters().byteInput ? link.ReceiveHex() : link.Receive();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Hex text from two collections is set apart as its bytes are.
        if (link.parameters().byteInput && !collected.text.isEmpty() && !text.isEmpty())
            collected.text += u' ';
        const qsizetype shift = collected.text.size();
        collected.text += text;
        for (InputEvent event : link.LastEvents()) {
            const bool ofThePort = event.kind == InputEvent::Kind::PortGone
                || event.kind == InputEvent::Kind::PortBack;
            const bool timely = !ofThePort || (event.count >= since && event.count <= now);
            event.offset += shift;
            collected.events << inputEventsText({event}).section(u' ', 0, 1)
                    + (timely ? QString() : QStringLiteral(" at a wrong time"));
        }
        if (collected.text.size() >= expected.text.size()
            && collected.events.size() >= expected.events.size())
            break;
        QTest::qWait(10);
    } while (!deadline.hasExpired());
    return collected;
}

// The error an access raised, whole; number 0 when it raised nothing.
template<typename Access>
AutomationError failureOf(Access &&access)
{
    try {
        access();
    } catch (const AutomationError &e) {
        return e;
    }
    return AutomationError(0, {});
}

// A machine of the test's own for the control's lock folders and /dev/serial
// links: run/lock open to all as /run/lock is, var/lock leading to it, and a
// by-id and a by-path link to `device` (and a by-id link to another device).
class LockMachine {
public:
    explicit LockMachine(const QString &device)
    {
        QDir root(m_dir.path());
        // Every user may look into it, as into /.
        m_valid = m_dir.isValid() && ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0
            && root.mkpath(QStringLiteral("run/lock"))
            && root.mkpath(QStringLiteral("var")) && root.mkpath(QStringLiteral("dev/serial/by-id"))
            && root.mkpath(QStringLiteral("dev/serial/by-path"))
            && ::chmod(QFile::encodeName(lockFolder()).constData(), 01777) == 0
            && QFile::link(QStringLiteral("../run/lock"), root.filePath(QStringLiteral("var/lock")))
            && QFile::link(device, root.filePath(QLatin1String("dev/serial/by-id/") + kById))
            && QFile::link(device, root.filePath(QLatin1String("dev/serial/by-path/") + kByPath))
            && QFile::link(QStringLiteral("/dev/null"),
                           root.filePath(QStringLiteral("dev/serial/by-id/usb-Other_Device-if00")));
    }

    static constexpr auto kById = "usb-Morvanel_Test_Port_T1-if00-port0";
    static constexpr auto kByPath = "pci-0000:00:14.0-usb-0:9:1.0-port0";

    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] QString lockFolder() const { return m_dir.filePath(QStringLiteral("run/lock")); }
    [[nodiscard]] QString lockPath(const QString &name) const
    {
        return lockFolder() + QLatin1String("/LCK..") + name;
    }
    // The names of the lock files in `folder`, sorted, read as their bytes.
    [[nodiscard]] static QStringList locksIn(const QString &folder)
    {
        QStringList names;
        DIR *entries = ::opendir(nativeName(folder).constData());
        if (!entries)
            return names;
        while (const dirent *entry = ::readdir(entries)) {
            const QString file = textOfNativeName(entry->d_name);
            if (file.startsWith(QLatin1String("LCK..")))
                names.append(file.mid(5));
        }
        ::closedir(entries);
        names.sort();
        return names;
    }

    // The names the control locks the pseudo-terminal at `device` by, sorted.
    [[nodiscard]] static QStringList namesFor(const QString &device)
    {
        QStringList names{QFileInfo(device).fileName(), device.mid(5).replace(u'/', u'_'),
                          QLatin1String(kById), QLatin1String("serial_by-id_") + QLatin1String(kById),
                          QLatin1String(kByPath),
                          QLatin1String("serial_by-path_") + QLatin1String(kByPath)};
        names.sort();
        return names;
    }

    std::unique_ptr<SerialControl> control(const QString &path) const
    {
        return std::make_unique<SerialControl>([path](int) { return path; },
                                               SerialControl::ProgressObserver{}, root());
    }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Watches a device node for being opened, from construction on.
class OpenWatch {
public:
    explicit OpenWatch(const QString &path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_valid = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    [[nodiscard]] bool isValid() const { return m_valid; }
    // Whether anything opened the node since the watch began.
    [[nodiscard]] bool opened() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd = -1;
    bool m_valid = false;
};

// Lock files are named by bytes (native_name.h), as the control names them.
bool writeLock(const QString &path, const QByteArray &content)
{
    const int fd = ::open(nativeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QFile file;
    return file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        && file.write(content) == content.size();
}

QByteArray fileContent(const QString &path)
{
    const int fd = ::open(nativeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("(cannot be read)");
    return file.readAll();
}

} // namespace

Q_DECLARE_METATYPE(Collected)

class SerialControlPosixTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nodesThatAreNoSerialPort_data();
    void nodesThatAreNoSerialPort();
    void lockFiles_data();
    void lockFiles();
    void locksWhileOpen_data();
    void locksWhileOpen();
    void locksEnd_data();
    void locksEnd();
    void absentDeviceAdviceListsThePorts_data();
    void absentDeviceAdviceListsThePorts();
    void permissionAdviceNamesTheGroup_data();
    void permissionAdviceNamesTheGroup();
    void readErrorIsReportedOnce();
    void xonXoffIsTheDriversOwn();
    void lossesAreToldAfterTheReadThatSawThem_data();
    void lossesAreToldAfterTheReadThatSawThem();
    void lossAmongDroppedBytesIsStillTold();
    void sentBytesOutliveTheEnd_data();
    void sentBytesOutliveTheEnd();
    void reconnectReopensTheSameDevice_data();
    void reconnectReopensTheSameDevice();
    void reopenWaitsForARefusingDeviceButNotForAWrongOne_data();
    void reopenWaitsForARefusingDeviceButNotForAWrongOne();
    void hangUpWhileReadingIsPausedIsNoticed();
    void sendUnderWayStopsWhenThePortGoes();

private:
    // The order matters: the link refers to the control, and the control has the terminal's slave
    // open. Members die in reverse order, so each goes before what it depends on.
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<SerialControl> m_control;
    std::unique_ptr<SerialLink> m_link;

    // The descriptor the control opened the port with.
    [[nodiscard]] int controlDescriptor() const
    {
        // Every entry here is a link named after a descriptor number. The filter asks for system
        // entries, which include device nodes such as the terminal's slave.
        for (const QFileInfo &entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
            const int fd = entry.fileName().toInt();
            // The fixture has the same slave open itself, so the path alone would match two
            // descriptors. Its own is ruled out by number.
            if (fd != m_pty->slaveFd() && entry.symLinkTarget() == m_pty->slavePath())
                return fd;
        }
        return -1;
    }

    // The control has to exist first, because the link is built on a reference to it. Tests that
    // need a refused open build their own control instead.
    void openLink()
    {
        m_control = controlOn(m_pty->slavePath());
        m_link = std::make_unique<SerialLink>(*m_control);
        m_link->OpenPort();
    }

    // Opens `path` (the adapter's link or m_pty's own node, whose link `byId`
    // holds) with a link that reconnects.
    void openReconnecting(const ByIdLink &byId, const QString &path, LinkParameters parameters = {})
    {
        QVERIFY(byId.pointAt(m_pty->slavePath()));
        m_control = std::make_unique<SerialControl>([path](int) { return path; },
                                                    SerialControl::ProgressObserver(), byId.root());
        parameters.reconnect = true;
        m_link = std::make_unique<SerialLink>(*m_control, parameters);
        m_link->OpenPort();
    }
    // Unplugs m_pty and waits for a send to find the port gone.
    void unplug()
    {
        m_pty->hangUp();
        const AutomationError gone = failureOf([&] { m_link->Transmit(QStringLiteral("lost")); });
        QCOMPARE(gone.number(), 68);
        QVERIFY2(gone.description().contains(QLatin1String("comes back")), qPrintable(gone.description()));
    }
};

void SerialControlPosixTest::init()
{
    m_pty = std::make_unique<PseudoTerminal>();
    // When this fails Qt Test does not run the test function, so the tests use m_pty without
    // checking it again.
    QVERIFY2(m_pty->isValid(), "no pseudo-terminal available");
}

void SerialControlPosixTest::cleanup()
{
    // Users go before what they use: first the link, then the control with its open port, and the
    // terminal last.
    m_link.reset();
    m_control.reset();
    m_pty.reset();
    // A failure raised from the event loop belongs to the test that expects it.
    QVERIFY(takeUnexpectedFailures().isEmpty());
}

// Nodes that exist and are no serial port, or are not there at all behind a
// name: each gets its own number and names what it is.
void SerialControlPosixTest::nodesThatAreNoSerialPort_data()
{
    // The situation picks the branch that builds the node in the test below.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("mentions"); // besides the path

    // The link itself exists, but following it finds nothing, so the expected number is 8002, the
    // one an absent device gives. The rows below expect 8015, for a path that leads to the wrong
    // kind of thing.
    QTest::newRow("a symbolic link to nothing") << "dangling link" << 8002 << "does not exist";
    QTest::newRow("a directory") << "directory" << 8015 << "is not a serial device: it is a directory";
    QTest::newRow("a symbolic link loop") << "loop" << 8015 << "is not a serial device: it is a loop of symbolic links";
    QTest::newRow("a socket") << "socket" << 8015 << "is not a serial device: it is a socket";
    QTest::newRow("a FIFO") << "fifo" << 8015 << "is not a serial device: it is a named pipe";
    QTest::newRow("a pseudo-terminal's master side")
        << "pty master" << 8015 << "is not a serial device: it is the master side of a pseudo-terminal";
}

void SerialControlPosixTest::nodesThatAreNoSerialPort()
{
    QFETCH(QString, situation);
    QFETCH(int, number);
    QFETCH(QString, mentions);

    QTemporaryDir scratch;
    // The name is that of an ordinary serial port, so the refusal has to come from the kind of
    // node and not from its name.
    QString path = scratch.filePath(QStringLiteral("ttyS0"));
    int socketFd = -1;

    if (situation == u"dangling link") {
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("gone")), path));
    } else if (situation == u"directory") {
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("ttyS0")));
    } else if (situation == u"loop") {
        // The link points at itself, so resolving it never ends at a node.
        QVERIFY(QFile::link(path, path));
    } else if (situation == u"socket") {
        socketFd = bindSocket(path);
        QVERIFY(socketFd >= 0);
    } else if (situation == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (situation == u"pty master") {
        // This node is there already, and opening it gives the master side of a new
        // pseudo-terminal. The scratch path is not used in this row.
        path = QStringLiteral("/dev/ptmx");
    }
    // QVERIFY and QCOMPARE leave the function on failure, so the descriptor is closed by a guard.
    // The socket's node goes with the scratch folder.
    const auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
    });

    auto control = controlOn(path);
    SerialLink link(*control);
    // Stays 0 if OpenPort() returns normally, and then the comparison with the expected number
    // fails.
    int raised = 0;
    try {
        link.OpenPort();
    } catch (const AutomationError &e) {
        raised = e.number();
        QVERIFY2(e.description().contains(path), qPrintable(e.description()));
        QVERIFY2(e.description().contains(mentions), qPrintable(e.description()));
    }
    QCOMPARE(raised, number);
    // A refused open must leave the control closed, and sending through it must raise 8018 rather
    // than go anywhere.
    QCOMPARE(control->getProperty(dispid::PortOpen).boolStorage(), VARIANT_FALSE);
    QCOMPARE(errorOf([&] { link.Transmit(QStringLiteral("x")); }), 8018);
}

void SerialControlPosixTest::lockFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("port");     // how the port is named: its device, or a link to it
    QTest::addColumn<QString>("lockName"); // the name the lock is made under
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("taken"); // whether the control holds that lock file once open

    QTest::newRow("live holder, pid padded to ten") << "padded" << "device" << "as named" << 8005 << false;
    QTest::newRow("live holder, program and user after the pid") << "named" << "device" << "as named" << 8005 << false;
    QTest::newRow("live holder, program and user on later lines") << "lines" << "device" << "as named" << 8005 << false;
    QTest::newRow("live holder, binary pid") << "binary" << "device" << "as named" << 8005 << false;
    QTest::newRow("holder gone: taken over") << "stale" << "device" << "as named" << 0 << true;
    QTest::newRow("this pid, left by an earlier process: taken over") << "own pid" << "device" << "as named" << 0 << true;
    QTest::newRow("another user's stale lock in the sticky folder: gone on without")
        << "other user's stale" << "device" << "as named" << 0 << false;
    QTest::newRow("a FIFO") << "fifo" << "device" << "as named" << 0 << false;
    QTest::newRow("a symbolic link to the port itself") << "link to port" << "device" << "as named" << 0 << false;
    QTest::newRow("a symbolic link to a live lock file") << "link to lock" << "device" << "as named" << 0 << false;
    QTest::newRow("a directory") << "directory" << "device" << "as named" << 0 << false;
    QTest::newRow("a socket") << "socket" << "device" << "as named" << 0 << false;
    QTest::newRow("a live pid, then more than a lock file holds") << "oversized" << "device" << "as named" << 0 << false;
    QTest::newRow("a lock file this user cannot read") << "unreadable" << "device" << "as named" << 8005 << false;
    // Other programs create their lock file and then write their pid into it.
    QTest::newRow("an empty lock file, as another program's is until its pid is in")
        << "empty" << "device" << "as named" << 8005 << false;

    // The names other programs lock a port by, whichever name it is opened by here.
    QTest::newRow("locked as pts_N") << "padded" << "device" << "below /dev" << 8005 << false;
    QTest::newRow("opened by a link, locked by the link's name") << "padded" << "link" << "as named" << 8005 << false;
    QTest::newRow("opened by a link, locked by the device's name") << "padded" << "link" << "device" << 8005 << false;
    QTest::newRow("opened by a link, locked as pts_N") << "padded" << "link" << "below /dev" << 8005 << false;
    QTest::newRow("opened by a link named by bytes that are not UTF-8, locked by its name")
        << "padded" << "link not UTF-8" << "as named" << 8005 << false;
    QTest::newRow("locked by its by-id link's name") << "padded" << "device" << "by-id" << 8005 << false;
    QTest::newRow("locked as ser2net names its by-id link") << "padded" << "device" << "serial_by-id" << 8005 << false;
    QTest::newRow("locked as ser2net names its by-path link") << "padded" << "link" << "serial_by-path" << 8005 << false;
}

void SerialControlPosixTest::lockFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, port);
    QFETCH(QString, lockName);
    QFETCH(int, number);
    QFETCH(bool, taken);

    QTemporaryDir scratch;
    const QString device = m_pty->slavePath();
    const LockMachine machine(device);
    QVERIFY(machine.isValid());
    QString path = device;
    if (port == u"link") {
        path = scratch.filePath(QStringLiteral("serial-port"));
        QVERIFY(QFile::link(device, path));
    } else if (port == u"link not UTF-8") {
        path = scratch.filePath(QStringLiteral("serial-port")) + QChar(0xDCE9);
        QCOMPARE(::symlink(nativeName(device).constData(), nativeName(path).constData()), 0);
    }
    QString name = QFileInfo(path).fileName();
    if (lockName == u"device")
        name = QFileInfo(device).fileName();
    else if (lockName == u"below /dev")
        name = device.mid(int(qstrlen("/dev/"))).replace(u'/', u'_');
    else if (lockName == u"by-id")
        name = QLatin1String(LockMachine::kById);
    else if (lockName == u"serial_by-id")
        name = QLatin1String("serial_by-id_") + QLatin1String(LockMachine::kById);
    else if (lockName == u"serial_by-path")
        name = QLatin1String("serial_by-path_") + QLatin1String(LockMachine::kByPath);
    const QString lockPath = machine.lockPath(name);
    const QByteArray nativeLock = nativeName(lockPath);

    // A live process of a known name holds the port.
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(holder.waitForStarted());
    const auto pid = qint32(holder.processId());
    const QByteArray padded = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    const QByteArray stale = "   4194304\n"; // above the largest pid Linux hands out

    int socketFd = -1;
    const auto removeLock = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
        holder.kill();
        holder.waitForFinished();
    });

    const bool asOtherUser = kind == u"unreadable" || kind == u"other user's stale";
    if (kind == u"padded") {
        QVERIFY(writeLock(lockPath, padded));
    } else if (kind == u"named") {
        QVERIFY(writeLock(lockPath, QByteArray::number(pid).rightJustified(10, ' ') + " minicom root\n"));
    } else if (kind == u"lines") {
        QVERIFY(writeLock(lockPath, padded + "minicom\nroot\n"));
    } else if (kind == u"binary") {
        QVERIFY(writeLock(lockPath, QByteArray(reinterpret_cast<const char *>(&pid), sizeof pid)));
    } else if (kind == u"stale") {
        QVERIFY(writeLock(lockPath, stale));
    } else if (kind == u"own pid") {
        QVERIFY(writeLock(lockPath, lockFileContent(::getpid())));
    } else if (kind == u"other user's stale") {
        QVERIFY(writeLock(lockPath, stale));
        QCOMPARE(::chown(nativeLock.constData(), 65533, 65533), 0);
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
    } else if (kind == u"empty") {
        QVERIFY(writeLock(lockPath, QByteArray()));
    } else if (kind == u"unreadable") {
        // Root's lock of a live holder, which only root may read.
        QVERIFY(writeLock(lockPath, padded));
        QCOMPARE(::chmod(nativeLock.constData(), 0600), 0);
    }
    if (asOtherUser) {
        // The port itself anyone may open.
        QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0666), 0);
    }
    // Only a regular file is read: a FIFO would not answer.
    struct stat before {};
    const QByteArray contentBefore = ::lstat(nativeLock.constData(), &before) == 0 && S_ISREG(before.st_mode)
        ? fileContent(lockPath)
        : QByteArray();

    m_control = machine.control(path);
    const OpenWatch watch(device);
    QVERIFY(watch.isValid());
    int raised = 0;
    try {
        std::optional<FileSystemUser> otherUser;
        if (asOtherUser) {
            if (::geteuid() != 0)
                QSKIP("needs root: the lock file is another user's, and the test opens the port as a third");
            otherUser.emplace(65534);
            if (!otherUser->changed())
                QSKIP("this process cannot act as another user here");
        }
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    } catch (const AutomationError &e) {
        raised = e.number();
        if (kind == u"unreadable") {
            // Nobody can tell who holds it: the box says where the lock is.
            QVERIFY2(e.description().contains(
                         QStringLiteral("its lock file %1 exists but cannot be read (%2)")
                             .arg(lockPath, QString::fromLocal8Bit(std::strerror(EACCES)))),
                     qPrintable(e.description()));
        } else if (kind == u"empty") {
            QVERIFY2(e.description().contains(QStringLiteral("its lock file %1 is empty").arg(lockPath)),
                     qPrintable(e.description()));
        } else {
            // The holder is named by its pid, its lock file and its command name.
            QVERIFY2(e.description().contains(
                         QStringLiteral("process %1 holds its lock file %2)").arg(pid).arg(lockPath)),
                     qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("That program is \"sleep\"")),
                     qPrintable(e.description()));
        }
    }
    QCOMPARE(raised, number);
    QCOMPARE(m_control->getProperty(dispid::PortOpen).boolValue(), number == 0);
    // A held port is not even opened, so its modem lines do not move; an open
    // is seen by the watch.
    QCOMPARE(watch.opened(), number == 0);

    QStringList others = LockMachine::locksIn(machine.lockFolder());
    others.removeOne(name);
    if (number != 0) {
        // Refused: nothing of this process's is left, and the holder's lock is as it was.
        QCOMPARE(others, QStringList());
        QCOMPARE(fileContent(lockPath), contentBefore);
        return;
    }
    QStringList expected = LockMachine::namesFor(device);
    expected.removeOne(name);
    QCOMPARE(others, expected);
    for (const QString &lock : expected)
        QCOMPARE(fileContent(machine.lockPath(lock)), lockFileContent(::getpid()));
    if (taken)
        QCOMPARE(fileContent(lockPath), lockFileContent(::getpid()));
    else if (!contentBefore.isEmpty())
        QCOMPARE(fileContent(lockPath), contentBefore);
    else
        QVERIFY(QFileInfo(lockPath).exists() || QFileInfo(lockPath).isSymLink());
}

// Where the lock files go: each lock folder once, and none is needed.
void SerialControlPosixTest::locksWhileOpen_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("written"); // whether lock files are expected at all
    QTest::addColumn<bool>("separate"); // whether var/lock holds a copy of its own

    QTest::newRow("var/lock leads to run/lock: written once") << "linked" << true << false;
    QTest::newRow("var/lock a folder of its own: written in both") << "separate" << true << true;
    QTest::newRow("no lock folder: opened without") << "none" << false << false;
    QTest::newRow("a lock folder this user may not write: opened without") << "read-only" << false << false;
}

void SerialControlPosixTest::locksWhileOpen()
{
    QFETCH(QString, layout);
    QFETCH(bool, written);
    QFETCH(bool, separate);

    const QString device = m_pty->slavePath();
    const LockMachine machine(device);
    QVERIFY(machine.isValid());
    const QString varLock = QDir(machine.root()).filePath(QStringLiteral("var/lock"));
    std::optional<FileSystemUser> otherUser;
    if (layout == u"separate") {
        QVERIFY(QFile::remove(varLock));
        QVERIFY(QDir().mkdir(varLock));
    } else if (layout == u"none") {
        QVERIFY(QFile::remove(varLock));
        QVERIFY(QDir(machine.lockFolder()).removeRecursively());
    } else if (layout == u"read-only") {
        if (::geteuid() != 0)
            QSKIP("needs root: the lock folder is root's, and the test opens the port as another user");
        QCOMPARE(::chmod(QFile::encodeName(machine.lockFolder()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0666), 0);
        otherUser.emplace(65534);
        if (!otherUser->changed())
            QSKIP("this process cannot act as another user here");
    }

    m_control = machine.control(device);
    m_control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    otherUser.reset();
    const QStringList expected = written ? LockMachine::namesFor(device) : QStringList();
    QCOMPARE(LockMachine::locksIn(machine.lockFolder()), expected);
    if (separate)
        QCOMPARE(LockMachine::locksIn(varLock), expected);
    for (const QString &name : expected) {
        QCOMPARE(fileContent(machine.lockPath(name)), lockFileContent(::getpid()));
        const QFileInfo lock(machine.lockPath(name));
        QVERIFY(!lock.isSymLink());
        // Others read who holds the port.
        QCOMPARE(lock.permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    }

    m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
    QCOMPARE(LockMachine::locksIn(machine.lockFolder()), QStringList());
    QCOMPARE(LockMachine::locksIn(varLock), QStringList());
}

// However the port is given up, its lock files go, and only those that are
// still this process's.
void SerialControlPosixTest::locksEnd_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("number"); // what opening raised
    QTest::addColumn<bool>("oneTakenOver"); // another program wrote its pid into one meanwhile

    QTest::newRow("closed") << "close" << 0 << false;
    QTest::newRow("the control destroyed") << "destroy" << 0 << false;
    QTest::newRow("the process ends through exit() with the port open") << "exit" << 0 << false;
    QTest::newRow("refused after the locks were taken: another program's flock")
        << "flock" << 8005 << false;
    QTest::newRow("a second control of this process on the same port") << "second" << 0 << false;
    QTest::newRow("another program took one over meanwhile") << "close" << 0 << true;
}

void SerialControlPosixTest::locksEnd()
{
    QFETCH(QString, ending);
    QFETCH(int, number);
    QFETCH(bool, oneTakenOver);

    const QString device = m_pty->slavePath();
    const LockMachine machine(device);
    QVERIFY(machine.isValid());
    const QStringList names = LockMachine::namesFor(device);

    if (ending == u"exit") {
        QProcess child;
        child.start(QCoreApplication::applicationDirPath() + QLatin1String("/port_left_open"),
                    {device, QString(), machine.root()});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0,
                 "the child could not open the port and lock it: " + child.readAllStandardError());
        QCOMPARE(LockMachine::locksIn(machine.lockFolder()), QStringList());
        return;
    }
    if (ending == u"flock")
        QCOMPARE(::flock(m_pty->slaveFd(), LOCK_EX | LOCK_NB), 0);

    m_control = machine.control(device);
    QCOMPARE(errorOf([&] { m_control->putProperty(dispid::PortOpen, Variant::fromBool(true)); }),
             number);
    if (number != 0) {
        QCOMPARE(LockMachine::locksIn(machine.lockFolder()), QStringList());
        return;
    }
    QCOMPARE(LockMachine::locksIn(machine.lockFolder()), names);

    QProcess other;
    if (oneTakenOver) {
        other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(other.waitForStarted());
        QFile lock(machine.lockPath(names.first()));
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(lock.write(lockFileContent(other.processId())) == 11);
    }
    const auto stopOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });

    if (ending == u"second") {
        const auto second = machine.control(device);
        QCOMPARE(errorOf([&] { second->putProperty(dispid::PortOpen, Variant::fromBool(true)); }), 8005);
        // The refused one took nothing of the first's with it.
        QCOMPARE(LockMachine::locksIn(machine.lockFolder()), names);
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
    } else if (ending == u"destroy") {
        m_control.reset();
    } else {
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
    }

    if (!oneTakenOver) {
        QCOMPARE(LockMachine::locksIn(machine.lockFolder()), QStringList());
        return;
    }
    QCOMPARE(LockMachine::locksIn(machine.lockFolder()), QStringList{names.first()});
    QCOMPARE(fileContent(machine.lockPath(names.first())), lockFileContent(other.processId()));
}

void SerialControlPosixTest::absentDeviceAdviceListsThePorts_data()
{
    QTest::addColumn<Machine>("machine");
    QTest::addColumn<QString>("path"); // empty: a path in a scratch folder
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("addition"); // what the program adds; empty: nothing

    const FakeSystem::Usb ftdi{"0403", "6001", "FTDI", "FT232R USB UART"};
    const FakeSystem::Usb pico{"2e8a", "000a", "Raspberry Pi", "Pico"};

    QTest::newRow("an FTDI adapter")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter("ttyUSB0", ftdi, "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
           })
        << QString()
        << " Serial ports on this machine: /dev/ttyUSB0 (FT232R USB UART). Start Morvanel with one of "
           "them, for example: morvanel /dev/ttyUSB0" << QString();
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
           "morvanel /dev/ttyACM0" << QString();
    const QString none = QStringLiteral(
        " No serial port was found on this machine. To see Morvanel work without hardware, run "
        "scripts/demo from its source tree, or start it with a simulated device's pseudo-terminal: "
        "morvanel /dev/pts/N");
    QTest::newRow("no ports") << Machine([](FakeSystem &s) { s.addBuiltinPort("ttyS0", 0); })
                              << QString() << none << QString();
    // The listing still names a device whose node vanished since; it is no way out.
    QTest::newRow("only the port that failed")
        << Machine([=](FakeSystem &s) { s.addAcmDevice("ttyMORVANELTEST0", pico); })
        << "/dev/ttyMORVANELTEST0" << none << QString();
    // The program's own sentence follows the example command on a line of its own,
    // not run on after it.
    const QString addition = QStringLiteral(" To open another port, run morvanel --choose-port.");
    QTest::newRow("no ports, and the program's sentence")
        << Machine([](FakeSystem &s) { s.addBuiltinPort("ttyS0", 0); }) << QString()
        << none + QLatin1String("\nTo open another port, run morvanel --choose-port.") << addition;
    QTest::newRow("an adapter, and the program's sentence")
        << Machine([=](FakeSystem &s) { s.addUsbSerialAdapter("ttyUSB0", ftdi); }) << QString()
        << " Serial ports on this machine: /dev/ttyUSB0 (FT232R USB UART). Start Morvanel with one of "
           "them, for example: morvanel /dev/ttyUSB0\nTo open another port, run morvanel --choose-port."
        << addition;
}

void SerialControlPosixTest::absentDeviceAdviceListsThePorts()
{
    QFETCH(Machine, machine);
    QFETCH(QString, path);
    QFETCH(QString, advice);
    QFETCH(QString, addition);

    static QString programAddition;
    programAddition = addition;
    if (!addition.isEmpty())
        setDeviceNotFoundAddition([] { return programAddition; });
    const auto noAddition = qScopeGuard([] { setDeviceNotFoundAddition(nullptr); });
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

void SerialControlPosixTest::permissionAdviceNamesTheGroup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("advice"); // %1: the device

    // Group read and write are set, so joining the group is enough to get in. With 0600 in the
    // next row it would not help, and the advice turns to the administrator.
    QTest::newRow("a device its group may use")
        << 0660 << " Its group dialout may use it: join that group with sudo adduser $USER dialout, "
                   "then log out and in again.";
    QTest::newRow("a device only its owner may use")
        << 0600 << " It belongs to the user root and the group dialout; ask the administrator of "
                   "this machine for access (ls -l %1 shows who may open it).";
}

void SerialControlPosixTest::permissionAdviceNamesTheGroup()
{
    QFETCH(int, mode);
    QFETCH(QString, advice);

    // The group's number differs between systems, so it is looked up by name.
    const group *dialout = ::getgrnam("dialout");
    if (::geteuid() != 0 || !dialout)
        QSKIP("needs root and the group dialout: the device is given to that group, and only "
              "root can then be kept out of it");
    const QString path = m_pty->slavePath();
    const QByteArray nativePath = QFile::encodeName(path);
    // Root owns the device and neither mode gives others any access, so the user switched to below
    // is not let in as owner or as other.
    QCOMPARE(::chown(nativePath.constData(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(nativePath.constData(), mode_t(mode)), 0);

    // Declared outside the block so that the comparisons run after the original user is back.
    std::pair<int, QString> failure;
    {
        const FileSystemUser nobody(65534);
        if (!nobody.changed())
            QSKIP("this process cannot act as another user here");
        // The temporary system lives until the call has returned, so its folder exists while the
        // failure is built.
        failure = openFailure(path, FakeSystem().root());
    }
    QCOMPARE(failure.first, 70);
    // The whole text is compared, so any additional advice, such as a list of ports, would fail
    // the test.
    QCOMPARE(failure.second, QStringLiteral("Permission denied on the serial port device %1.").arg(path)
                                 + advice.arg(path));
}

void SerialControlPosixTest::lossesAreToldAfterTheReadThatSawThem_data()
{
    QTest::addColumn<LineCounters>("before"); // the counts since the driver started
    QTest::addColumn<QByteArray>("first");    // one read
    QTest::addColumn<LineCounters>("rise");   // what the driver counts meanwhile
    QTest::addColumn<QByteArray>("second"); // the next read
    QTest::addColumn<bool>("binary");
    QTest::addColumn<Variant>("input");
    QTest::addColumn<QString>("events");

    // The marks of bytes that are no whole character.
    const auto byteMarks = [](const QByteArray &bytes) {
        QString marks;
        for (const char byte : bytes)
            marks += QChar(invalidByteUnit(static_cast<unsigned char>(byte)));
        return marks;
    };
    const LineCounters before{7, 1000, 3};
    const auto row = [&](const char *name, const QByteArray &first, LineCounters rise,
                         const QByteArray &second, const QString &input, const char *events) {
        QTest::newRow(name) << before << first << rise << second << false
                            << Variant::fromBstr(input) << QString::fromLatin1(events);
    };
    row("bytes counted", "ab", {0, 5, 0}, "cd", "abcd", "2 lost 5\n");
    row("overruns counted", "ab", {2, 0, 0}, "cd", "abcd", "2 lost-at-least 2\n");
    row("both: one mark, their sum", "ab", {2, 5, 0}, "cd", "abcd", "2 lost-at-least 7\n");
    row("a break after the loss", "ab", {0, 3, 1}, "cd", "abcd", "2 lost 3\n2 break 1\n");
    row("seen with nothing more to read", "ab", {0, 0, 2}, "", "ab", "2 break 2\n");
    row("nothing rose", "ab", {0, 0, 0}, "cd", "abcd", "");
    row("a two-byte character cut", "a\xC3", {0, 1, 0}, "\xA9z",
        u'a' + byteMarks("\xC3\xA9") + u'z', "2 lost 1\n");
    row("a four-byte character cut", "\xF0\x9F", {1, 0, 0}, "\x98\x80",
        byteMarks("\xF0\x9F\x98\x80"), "2 lost-at-least 1\n");
    // The driver's counts are ints that wrap past their largest.
    constexpr int largest = std::numeric_limits<int>::max();
    QTest::newRow("counts wrapping") << LineCounters{largest, largest - 1, largest} << QByteArray("ab")
                                     << LineCounters{2, 3, 1} << QByteArray() << false
                                     << Variant::fromBstr(QStringLiteral("ab"))
                                     << QStringLiteral("2 lost-at-least 5\n2 break 1\n");
    QTest::newRow("binary: the bytes as they came")
        << before << QByteArray("a\xC3") << LineCounters{0, 1, 0} << QByteArray("\xA9z") << true
        << Variant::fromBytes("a\xC3\xA9z") << QStringLiteral("2 lost 1\n");
}

void SerialControlPosixTest::lossesAreToldAfterTheReadThatSawThem()
{
    QFETCH(LineCounters, before);
    QFETCH(QByteArray, first);
    QFETCH(LineCounters, rise);
    QFETCH(QByteArray, second);
    QFETCH(bool, binary);
    QFETCH(Variant, input);
    QFETCH(QString, events);

    // Only what the counts rise by counts, as the driver's ints wrap.
    const auto risen = [](int was, int by) { return int(unsigned(was) + unsigned(by)); };
    DriverScript driver;
    driver.counters = before;
    FakeDriver fake(m_pty->slavePath(), driver);
    m_control = controlOn(m_pty->slavePath());
    LinkParameters parameters;
    parameters.byteInput = binary;
    m_link = std::make_unique<SerialLink>(*m_control, parameters);
    m_link->OpenPort();

    fake.setCounters({risen(before.overrun, rise.overrun), risen(before.bufOverrun, rise.bufOverrun),
                      risen(before.brk, rise.brk)});
    int looks = fake.counterLooks();
    QVERIFY(m_pty->send(first));
    // The control has read it and looked at the counters after it.
    QTRY_VERIFY(fake.counterLooks() > looks);
    looks = fake.counterLooks();
    if (!second.isEmpty()) {
        QVERIFY(m_pty->send(second));
        QTRY_VERIFY(fake.counterLooks() > looks);
    }

    QCOMPARE(m_control->getProperty(dispid::Input), input);
    QCOMPARE(m_control->getProperty(dispid::InputEvents).bstr(), events);
    // Told once.
    QCOMPARE(m_control->getProperty(dispid::Input), binary ? Variant::fromBytes({}) : Variant::fromBstr({}));
    QCOMPARE(m_control->getProperty(dispid::InputEvents).bstr(), QString());
}

// A loss the driver told of among bytes that only the capture kept is still told,
// after the count of those bytes, and a loss among the kept bytes where it was
// seen: the drop shifts the places of both.
void SerialControlPosixTest::lossAmongDroppedBytesIsStillTold()
{
    DriverScript driver;
    driver.counters = LineCounters{};
    FakeDriver fake(m_pty->slavePath(), driver);
    m_control = controlOn(m_pty->slavePath());
    KeptCapture capture;
    m_control->setReceiveCapture(&capture);
    m_link = std::make_unique<SerialLink>(*m_control, LinkParameters{.byteInput = true});
    m_link->OpenPort();

    const auto sendAndLook = [&](const QByteArray &bytes) {
        const int looks = fake.counterLooks();
        std::atomic<bool> sent = false;
        std::jthread peer([&](std::stop_token stop) { sent = m_pty->send(bytes, stop); });
        QTRY_VERIFY_WITH_TIMEOUT(sent, 30000);
        peer.join();
        QTRY_VERIFY(fake.counterLooks() > looks);
    };
    fake.setCounters({0, 5, 0});
    sendAndLook("early");
    // Over twice what the buffer keeps: "early" and most of this go, the buffer
    // being compacted on the way.
    const QByteArray flood = patternBytes(2 * SerialControl::kReceiveLimit + 1000);
    sendAndLook(flood);
    QTRY_COMPARE_WITH_TIMEOUT(capture.bytes.size(), 5 + flood.size(), 5000);
    fake.setCounters({1, 5, 0});
    sendAndLook("late");

    const QByteArray kept = m_control->getProperty(dispid::Input).bytes();
    const qsizetype dropped = 5 + flood.size() + 4 - SerialControl::kReceiveLimit;
    QCOMPARE(kept.size(), SerialControl::kReceiveLimit);
    QVERIFY(kept == (flood + "late").right(kept.size()));
    QCOMPARE(m_control->getProperty(dispid::InputEvents).bstr(),
             QStringLiteral("0 only-in-capture %1\n0 lost 5\n%2 lost-at-least 1\n")
                 .arg(dropped)
                 .arg(kept.size()));
}

void SerialControlPosixTest::readErrorIsReportedOnce()
{
    openLink();
    // From here a read of the control's descriptor fails with an error that is not
    // a hang-up: it is a directory now, which reads as EISDIR and is always ready.
    const int fd = controlDescriptor();
    QVERIFY(fd >= 0);
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // dup2() closes the port and puts the directory under the same number in one step, so the
    // control goes on using its descriptor without noticing.
    QCOMPARE(::dup2(directory, fd), fd);
    ::close(directory);

    auto &failures = recordingApp().failures;
    // The event loop has not run since the exchange, so clearing here cannot lose the failure the
    // test waits for.
    failures.clear();
    // The wait runs the event loop, which is what lets the control notice that its descriptor is
    // ready.
    QTRY_VERIFY(!failures.isEmpty());
    // Left on, reading notifications would raise the same failure on every turn of
    // the event loop.
    QTest::qWait(200);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures[0].number(), 8020);
    QVERIFY2(failures[0].description().contains(m_pty->slavePath()), qPrintable(failures[0].description()));
    QVERIFY2(failures[0].description().contains(QString::fromLocal8Bit(std::strerror(EISDIR))),
             qPrintable(failures[0].description()));
    // The expected failure is used up here, since cleanup() demands that none is left over.
    failures.clear();
}

// With XON/XOFF the driver takes both characters for itself: neither reaches
// Input, and an XOFF stops the output, so a send stalls and says that XON/XOFF
// is on (a POSIX system cannot tell that an XOFF came).
void SerialControlPosixTest::xonXoffIsTheDriversOwn()
{
    m_control = controlOn(m_pty->slavePath());
    m_link = std::make_unique<SerialLink>(*m_control, LinkParameters{.flowControl = FlowControl::XonXoff});
    m_link->OpenPort();
    QCOMPARE(m_control->getProperty(dispid::FlowControl).i2(), 2);

    QVERIFY(m_pty->send(QByteArray("ab\x13" "cd\x11" "ef\x13")));
    QString received;
    QTRY_VERIFY((received += m_link->Receive()).size() >= 6);
    QCOMPARE(received, QStringLiteral("abcdef"));
    try {
        m_link->Transmit(QStringLiteral("held"));
        QFAIL("a send held back by XOFF returned");
    } catch (const AutomationError &e) {
        QCOMPARE(e.number(), 8019);
        QVERIFY2(e.description().endsWith(
                     QLatin1String("0 of 4 bytes were sent. XON/XOFF is on: the device at the other "
                                   "end may have sent XOFF and no XON since. Check the cable and the "
                                   "device at the other end.")),
                 qPrintable(e.description()));
    }
    QVERIFY(m_pty->send(QByteArrayLiteral("\x11")));
    m_link->Transmit(QStringLiteral("go"));
    // Nothing of the failed send was handed over.
    QCOMPARE(m_pty->collect(6, 1000), QByteArray("go"));
}

// What was sent is still on its way when the port is closed or the program ends:
// a pseudo-terminal's far end has not read it yet, and gets it all later.
void SerialControlPosixTest::sentBytesOutliveTheEnd_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("PortOpen set to false") << "close";
    QTest::newRow("process ends through exit() with the port open") << "exit";
}

void SerialControlPosixTest::sentBytesOutliveTheEnd()
{
    QFETCH(QString, ending);

    // More than the far end's line discipline holds (4095 bytes): the rest waits in
    // the pseudo-terminal's own buffers.
    const QByteArray sent = patternBytes(8000);
    // The exit case needs a process of its own: ending this one would end the test. The helper
    // program is looked for beside the test's own executable.
    if (ending == u"exit") {
        QProcess child;
        child.start(QCoreApplication::applicationDirPath() + QLatin1String("/port_left_open"),
                    {m_pty->slavePath(), QString::fromLatin1(sent)});
        // The child has to be gone before anything is read, or the bytes could arrive while its
        // port was still open.
        QVERIFY(child.waitForFinished(30000));
        // A crash would not have gone through exit(), so the way the child ended is checked as
        // well as its code.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    } else {
        openLink();
        // Latin-1 maps each byte to one character, so the 8000 bytes travel as a text of 8000
        // characters.
        m_link->Transmit(QString::fromLatin1(sent));
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
    }
    const QByteArray received = m_pty->collect(sent.size(), 1000);
    // The size is compared first because it tells how much was lost; the content check after it
    // only says yes or no.
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

// The device goes and comes back at the same link: what came before, the port's
// events and what came after, with the same settings; the capture gets the line's
// bytes only, and is told of the reopen between them; while it is away a send
// sends nothing and says why. A break the driver told of in the last read stands
// before the port's going at that place.
void SerialControlPosixTest::reconnectReopensTheSameDevice_data()
{
    QTest::addColumn<bool>("openedThroughLink");
    QTest::addColumn<bool>("byteInput");
    QTest::addColumn<int>("breaks"); // in the read of what came before
    QTest::addColumn<Collected>("before");
    QTest::addColumn<Collected>("after");

    const QString cutOff = QStringLiteral("before ") + QChar(invalidByteUnit(0xF0))
        + QChar(invalidByteUnit(0x9F));
    const Collected textAfter{QStringLiteral("after"), {QStringLiteral("0 port-back")}};
    QTest::newRow("opened through its by-id link")
        << true << false << 0 << Collected{cutOff, {QStringLiteral("9 port-gone")}} << textAfter;
    QTest::newRow("opened by its node, watched by the link that pointed to it")
        << false << false << 0 << Collected{cutOff, {QStringLiteral("9 port-gone")}} << textAfter;
    QTest::newRow("a break in the last read")
        << true << false << 1
        << Collected{cutOff, {QStringLiteral("9 break"), QStringLiteral("9 port-gone")}} << textAfter;
    QTest::newRow("bytes in hex")
        << true << true << 0
        << Collected{QStringLiteral("62 65 66 6F 72 65 20 F0 9F"), {QStringLiteral("26 port-gone")}}
        << Collected{QStringLiteral("61 66 74 65 72"), {QStringLiteral("0 port-back")}};
}

void SerialControlPosixTest::reconnectReopensTheSameDevice()
{
    QFETCH(bool, openedThroughLink);
    QFETCH(bool, byteInput);
    QFETCH(int, breaks);
    QFETCH(Collected, before);
    QFETCH(Collected, after);

    const qint64 since = QDateTime::currentSecsSinceEpoch();
    const LineCounters counted{};
    DriverScript driver;
    driver.counters = counted;
    std::optional<FakeDriver> fake(std::in_place, m_pty->slavePath(), driver);
    const ByIdLink byId;
    openReconnecting(byId, openedThroughLink ? byId.path() : m_pty->slavePath(),
                     {.settings = QStringLiteral("19200,n,8,2"), .byteInput = byteInput,
                      .flowControl = FlowControl::RtsCts});
    KeptCapture capture;
    m_control->setReceiveCapture(&capture);
    fake->setCounters({.brk = breaks});
    // The line breaks off in the middle of a character: nothing can complete it.
    QVERIFY(m_pty->send("before \xF0\x9F"));
    QTest::qWait(100);
    unplug();
    fake.reset();
    QVERIFY(byId.remove());
    QCOMPARE(collect(*m_link, before, since), before);
    QCOMPARE(m_control->getProperty(dispid::PortOpen), Variant::fromBool(true));

    PseudoTerminal replugged;
    QVERIFY(replugged.setLineAttributes(9600, false));
    QVERIFY(byId.pointAt(replugged.slavePath()));
    QTRY_VERIFY_WITH_TIMEOUT(!replugged.portIsFree(), 5000);
    const LineAttributes line = replugged.lineAttributes();
    QCOMPARE(line.inputSpeed, 19200);
    QVERIFY(line.twoStopBits);
    QVERIFY(line.hardwareFlowControl);
    QVERIFY(replugged.send("after"));
    QCOMPARE(collect(*m_link, after, since), after);
    m_link->Transmit(QStringLiteral("sent after"));
    QCOMPARE(replugged.collect(10), QByteArray("sent after"));
    QCOMPARE(capture.bytes, QByteArray("before \xF0\x9F" "<reopened>" "after"));
}

// Once the device is there again, a refusal that the system's own programs cause
// for a while (8005, 70) is waited out; a device that is no serial port fails at once.
void SerialControlPosixTest::reopenWaitsForARefusingDeviceButNotForAWrongOne_data()
{
    QTest::addColumn<bool>("wrongDevice");
    QTest::newRow("in exclusive mode, then freed") << false;
    QTest::newRow("a regular file at the link") << true;
}

void SerialControlPosixTest::reopenWaitsForARefusingDeviceButNotForAWrongOne()
{
    QFETCH(bool, wrongDevice);

    const qint64 since = QDateTime::currentSecsSinceEpoch();
    const ByIdLink byId;
    openReconnecting(byId, byId.path());
    unplug();
    PseudoTerminal replugged;
    if (wrongDevice) {
        QVERIFY(byId.pointAt(byId.regularFile()));
        QTRY_VERIFY_WITH_TIMEOUT(!recordingApp().failures.isEmpty(), 5000);
        const QList<AutomationError> failures = std::exchange(recordingApp().failures, {});
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.front().number(), 8015);
        return;
    }
    QVERIFY(replugged.setExclusiveMode());
    QVERIFY(byId.pointAt(replugged.slavePath()));
    // Several looks at the device, each refused.
    QTest::qWait(int(4 * SerialControl::kWatchInterval.count()));
    QVERIFY(recordingApp().failures.isEmpty());
    QVERIFY(replugged.portIsFree());
    QCOMPARE(::ioctl(replugged.slaveFd(), TIOCNXCL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!replugged.portIsFree(), 5000);
    const Collected both{QString(), {QStringLiteral("0 port-gone"), QStringLiteral("0 port-back")}};
    QCOMPARE(collect(*m_link, both, since), both);
}

// Reading waits at its limit, yet the hang-up is seen without a collection: the
// device is reopened as soon as it is back, and nothing that came before is lost.
void SerialControlPosixTest::hangUpWhileReadingIsPausedIsNoticed()
{
    const qint64 since = QDateTime::currentSecsSinceEpoch();
    const ByIdLink byId;
    openReconnecting(byId, byId.path());
    const QByteArray bytes = patternBytes(SerialControl::kReceiveLimit + 64 * 1024);
    std::atomic<qsizetype> written = 0;
    {
        std::jthread peer([&](std::stop_token stop) { (void)m_pty->send(bytes, stop, &written); });
        QTRY_VERIFY_WITH_TIMEOUT(written >= SerialControl::kReceiveLimit, 30000);
        QTest::qWait(200); // the control has paused and the line's buffer is full
    }
    m_pty->hangUp();
    PseudoTerminal replugged;
    QVERIFY(byId.pointAt(replugged.slavePath()));
    QTRY_VERIFY_WITH_TIMEOUT(!replugged.portIsFree(), 5000);

    const Collected collected = collect(*m_link, {QString(), {QString(), QString()}}, since);
    const QByteArray received = collected.text.toLatin1();
    const QString end = QString::number(received.size());
    QCOMPARE(collected.events, (QStringList{end + QLatin1String(" port-gone"), end + QLatin1String(" port-back")}));
    QVERIFY2(received.size() >= SerialControl::kReceiveLimit, QByteArray::number(received.size()));
    QVERIFY(bytes.startsWith(received));
}

// A send that the line holds back when the device goes: it stops at once, with
// the bytes handed over of the total, and the port is looked for again.
void SerialControlPosixTest::sendUnderWayStopsWhenThePortGoes()
{
    const ByIdLink byId;
    QVERIFY(byId.pointAt(m_pty->slavePath()));
    qsizetype reported = -1;
    const QString path = byId.path();
    m_control = std::make_unique<SerialControl>(
        [path](int) { return path; },
        [&](const SerialControl::SendProgress &progress) {
            // The device goes while the send waits for room.
            if (reported < 0)
                m_pty->hangUp();
            reported = progress.sent;
            return true;
        },
        byId.root());
    m_link = std::make_unique<SerialLink>(*m_control, LinkParameters{.reconnect = true});
    m_link->OpenPort();
    QVERIFY(m_pty->fillFromSlave());
    const qsizetype total = 256 * 1024;
    const AutomationError stopped =
        failureOf([&] { m_link->Transmit(QString(total, u'x')); });
    QCOMPARE(stopped.number(), 68);
    QVERIFY(reported >= 0);
    const QString counted = QStringLiteral("Of the %1 bytes to send, %2 were sent before it went.")
                                .arg(total)
                                .arg(reported);
    QVERIFY2(stopped.description().contains(counted), qPrintable(stopped.description()));

    PseudoTerminal replugged;
    QVERIFY(byId.pointAt(replugged.slavePath()));
    QTRY_VERIFY_WITH_TIMEOUT(!replugged.portIsFree(), 5000);
}

int main(int argc, char **argv)
{
    // Written out instead of using Qt's ready-made main, because the tests need this application
    // class: recordingApp() gives them the failures raised from the event loop.
    RecordingApplication app(argc, argv);
    SerialControlPosixTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serial_control_posix.moc"
