// What only the POSIX serial device has, against a pseudo-terminal: lock files,
// device nodes of every kind, the advice built from the machine's ports and the
// device's group, and a read error injected under the control.

#include "control/receive_decoder.h"
#include "control/serial_control.h"
#include "control_test_support.h"
#include "fake_driver.h"
#include "fake_system.h"
#include "link/serial_link.h"
#include "pty_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    std::memcpy(address.sun_path, name.constData(), name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

} // namespace

class SerialControlPosixTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nodesThatAreNoSerialPort_data();
    void nodesThatAreNoSerialPort();
    void lockFiles_data();
    void lockFiles();
    void absentDeviceAdviceListsThePorts_data();
    void absentDeviceAdviceListsThePorts();
    void permissionAdviceNamesTheGroup_data();
    void permissionAdviceNamesTheGroup();
    void readErrorIsReportedOnce();
    void lossesAreToldAfterTheReadThatSawThem_data();
    void lossesAreToldAfterTheReadThatSawThem();
    void sentBytesOutliveTheEnd_data();
    void sentBytesOutliveTheEnd();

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

void SerialControlPosixTest::init()
{
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY2(m_pty->isValid(), "no pseudo-terminal available");
}

void SerialControlPosixTest::cleanup()
{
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
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("mentions"); // besides the path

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
    QString path = scratch.filePath(QStringLiteral("ttyS0"));
    int socketFd = -1;

    if (situation == u"dangling link") {
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("gone")), path));
    } else if (situation == u"directory") {
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("ttyS0")));
    } else if (situation == u"loop") {
        QVERIFY(QFile::link(path, path));
    } else if (situation == u"socket") {
        socketFd = bindSocket(path);
        QVERIFY(socketFd >= 0);
    } else if (situation == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (situation == u"pty master") {
        path = QStringLiteral("/dev/ptmx");
    }
    const auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
    });

    auto control = controlOn(path);
    SerialLink link(*control);
    int raised = 0;
    try {
        link.OpenPort();
    } catch (const AutomationError &e) {
        raised = e.number();
        QVERIFY2(e.description().contains(path), qPrintable(e.description()));
        QVERIFY2(e.description().contains(mentions), qPrintable(e.description()));
    }
    QCOMPARE(raised, number);
    QCOMPARE(control->getProperty(dispid::PortOpen).boolStorage(), VARIANT_FALSE);
    QCOMPARE(errorOf([&] { link.Transmit(QStringLiteral("x")); }), 8018);
}

void SerialControlPosixTest::lockFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("port");     // how the port is named: its device, or a link to it
    QTest::addColumn<QString>("lockName"); // the name the lock is made under
    QTest::addColumn<int>("number");

    QTest::newRow("live holder, pid padded to ten") << "padded" << "device" << "as named" << 8005;
    QTest::newRow("live holder, program and user after the pid") << "named" << "device" << "as named" << 8005;
    QTest::newRow("live holder, program and user on later lines") << "lines" << "device" << "as named" << 8005;
    QTest::newRow("live holder, binary pid") << "binary" << "device" << "as named" << 8005;
    QTest::newRow("holder gone") << "stale" << "device" << "as named" << 0;
    QTest::newRow("a FIFO") << "fifo" << "device" << "as named" << 0;
    QTest::newRow("a symbolic link to the port itself") << "link to port" << "device" << "as named" << 0;
    QTest::newRow("a symbolic link to a live lock file") << "link to lock" << "device" << "as named" << 0;
    QTest::newRow("a directory") << "directory" << "device" << "as named" << 0;
    QTest::newRow("a socket") << "socket" << "device" << "as named" << 0;
    QTest::newRow("a live pid, then more than a lock file holds") << "oversized" << "device" << "as named" << 0;
    QTest::newRow("a lock file this user cannot read") << "unreadable" << "device" << "as named" << 8005;

    // The names other programs lock a port by, whichever name it is opened by here.
    QTest::newRow("locked as pts_N") << "padded" << "device" << "below /dev" << 8005;
    QTest::newRow("opened by a link, locked by the link's name") << "padded" << "link" << "as named" << 8005;
    QTest::newRow("opened by a link, locked by the device's name") << "padded" << "link" << "device" << 8005;
    QTest::newRow("opened by a link, locked as pts_N") << "padded" << "link" << "below /dev" << 8005;
}

