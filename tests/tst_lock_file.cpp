// What the program reads from the lock files other serial programs leave.

#include "control/lock_file.h"

#include <QTest>

#include <cstdint>
#include <cstring>

using namespace morvanel;

namespace {

// The pid as the raw bytes of an int in the machine's own byte order. On a little-endian machine
// 4711, which is 0x1267, becomes 67 12 00 00.
QByteArray binaryPid(std::int32_t pid)
{
    QByteArray bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

} // namespace

class LockFileTest : public QObject {
    Q_OBJECT

private slots:
    void pid_data();
    void pid();
    void commandName_data();
    void commandName();
    void names_data();
    void names();
    void content_data();
    void content();
};

// The first group holds contents that name a process, as text or as a binary int. In the second
// group 0 means that no pid could be read.
void LockFileTest::pid_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid");

    QTest::newRow("padded to ten, line end") << QByteArray("      4711\n") << qint64(4711);
    // Four bytes, just as long as a binary int, so length alone cannot tell the two forms apart:
    // digits must win here.
    QTest::newRow("bare digits") << QByteArray("4711") << qint64(4711);
    QTest::newRow("digits and line end") << QByteArray("4711\n") << qint64(4711);
    QTest::newRow("carriage return and line end") << QByteArray("4711\r\n") << qint64(4711);
    QTest::newRow("program and user on the same line")
        << QByteArray("      4711 minicom alice\n") << qint64(4711);
    QTest::newRow("program and user on later lines")
        << QByteArray("      4711\nminicom\nalice\n") << qint64(4711);
    QTest::newRow("tab before the program") << QByteArray("4711\tcu\n") << qint64(4711);
    QTest::newRow("largest pid_t") << QByteArray("2147483647\n") << qint64(2147483647);
    QTest::newRow("binary int") << binaryPid(4711) << qint64(4711);
    QTest::newRow("binary int of a large pid") << binaryPid(4194303) << qint64(4194303);
    // On a little-endian machine the bytes are '1', '2', 0, 0. Reading them as text would give 12,
    // but the zero bytes make it a binary 12849.
    QTest::newRow("binary int with a digit first") << binaryPid(0x3231) << qint64(0x3231);

    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("only padding") << QByteArray("          \n") << qint64(0);
    QTest::newRow("zero") << QByteArray("         0\n") << qint64(0);
    QTest::newRow("negative") << QByteArray("        -1\n") << qint64(0);
    QTest::newRow("plus sign") << QByteArray("+4711\n") << qint64(0);
    // One more than the largest pid_t above, refused and not wrapped to a negative number.
    QTest::newRow("beyond pid_t") << QByteArray("2147483648\n") << qint64(0);
    // Beyond even a signed 64-bit integer, so the overflow must be noticed while the digits are
    // read.
    QTest::newRow("twenty digits") << QByteArray("12345678901234567890\n") << qint64(0);
    QTest::newRow("digits run into letters") << QByteArray("4711abc\n") << qint64(0);
    QTest::newRow("word first") << QByteArray("minicom 4711\n") << qint64(0);
    QTest::newRow("binary int zero") << binaryPid(0) << qint64(0);
    QTest::newRow("binary int negative") << binaryPid(-4711) << qint64(0);
    // The bytes of a little-endian 4711 with one more zero, so neither form fits. The length is
    // passed because the text would otherwise end at the first zero.
    QTest::newRow("five bytes, not text") << QByteArray("\x67\x12\0\0\0", 5) << qint64(0);
    // The first line alone would give 4711, but content longer than kLockFileLimit is refused
    // whole.
    QTest::newRow("longer than a lock file")
        << QByteArray("      4711\n") + QByteArray(kLockFileLimit, 'x') << qint64(0);
}

void LockFileTest::pid()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, pid);

    QCOMPARE(lockFilePid(content), pid);
}

