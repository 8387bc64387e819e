// The desktop entry that --choose-port writes: how its Exec holds a command,
// the per-user entry made from the installed one (checked by
// desktop-file-validate), an entry someone else wrote, and what a default choice
// and a folder that cannot be written do.

#include "app/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace morvanel;

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeAll(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// desktop-file-validate's complaints about the entry `path`; empty when it has none.
QString validationProblems(const QString &path)
{
    QProcess validate;
    validate.start(QStringLiteral(MORVANEL_DESKTOP_FILE_VALIDATE), {path});
    if (!validate.waitForFinished(30'000))
        return QStringLiteral("desktop-file-validate did not run: install desktop-file-utils");
    const QString output = QString::fromUtf8(validate.readAll());
    return validate.exitCode() == 0 && output.trimmed().isEmpty() ? QString() : output + u'!';
}

} // namespace

class DesktopEntryTest : public QObject {
    Q_OBJECT

private slots:
    void execValues_data();
    void execValues();
    void execValuesNotRead_data();
    void execValuesNotRead();
    void chosenEntry_data();
    void chosenEntry();
    void entryOfSomeoneElse();
    void folderThatCannotBeWritten();
    void applicationsFolder_data();
    void applicationsFolder();
};

void DesktopEntryTest::execValues_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain words") << QStringList{"morvanel", "--line-end", "crlf", "/dev/ttyUSB0"}
                                 << "morvanel --line-end crlf /dev/ttyUSB0";
    QTest::newRow("a space: quoted") << QStringList{"morvanel", "--log", "/tmp/my line.log"}
                                     << "morvanel --log \"/tmp/my line.log\"";
    QTest::newRow("a percent sign: doubled") << QStringList{"morvanel", "--log", "100%.log"}
                                             << "morvanel --log 100%%.log";
    QTest::newRow("quote, dollar, backtick and backslash: escaped twice over")
        << QStringList{"morvanel", "--log", "a\"b$c`d\\e"}
        << "morvanel --log \"a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"";
    QTest::newRow("an empty argument and a line feed")
        << QStringList{"morvanel", "", "two\nlines"} << "morvanel \"\" \"two\\nlines\"";
}

// execValue writes what desktops read, and execCommand reads it back whole.
void DesktopEntryTest::execValues()
{
    QFETCH(QStringList, command);
    QFETCH(QString, value);

    QCOMPARE(execValue(command), value);
    QCOMPARE(execCommand(value), std::optional(command));
}

void DesktopEntryTest::execValuesNotRead_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QStringList>("command");

    QTest::newRow("%U from a menu editor gives nothing")
        << "morvanel %U /dev/ttyUSB0" << true << QStringList{"morvanel", "/dev/ttyUSB0"};
    QTest::newRow("the value's \\s is a space") << "morvanel\\s3" << true << QStringList{"morvanel", "3"};
    QTest::newRow("an unclosed quote") << "morvanel \"/dev/ttyUSB0" << false << QStringList{};
    QTest::newRow("a field code that gives words") << "morvanel %i" << false << QStringList{};
    QTest::newRow("nothing to run") << "  " << false << QStringList{};
}

void DesktopEntryTest::execValuesNotRead()
{
    QFETCH(QString, value);
    QFETCH(bool, readable);
    QFETCH(QStringList, command);

    QCOMPARE(execCommand(value), readable ? std::optional(command) : std::nullopt);
}

void DesktopEntryTest::chosenEntry_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("an adapter by its by-id name")
        << QStringList{"--settings", "115200,n,8,1", "--reconnect",
                       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    QTest::newRow("a log file with a space and a percent sign")
        << QStringList{"--hex", "--log", "/home/an/line 100%.log", "/dev/ttyACM0"};
    QTest::newRow("a by-id name with spaces, quotes, $, `, \\, ' and a tab")
        << QStringList{"--log", "~/x;y|z&(1)<2>*?#.log",
                       "/dev/serial/by-id/usb-Odd \"Co\" $HOME `id` \\n 'x'\tA1 B2-if00-port0"};
}