void SerialControlPosixTest::lockFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, port);
    QFETCH(QString, lockName);
    QFETCH(int, number);

    QTemporaryDir scratch;
    const QString device = m_pty->slavePath();
    QString path = device;
    if (port == u"link") {
        path = scratch.filePath(QStringLiteral("serial-port"));
        QVERIFY(QFile::link(device, path));
    }
    QString name = QFileInfo(path).fileName();
    if (lockName == u"device")
        name = QFileInfo(device).fileName();
    else if (lockName == u"below /dev")
        name = device.mid(int(qstrlen("/dev/"))).replace(u'/', u'_');
    const QString lockPath = QStringLiteral("/run/lock/LCK..") + name;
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
    } else if (kind == u"unreadable") {
        // Root's lock of a live holder, which only root may read; the port itself
        // anyone may open.
        QVERIFY(writeLock(lockPath, padded));
        QCOMPARE(::chmod(nativeLock.constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0666), 0);
    }

    m_control = controlOn(path);
    int raised = 0;
    try {
        std::optional<FileSystemUser> otherUser;
        if (kind == u"unreadable") {
            if (::geteuid() != 0)
                QSKIP("needs root: the lock file is root's, and the test opens the port as another user");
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
}

void SerialControlPosixTest::absentDeviceAdviceListsThePorts_data()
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

void SerialControlPosixTest::absentDeviceAdviceListsThePorts()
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

void SerialControlPosixTest::permissionAdviceNamesTheGroup_data()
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

void SerialControlPosixTest::permissionAdviceNamesTheGroup()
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

void SerialControlPosixTest::lossesAreToldAfterTheReadThatSawThem_data()
{
    QTest::addColumn<QByteArray>("first");  // one read
    QTest::addColumn<LineCounters>("rise"); // what the driver counts meanwhile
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
    const auto row = [&](const char *name, const QByteArray &first, LineCounters rise,
                         const QByteArray &second, const QString &input, const char *events) {
        QTest::newRow(name) << first << rise << second << false << Variant::fromBstr(input)
                            << QString::fromLatin1(events);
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
    QTest::newRow("binary: the bytes as they came")
        << QByteArray("a\xC3") << LineCounters{0, 1, 0} << QByteArray("\xA9z") << true
        << Variant::fromBytes("a\xC3\xA9z") << QStringLiteral("2 lost 1\n");
}

void SerialControlPosixTest::lossesAreToldAfterTheReadThatSawThem()
{
    QFETCH(QByteArray, first);
    QFETCH(LineCounters, rise);
    QFETCH(QByteArray, second);
    QFETCH(bool, binary);
    QFETCH(Variant, input);
    QFETCH(QString, events);

    // The counts since the driver started: only what they rise by counts.
    const LineCounters before{7, 1000, 3};
    DriverScript driver;
    driver.counters = before;
    FakeDriver fake(m_pty->slavePath(), driver);
    m_control = controlOn(m_pty->slavePath());
    LinkParameters parameters;
    parameters.byteInput = binary;
    m_link = std::make_unique<SerialLink>(*m_control, parameters);
    m_link->OpenPort();

    fake.setCounters({before.overrun + rise.overrun, before.bufOverrun + rise.bufOverrun,
                      before.brk + rise.brk});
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

void SerialControlPosixTest::readErrorIsReportedOnce()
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
    if (ending == u"exit") {
        QProcess child;
        child.start(QCoreApplication::applicationDirPath() + QLatin1String("/port_left_open"),
                    {m_pty->slavePath(), QString::fromLatin1(sent)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    } else {
        openLink();
        m_link->Transmit(QString::fromLatin1(sent));
        m_control->putProperty(dispid::PortOpen, Variant::fromBool(false));
    }
    const QByteArray received = m_pty->collect(sent.size(), 1000);
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

int main(int argc, char **argv)
{
    RecordingApplication app(argc, argv);
    SerialControlPosixTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serial_control_posix.moc"
