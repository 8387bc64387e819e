// The log file: what it is opened on and what it refuses, appending, one process
// at a time, and the file that goes again when nothing was ever logged. The same
// cases run on every platform (under wine for Windows); the failures of a write
// are in tst_capture_file_posix.cpp, the names that reach a Windows device in
// tst_device_names_win.cpp.

#include "control/capture_file.h"
#include "pty_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace morvanel;
using namespace morvanel::test;

namespace {

// The port the refusals are checked against: a path that names no file, so
// nothing is the port unless a row says so.
const QString kNoPort = QStringLiteral("/nonexistent/ttyS0");

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class CaptureFileTest : public QObject {
    Q_OBJECT

private slots:
    // A folder of its own for every case.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void appendsEveryCapture_data();
    void appendsEveryCapture();
    void othersReadWhileItIsWritten();
    void heldForOneProcessAtATime_data();
    void heldForOneProcessAtATime();
    void closingRemovesOnlyAnUnusedNewFile_data();
    void closingRemovesOnlyAnUnusedNewFile();
    void refusesWhatIsNoRegularFile_data();
    void refusesWhatIsNoRegularFile();
    void namesTheSystemsReasonWhenItCannotOpen();

private:
    [[nodiscard]] QString inFolder(const char *name) const
    {
        return m_folder->filePath(QLatin1String(name));
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void CaptureFileTest::appendsEveryCapture_data()
{
    QTest::addColumn<QByteArray>("before"); // the file's content; null: no file
    QTest::addColumn<QList<QByteArray>>("captures");

    QTest::newRow("a new file") << QByteArray() << QList<QByteArray>{"AT\r", "OK\r\n"};
    QTest::newRow("an existing file keeps what it holds")
        << QByteArray("yesterday\n") << QList<QByteArray>{"today"};
    QTest::newRow("an empty existing file") << QByteArray("") << QList<QByteArray>{"x"};
    QTest::newRow("every byte value, unchanged") << QByteArray() << [] {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        return QList<QByteArray>{all, QByteArray("\r\n\x1A\0", 4)};
    }();
}

void CaptureFileTest::appendsEveryCapture()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, captures);

    const QString path = inFolder("line.log");
    if (!before.isNull())
        QVERIFY(writeFile(path, before));
    QString problem;
    const std::unique_ptr<CaptureFile> file = CaptureFile::open(path, kNoPort, problem);
    QVERIFY2(file, qPrintable(problem));
    QCOMPARE(file->path(), path);

    QByteArray expected = before;
    for (const QByteArray &bytes : captures) {
        file->capture(bytes.constData(), bytes.size());
        expected += bytes;
        // Written at once: nothing waits in the program for a later write.
        QCOMPARE(contentOf(path), expected);
    }
    file->close();
    file->capture("after", 5); // closed: nothing more goes in
    QCOMPARE(contentOf(path), expected);
}

void CaptureFileTest::othersReadWhileItIsWritten()
{
    const QString path = inFolder("line.log");
    QString problem;
    const std::unique_ptr<CaptureFile> file = CaptureFile::open(path, kNoPort, problem);
    QVERIFY2(file, qPrintable(problem));
    file->capture("first", 5);
    QFile reader(path);
    QVERIFY2(reader.open(QIODevice::ReadOnly), qPrintable(reader.errorString()));
    QCOMPARE(reader.readAll(), QByteArray("first"));
    file->capture(" second", 7);
    QCOMPARE(reader.readAll(), QByteArray(" second"));
}

// A second open of the file, as a second run of the program would do, is refused
// while the first holds it, under any name; it opens once the first has closed.
void CaptureFileTest::heldForOneProcessAtATime_data()
{
    QTest::addColumn<bool>("existed");
    QTest::addColumn<QString>("secondName"); // how the second open names the file

    QTest::newRow("a file the first open made") << false << "line.log";
    QTest::newRow("a file that was there") << true << "line.log";
    if (kPosixDevice) {
        QTest::newRow("by a symbolic link") << false << "link.log";
        QTest::newRow("by a hard link") << true << "hard.log";
    } else {
        QTest::newRow("in other case and slashes") << false << "LINE.LOG";
    }
}

void CaptureFileTest::heldForOneProcessAtATime()
{
    QFETCH(bool, existed);
    QFETCH(QString, secondName);

    const QString path = inFolder("line.log");
    if (existed)
        QVERIFY(writeFile(path, "before "));
    QString problem;
    std::unique_ptr<CaptureFile> first = CaptureFile::open(path, kNoPort, problem);
    QVERIFY2(first, qPrintable(problem));
    first->capture("first", 5);
    QString second = QDir::fromNativeSeparators(m_folder->path()) + u'/' + secondName;
    if (secondName == u"link.log")
        QVERIFY(QFile::link(path, second));
#ifndef _WIN32
    if (secondName == u"hard.log")
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
#else
    second = QDir::toNativeSeparators(second).replace(u'\\', u'/');
#endif

    QVERIFY(!CaptureFile::open(second, kNoPort, problem));
    QCOMPARE(problem, QStringLiteral("%1 is being written by another program").arg(second));
    const QByteArray before = existed ? "before " : "";
    QCOMPARE(contentOf(path), before + "first");

    first->close(/*removeIfCreatedEmpty=*/true);
    const std::unique_ptr<CaptureFile> then = CaptureFile::open(second, kNoPort, problem);
    QVERIFY2(then, qPrintable(problem));
    then->capture(" then", 5);
    QCOMPARE(contentOf(path), before + "first then");
}

void CaptureFileTest::closingRemovesOnlyAnUnusedNewFile_data()
{
    QTest::addColumn<bool>("existed");
    QTest::addColumn<QByteArray>("captured");
    QTest::addColumn<bool>("removeIfCreatedEmpty");
    QTest::addColumn<bool>("replaced"); // the name given to another file meanwhile
    QTest::addColumn<bool>("removed");

    QTest::newRow("new and empty: removed") << false << QByteArray() << true << false << true;
    QTest::newRow("new and empty, closed plainly: kept") << false << QByteArray() << false << false << false;
    QTest::newRow("new with bytes: kept") << false << QByteArray("x") << true << false << false;
    QTest::newRow("empty, but there before: kept") << true << QByteArray() << true << false << false;
    QTest::newRow("new and empty, its name another file's by now: that one kept")
        << false << QByteArray() << true << true << false;
}

void CaptureFileTest::closingRemovesOnlyAnUnusedNewFile()
{
    QFETCH(bool, existed);
    QFETCH(QByteArray, captured);
    QFETCH(bool, removeIfCreatedEmpty);
    QFETCH(bool, replaced);
    QFETCH(bool, removed);

    const QString path = inFolder("line.log");
    if (existed)
        QVERIFY(writeFile(path, {}));
    QString problem;
    const std::unique_ptr<CaptureFile> file = CaptureFile::open(path, kNoPort, problem);
    QVERIFY2(file, qPrintable(problem));
    QVERIFY(QFileInfo::exists(path));
    if (!captured.isEmpty())
        file->capture(captured.constData(), captured.size());
    if (replaced) {
        QVERIFY(QFile::rename(path, inFolder("moved.log")));
        QVERIFY(writeFile(path, "another run's"));
    }
    file->close(removeIfCreatedEmpty);
    QCOMPARE(QFileInfo::exists(path), !removed);
    if (replaced)
        QCOMPARE(contentOf(path), QByteArray("another run's"));
    file->close(true); // the second time does nothing
    QCOMPARE(QFileInfo::exists(path), !removed);
}

void CaptureFileTest::refusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("name"); // in the case's folder, unless it is absolute
    QTest::addColumn<QString>("kind");