// The per-user entry is the installed one, its action included, starting the
// program with the choice; the default choice removes it again.
void DesktopEntryTest::chosenEntry()
{
    QFETCH(QStringList, arguments);

    const QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("share/applications"));
    const QString path = folder + QLatin1String("/org.morvanel.Morvanel.desktop");
    QCOMPARE(desktopEntryArguments(folder), std::nullopt);

    QCOMPARE(saveDesktopEntry(folder, arguments), QString());
    const QString entry = readAll(path);
    QCOMPARE(validationProblems(path), QString());
    const QStringList lines = entry.split(u'\n');
    for (const char *line : {"TryExec=morvanel", "X-Morvanel-Port-Choice=true", "Actions=choose-port;",
                             "[Desktop Action choose-port]", "Name=Choose the serial port…",
                             "Exec=morvanel --choose-port"})
        QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
    QCOMPARE(desktopEntryArguments(folder), std::optional(arguments));
    QVERIFY(!QDir(folder).entryList(QDir::Files).filter(QStringLiteral("~")).size());

    QCOMPARE(saveDesktopEntry(folder, {QStringLiteral("2")}), QString());
    QCOMPARE(desktopEntryArguments(folder), std::optional(QStringList{QStringLiteral("2")}));
    QCOMPARE(saveDesktopEntry(folder, {}), QString());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// An entry without the marker is someone else's: only its Exec changes, and
// the default choice leaves it, running the program with no arguments.
void DesktopEntryTest::entryOfSomeoneElse()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("org.morvanel.Morvanel.desktop"));
    const QString theirs = QStringLiteral("[Desktop Entry]\nType=Application\nName=My serial box\n"
                                          "Exec=morvanel /dev/ttyS1\nIcon=utilities-terminal\n"
                                          "# kept as written\n\n[Desktop Action x]\nName=X\nExec=xterm\n");
    QVERIFY(writeAll(path, theirs));

    const QStringList arguments{QStringLiteral("--line-end"), QStringLiteral("lf"), QStringLiteral("/dev/ttyUSB0")};
    QCOMPARE(saveDesktopEntry(folder.path(), arguments), QString());
    QString expected = theirs;
    expected.replace(QLatin1String("Exec=morvanel /dev/ttyS1"),
                     QLatin1String("Exec=morvanel --line-end lf /dev/ttyUSB0"));
    QCOMPARE(readAll(path), expected);

    QCOMPARE(saveDesktopEntry(folder.path(), {}), QString());
    expected.replace(QLatin1String("Exec=morvanel --line-end lf /dev/ttyUSB0"), QLatin1String("Exec=morvanel"));
    QCOMPARE(readAll(path), expected);
}

// A failure to save names the file or folder and the reason.
void DesktopEntryTest::folderThatCannotBeWritten()
{
    const QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString notAFolder = home.filePath(QStringLiteral("applications"));
    QVERIFY(writeAll(notAFolder, QStringLiteral("a file where the folder goes")));
    const QString problem = saveDesktopEntry(notAFolder, {QStringLiteral("2")});
    QVERIFY2(problem.startsWith(notAFolder + QLatin1String(": ")) && problem.size() > notAFolder.size() + 2,
             qPrintable(problem));
}

void DesktopEntryTest::applicationsFolder_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("folder");

    QTest::newRow("unset: the home's") << false << QString() << "/home/an/.local/share/applications";
    QTest::newRow("empty: the home's") << true << QString() << "/home/an/.local/share/applications";
    QTest::newRow("relative: ignored") << true << "data" << "/home/an/.local/share/applications";
    QTest::newRow("absolute: its own") << true << "/srv/an/data" << "/srv/an/data/applications";
}

// Per-user entries go in $XDG_DATA_HOME/applications, but only for an absolute
// $XDG_DATA_HOME: a relative one is not to be used.
void DesktopEntryTest::applicationsFolder()
{
    QFETCH(bool, set);
    QFETCH(QString, dataHome);
    QFETCH(QString, folder);

    const QByteArray home = qgetenv("HOME");
    const std::optional<QByteArray> oldDataHome =
        qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt;
    qputenv("HOME", "/home/an");
    if (set)
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    else
        qunsetenv("XDG_DATA_HOME");
    const QString found = userApplicationsFolder();
    qputenv("HOME", home);
    if (oldDataHome)
        qputenv("XDG_DATA_HOME", *oldDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    QCOMPARE(found, folder);
}

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "tst_desktop_entry.moc"
