// How the log file reports a write that fails: the error number by the system's
// reason, a description naming the file, and everything written before kept.
// The system's own failures come from a file size limit (EFBIG, with SIGXFSZ
// ignored); the others from this program's write(), which fails for the one
// file a WriteFault is aimed at. And a name that comes to refer to another file
// between the open and the lock, as when another run removes the file it made,
// from this program's flock(), which does what a BeforeLock says first.

#include "control/capture_file.h"
#include "link/automation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvanel;

namespace {

// While it lives, writes to the file at `path` take `room` bytes more, then
// fail with `error`.
struct WriteFault {
    WriteFault(const QString &path, qsizetype room, int error)
        : room(room)
        , error(error)
    {
        struct stat node {};
        if (::stat(QFile::encodeName(path).constData(), &node) == 0) {
            device = node.st_dev;
            inode = node.st_ino;
            s_aimed = this;
        }
    }
    ~WriteFault() { s_aimed = nullptr; }
    WriteFault(const WriteFault &) = delete;
    WriteFault &operator=(const WriteFault &) = delete;

    bool aimedAt(int fd) const
    {
        struct stat node {};
        return ::fstat(fd, &node) == 0 && node.st_dev == device && node.st_ino == inode;
    }

    static inline WriteFault *s_aimed = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    qsizetype room;
    int error;
};

// While it lives, each flock() does `action` first, `times` times over.
struct BeforeLock {
    BeforeLock(int times, std::function<void()> action)
        : times(times)
        , action(std::move(action))
    {
        s_armed = this;
    }
    ~BeforeLock() { s_armed = nullptr; }
    BeforeLock(const BeforeLock &) = delete;
    BeforeLock &operator=(const BeforeLock &) = delete;

    static inline BeforeLock *s_armed = nullptr;
    int times;
    std::function<void()> action;
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    static const auto real = reinterpret_cast<ssize_t (*)(int, const void *, size_t)>(
        ::dlsym(RTLD_NEXT, "write"));
    WriteFault *fault = WriteFault::s_aimed;
    if (fault && fault->aimedAt(fd)) {
        if (fault->room == 0) {
            errno = fault->error;
            return -1;
        }
        size = std::min(size, size_t(fault->room));
        const ssize_t written = real(fd, data, size);
        if (written > 0)
            fault->room -= written;
        return written;
    }
    return real(fd, data, size);
}

extern "C" int flock(int fd, int operation)
{
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    if (BeforeLock *armed = BeforeLock::s_armed; armed && armed->times > 0) {
        --armed->times;
        armed->action();
    }
    return real(fd, operation);
}

class CaptureFilePosixTest : public QObject {
    Q_OBJECT

private slots:
    void failedWriteIsReportedAndKeepsWhatCameBefore_data();
    void failedWriteIsReportedAndKeepsWhatCameBefore();
    void fileSizeLimitIsDiskFull();
    void nameThatChangesBeforeTheLockIsOpenedAgain_data();
    void nameThatChangesBeforeTheLockIsOpenedAgain();
};

void CaptureFilePosixTest::failedWriteIsReportedAndKeepsWhatCameBefore_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("number");

    QTest::newRow("no space left") << ENOSPC << 61;
    QTest::newRow("quota exceeded") << EDQUOT << 61;
    QTest::newRow("file too large") << EFBIG << 61;
    QTest::newRow("permission denied") << EACCES << 75;
    QTest::newRow("operation not permitted") << EPERM << 75;
    QTest::newRow("read-only file system") << EROFS << 75;
    QTest::newRow("input/output error (a stick pulled)") << EIO << 57;
    QTest::newRow("no such device") << ENODEV << 57;
}

void CaptureFilePosixTest::failedWriteIsReportedAndKeepsWhatCameBefore()
{
    QFETCH(int, error);
    QFETCH(int, number);

    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("line.log"));
    QString problem;
    const std::unique_ptr<CaptureFile> file = CaptureFile::open(path, QString(), problem);
    QVERIFY2(file, qPrintable(problem));
    file->capture("before ", 7);

    // The failing capture still writes what fits.
    const WriteFault fault(path, 3, error);
    int raised = 0;
    QString description;
    try {
        file->capture("the failing one", 15);
    } catch (const AutomationError &e) {
        raised = e.number();
        description = e.description();
    }
    QCOMPARE(raised, number);
    QVERIFY2(description.contains(path), qPrintable(description));
    QVERIFY2(description.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(description));
    QCOMPARE(contentOf(path), QByteArray("before the"));
}

void CaptureFilePosixTest::fileSizeLimitIsDiskFull()
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("line.log"));
    QString problem;
    const std::unique_ptr<CaptureFile> file = CaptureFile::open(path, QString(), problem);
    QVERIFY2(file, qPrintable(problem));

    rlimit previous {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 1000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QByteArray bytes(1500, 'x');
    int raised = 0;
    try {
        // Without SIGXFSZ ignored this would end the test program.
        file->capture(bytes.constData(), bytes.size());
    } catch (const AutomationError &e) {
        raised = e.number();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    QCOMPARE(raised, 61);
    QCOMPARE(contentOf(path), bytes.first(1000));
}

// What is logged goes into the file the name refers to once the file is held,
// never into one that another run has removed meanwhile.
void CaptureFilePosixTest::nameThatChangesBeforeTheLockIsOpenedAgain_data()
{
    QTest::addColumn<bool>("existed");
    QTest::addColumn<bool>("madeAgain"); // another file made under the name at once
    QTest::addColumn<int>("times");      // locks it happens before
    QTest::addColumn<QByteArray>("logged"); // what the file of that name holds; null: refused

    QTest::newRow("removed: a new file made") << true << false << 1 << QByteArray("logged");
    QTest::newRow("removed and made again: that one written")
        << true << true << 1 << QByteArray("someone's logged");
    QTest::newRow("the file this open made, removed") << false << false << 1 << QByteArray("logged");
    QTest::newRow("at every attempt: given up") << true << true << 1000 << QByteArray();
}

void CaptureFilePosixTest::nameThatChangesBeforeTheLockIsOpenedAgain()
{
    QFETCH(bool, existed);
    QFETCH(bool, madeAgain);
    QFETCH(int, times);
    QFETCH(QByteArray, logged);

    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("line.log"));
    const QByteArray name = QFile::encodeName(path);
    if (existed) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<CaptureFile> file;
    QString problem;
    {
        const BeforeLock removal(times, [&] {
            ::unlink(name.constData());
            if (madeAgain) {
                QFile other(path);
                (void)(other.open(QIODevice::WriteOnly) && other.write("someone's ") > 0);
            }
        });
        file = CaptureFile::open(path, QString(), problem);
    }
    if (logged.isNull()) {
        QVERIFY(!file);
        QCOMPARE(problem, QStringLiteral("%1 is being written by another program").arg(path));
        return;
    }
    QVERIFY2(file, qPrintable(problem));
    file->capture("logged", 6);
    QCOMPARE(contentOf(path), logged);
}

QTEST_GUILESS_MAIN(CaptureFilePosixTest)
#include "tst_capture_file_posix.moc"
