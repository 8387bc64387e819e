// Names that reach a device are never opened, for the log file and the port
// table's file alike: another program's named pipe keeps its only instance.
// Each row names a pipe this test serves; the unguarded row opens the name as
// a plain CreateFileW does, which shows that the pipe is reachable by that
// spelling here and that the server can tell.

#include "app/command_line.h"
#include "control/capture_file.h"

#include <QTest>

#include <string>

#include <windows.h>

using namespace morvanel;

namespace {

// A named pipe's server with a single instance: whoever opens the pipe first
// takes it, and no one after.
class PipeServer {
public:
    explicit PipeServer(const QString &name)
        : m_name(name)
        , m_handle(::CreateNamedPipeW(path(u"\\\\.\\pipe\\").c_str(), PIPE_ACCESS_DUPLEX,
                                      PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr))
    {
    }
    ~PipeServer()
    {
        if (isValid())
            ::CloseHandle(m_handle);
    }
    PipeServer(const PipeServer &) = delete;
    PipeServer &operator=(const PipeServer &) = delete;

    [[nodiscard]] bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }

    // Whether a client has taken the instance: then a new client finds it busy.
    [[nodiscard]] bool taken() const
    {
        const HANDLE probe = ::CreateFileW(path(u"\\\\.\\pipe\\").c_str(),
                                           GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return true;
        ::CloseHandle(probe);
        return false;
    }

    // The pipe's name after `prefix`.
    [[nodiscard]] std::wstring path(QStringView prefix) const
    {
        return (prefix.toString() + m_name).toStdWString();
    }

private:
    QString m_name;
    HANDLE m_handle;
};

} // namespace

class DeviceNamesTest : public QObject {
    Q_OBJECT

private slots:
    void neverOpened_data();
    void neverOpened();
};

void DeviceNamesTest::neverOpened_data()
{
    QTest::addColumn<QString>("prefix"); // before the pipe's name
    QTest::addColumn<QString>("opener"); // "log", "port table" or "unguarded"

    for (const char *prefix : {R"(\\?\pipe\)", R"(//?/pipe/)", R"(\??\pipe\)", R"(\\.\pipe\)",
                               R"(\/?/pipe\)", R"(\\?\GLOBALROOT\Device\NamedPipe\)",
                               R"(\\localhost\pipe\)", R"(\\?\UNC\localhost\pipe\)"}) {
        for (const char *opener : {"log", "port table"})
            QTest::addRow("%s: %s", opener, prefix) << QString::fromLatin1(prefix) << opener;
    }
    QTest::newRow("unguarded: a plain CreateFileW") << QStringLiteral(R"(\\?\pipe\)") << "unguarded";
}

void DeviceNamesTest::neverOpened()
{
    QFETCH(QString, prefix);
    QFETCH(QString, opener);

    static int cases = 0;
    const PipeServer server(
        QStringLiteral("morvanel-test-%1-%2").arg(::GetCurrentProcessId()).arg(++cases));
    QVERIFY(server.isValid());
    const QString path = QString::fromStdWString(server.path(prefix));
    if (opener == u"log") {
        QString problem;
        QVERIFY(!CaptureFile::open(path, QStringLiteral("COM1"), problem));
        QCOMPARE(problem, QStringLiteral("The log file %1 cannot be used: it is a device. Give a "
                                         "regular file, or the name of a new one.")
                              .arg(path));
        QVERIFY(!server.taken());
    } else if (opener == u"port table") {
        QCOMPARE(replaceFileContent(path, "COM1\tCommunications Port (COM1)\n"),
                 std::optional<QString>(QStringLiteral("it names a device, not a file")));
        QVERIFY(!server.taken());
    } else {
        const HANDLE client = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), FILE_APPEND_DATA,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY2(client != INVALID_HANDLE_VALUE, qPrintable(QString::number(::GetLastError())));
        QVERIFY(server.taken());
        ::CloseHandle(client);
    }
}

QTEST_GUILESS_MAIN(DeviceNamesTest)
#include "tst_device_names_win.moc"