    QTest::newRow("a directory") << "." << "a directory";
    if (kPosixDevice) {
        QTest::newRow("a device") << "/dev/null" << "a device";
        QTest::newRow("a named pipe") << "pipe" << "a named pipe (FIFO)";
        QTest::newRow("the port itself, by another name") << "port-link" << "the serial port itself";
    } else {
        for (const char *name : {"NUL", "nul", "CON", "PRN", "AUX", "COM1", "com9", "LPT1",
                                 "CONOUT$", "NUL.txt", "C:\\logs\\com1.log", "c:/logs/Nul",
                                 "\\\\.\\COM1", "\\\\.\\pipe\\morvanel", "//./COM2", "COM1:"})
            QTest::newRow(name) << QString::fromLatin1(name) << "a device";
    }
}

void CaptureFileTest::refusesWhatIsNoRegularFile()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);

    const QString path = kPosixDevice ? QDir(m_folder->path()).filePath(name) : name;
    QString port = kNoPort;
#ifndef _WIN32
    PseudoTerminal pty;
    if (name == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (name == u"port-link") {
        // The log named by a link to the port's device, which is refused without
        // being opened: an open of the device would take it from its user.
        QVERIFY(pty.isValid());
        port = pty.slavePath();
        QVERIFY(QFile::link(port, path));
    }
#endif
    QString problem;
    QVERIFY(!CaptureFile::open(path, port, problem));
    QCOMPARE(problem, QStringLiteral("The log file %1 cannot be used: it is %2. Give a regular "
                                     "file, or the name of a new one.")
                          .arg(path, kind));
}

void CaptureFileTest::namesTheSystemsReasonWhenItCannotOpen()
{
    const QString path = inFolder("missing/line.log");
    QString problem;
    QVERIFY(!CaptureFile::open(path, kNoPort, problem));
    const QString start = QStringLiteral("The log file %1 cannot be opened for appending: ").arg(path);
    QVERIFY2(problem.startsWith(start) && problem.size() > start.size() + 2, qPrintable(problem));
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(CaptureFileTest)
#include "tst_capture_file.moc"