void LockFileTest::commandName_data()
{
    QTest::addColumn<QByteArray>("comm");
    QTest::addColumn<QString>("shown");

    QTest::newRow("as the system gives it") << QByteArray("minicom\n") << QStringLiteral("minicom");
    QTest::newRow("no line end") << QByteArray("picocom") << QStringLiteral("picocom");
    // The closing line feed is dropped, while the one inside and the escape character become
    // question marks. Markup stays as it is.
    QTest::newRow("line break and markup inside")
        << QByteArray("a\nb<i>\x1b[0m\n") << QStringLiteral("a?b<i>?[0m");
    // The override character is three bytes in UTF-8 and gives three question marks, one a byte.
    // The literal is split because "cd" would otherwise be read as part of the hex escape.
    QTest::newRow("right-to-left override") << QByteArray("ab\xE2\x80\xAE" "cd\n")
                                            << QStringLiteral("ab???cd");
    QTest::newRow("empty") << QByteArray() << QString();
}

void LockFileTest::commandName()
{
    QFETCH(QByteArray, comm);
    QFETCH(QString, shown);

    QCOMPARE(commandNameText(comm), shown);
}

// Other programs lock a port under the name they were given, the device's own or
// one of its stable links', so every one of them is looked for.
void LockFileTest::names_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("names");

    const QString ftdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    const QString byId = QStringLiteral("/dev/serial/by-id/") + ftdi;
    const QString byPath = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");

    QTest::newRow("the device's own node")
        << "/dev/ttyUSB0" << "/dev/ttyUSB0" << QStringList{} << QStringList{"ttyUSB0"};
    QTest::newRow("a stable by-id name, as ser2net is given it")
        << byId << "/dev/ttyUSB0" << QStringList{byId}
        << QStringList{ftdi, "serial_by-id_" + ftdi, "ttyUSB0"};
    QTest::newRow("the device's node, with its by-id and by-path links")
        << "/dev/ttyUSB0" << "/dev/ttyUSB0" << QStringList{byId, byPath}
        << QStringList{"ttyUSB0", ftdi, "serial_by-id_" + ftdi,
                       "pci-0000:00:14.0-usb-0:2:1.0-port0",
                       "serial_by-path_pci-0000:00:14.0-usb-0:2:1.0-port0"};
    QTest::newRow("a by-path name, with the by-id link beside it")
        << byPath << "/dev/ttyUSB0" << QStringList{byId, byPath}
        << QStringList{"pci-0000:00:14.0-usb-0:2:1.0-port0",
                       "serial_by-path_pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB0", ftdi,
                       "serial_by-id_" + ftdi};
    QTest::newRow("a pseudo-terminal")
        << "/dev/pts/3" << "/dev/pts/3" << QStringList{} << QStringList{"3", "pts_3"};
    QTest::newRow("a link to a pseudo-terminal")
        << "/home/alice/sim-port" << "/dev/pts/12" << QStringList{}
        << QStringList{"sim-port", "12", "pts_12"};
    QTest::newRow("a link below /dev to a pseudo-terminal")
        << "/dev/serial/by-id/sim" << "/dev/pts/12" << QStringList{"/dev/serial/by-id/sim"}
        << QStringList{"sim", "serial_by-id_sim", "12", "pts_12"};
    QTest::newRow("a relative name")
        << "COM3" << "/home/alice/COM3" << QStringList{} << QStringList{"COM3"};
    QTest::newRow("deeper below /dev")
        << "/dev/usb/tts/0" << "/dev/usb/tts/0" << QStringList{} << QStringList{"0", "usb_tts_0"};
    QTest::newRow("outside /dev")
        << "/srv/ports/line1" << "/srv/ports/line1" << QStringList{} << QStringList{"line1"};
}

void LockFileTest::names()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    QFETCH(QStringList, links);
    QFETCH(QStringList, names);

    QCOMPARE(lockFileNames(path, resolved, links), names);
}

// What this program writes is what every UUCP program reads: ten characters of
// pid and a line end.
void LockFileTest::content_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("one digit") << qint64(7) << QByteArray("         7\n");
    QTest::newRow("a usual pid") << qint64(4711) << QByteArray("      4711\n");
    QTest::newRow("above 32768, as Linux hands out") << qint64(4194303) << QByteArray("   4194303\n");
    QTest::newRow("the largest pid_t fills all ten") << qint64(2147483647) << QByteArray("2147483647\n");
}

void LockFileTest::content()
{
    QFETCH(qint64, pid);
    QFETCH(QByteArray, content);

    QCOMPARE(lockFileContent(pid), content);
    QCOMPARE(lockFilePid(lockFileContent(pid)), pid);
}

QTEST_GUILESS_MAIN(LockFileTest)
#include "tst_lock_file.moc"
