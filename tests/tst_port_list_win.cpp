// The Windows side of the port listing, where no real adapter is at hand: what a
// port name on the command line opens, how a device path is named back to the
// user, the USB ids in a device's hardware ids, and how SetupAPI's ports (with
// friendly names) and the registry's (virtual ports too) are joined.

#include "control/port_list_win.h"

#include <QTest>

using namespace morvanel;

// The macro has to stand outside any namespace. It lets a vector of entries be stored in a data
// column.
Q_DECLARE_METATYPE(std::vector<morvanel::ComPortEntry>)

class PortListWinTest : public QObject {
    Q_OBJECT

private slots:
    void portNamesToPaths_data();
    void portNamesToPaths();
    void usbIdsFromHardwareIds_data();
    void usbIdsFromHardwareIds();
    void interfacesAndRegistryMerge_data();
    void interfacesAndRegistryMerge();
    void adviceNamesPortsAsTheUserKnowsThem();
};

// The rows fix how a name becomes a path. A bare name gets the device namespace prefix after
// losing one trailing colon, and COM names are put in upper case. Names of other drivers keep
// their case, and anything that looks like a file path comes back unchanged.
void PortListWinTest::portNamesToPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shownAs"); // portNameForUser(path)

    // With the source's doubled backslashes undone, the path is \\.\COM3.
    QTest::newRow("COM3") << "COM3" << "\\\\.\\COM3" << "COM3";
    QTest::newRow("lower case") << "com3" << "\\\\.\\COM3" << "COM3";
    // Windows takes only COM1 to COM9 as plain file names; from COM10 on, the prefix is required.
    QTest::newRow("COM10, only in the device namespace") << "COM10" << "\\\\.\\COM10" << "COM10";
    QTest::newRow("one trailing colon") << "COM10:" << "\\\\.\\COM10" << "COM10";
    // Only one colon may be dropped, and what is left would still end in one, so the text is kept
    // whole.
    QTest::newRow("two trailing colons are no port name") << "COM10::" << "COM10::" << "COM10::";
    QTest::newRow("a virtual port driver's name") << "CNCA0" << "\\\\.\\CNCA0" << "CNCA0";
    QTest::newRow("another driver's name keeps its case") << "vspe1" << "\\\\.\\vspe1" << "vspe1";
    QTest::newRow("already in the device namespace") << "\\\\.\\COM10" << "\\\\.\\COM10" << "COM10";
    // The prefix is not added a second time, but the COM name behind it is still put in upper
    // case.
    QTest::newRow("device namespace, lower case") << "\\\\.\\com2" << "\\\\.\\COM2" << "COM2";
    QTest::newRow("device namespace, virtual port") << "\\\\.\\CNCB0" << "\\\\.\\CNCB0" << "CNCB0";
    QTest::newRow("a file path") << "C:\\ports\\plain" << "C:\\ports\\plain" << "C:\\ports\\plain";
    QTest::newRow("a relative path") << "ports\\plain" << "ports\\plain" << "ports\\plain";
    // The rule of one colon applies here too, so the result is a port named C and not the drive,
    // whose device name keeps the colon.
    QTest::newRow("a drive") << "C:" << "\\\\.\\C" << "C";
    // The device namespace is recognized with backslashes only; this form passes through as a path
    // both ways.
    QTest::newRow("forward slashes") << "//./COM3" << "//./COM3" << "//./COM3";
}

void PortListWinTest::portNamesToPaths()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, shownAs);

    QCOMPARE(devicePathForPortName(name), path);
    // The way back is tested from the expected path, so an error in one direction does not hide
    // one in the other.
    QCOMPARE(portNameForUser(path), shownAs);
}

void PortListWinTest::usbIdsFromHardwareIds_data()
{
    QTest::addColumn<QStringList>("hardwareIds");
    QTest::addColumn<QString>("ids");

    // A device has several hardware ids, often from most to least exact. The pair is the same in
    // both here, and what follows it, such as the revision, is left out.
    QTest::newRow("CH340") << QStringList{"USB\\VID_1A86&PID_7523&REV_0264", "USB\\VID_1A86&PID_7523"}
                           << "1A86:7523";
    // The ids need not follow the bus name directly; other text may stand between.
    QTest::newRow("FTDI, on its own bus") << QStringList{"FTDIBUS\\COMPORT&VID_0403&PID_6001"}
                                          << "0403:6001";
    QTest::newRow("STM32 CDC, lower case")
        << QStringList{"USB\\vid_0483&pid_5740&rev_0200&mi_00"} << "0483:5740";
    QTest::newRow("a built-in UART") << QStringList{"ACPI\\PNP0501", "*PNP0501"} << "";
    QTest::newRow("a virtual port") << QStringList{"com0com\\port"} << "";
    QTest::newRow("a vendor id alone") << QStringList{"USB\\VID_1A86"} << "";
    // An id has exactly four hex digits. VID_1A860 has five, so it is refused and not cut down to
    // 1A86.
    QTest::newRow("ids run on into other digits") << QStringList{"USB\\VID_1A860&PID_7523"} << "";
    QTest::newRow("none") << QStringList{} << "";
}

void PortListWinTest::usbIdsFromHardwareIds()
{
    QFETCH(QStringList, hardwareIds);
    QFETCH(QString, ids);
    QCOMPARE(usbIdsFrom(hardwareIds), ids);
}

void PortListWinTest::interfacesAndRegistryMerge_data()
{
    QTest::addColumn<std::vector<ComPortEntry>>("interfaces");
    QTest::addColumn<std::vector<ComPortEntry>>("registry");
    // "NAME | PRODUCT | DESCRIPTION", one a port, in COM name order.
    QTest::addColumn<QStringList>("ports");

    // An entry's fields are port name, friendly name, hardware ids and device object. SetupAPI's
    // entries leave the device object empty, and the registry's leave out the friendly name and
    // the ids.
    const ComPortEntry ch340{"COM3", "USB-SERIAL CH340 (COM3)",
                             {"USB\\VID_1A86&PID_7523&REV_0264"}, {}};
    const ComPortEntry builtIn{"COM1", "Communications Port (COM1)", {"ACPI\\PNP0501"}, {}};
    const ComPortEntry builtInRegistry{"COM1", {}, {}, "\\Device\\Serial0"};
    const ComPortEntry ch340Registry{"COM3", {}, {}, "\\Device\\Serial2"};
    const ComPortEntry virtualPort{"CNCA0", {}, {}, "\\Device\\com0com10"};

    // The product is the friendly name without its "(COM3)", while the description keeps it and
    // adds the USB ids. The registry's device object is not shown when there is a friendly name.
    QTest::newRow("a CH340 both know: SetupAPI describes it")
        << std::vector{ch340} << std::vector{ch340Registry}
        << QStringList{"COM3 | USB-SERIAL CH340 | USB-SERIAL CH340 (COM3) (USB 1A86:7523)"};
    // With no friendly name, the product is the last part of the device object's path, and the
    // description is the port name with the whole path in parentheses.
    QTest::newRow("a virtual port only the registry lists")
        << std::vector<ComPortEntry>{} << std::vector{virtualPort}
        << QStringList{"CNCA0 | com0com10 | CNCA0 (\\Device\\com0com10)"};
    // "com3" and "COM3" must become one port, not two. The port known to the registry alone is
    // kept and sorted in before it.
    QTest::newRow("joined by COM name without regard to case")
        << std::vector{ComPortEntry{"com3", "USB-SERIAL CH340 (COM3)", {}, {}}}
        << std::vector{builtInRegistry, ch340Registry}
        << QStringList{"COM1 | Serial0 | COM1 (\\Device\\Serial0)",
                       "COM3 | USB-SERIAL CH340 | USB-SERIAL CH340 (COM3)"};
    QTest::newRow("a present port the registry does not list")
        << std::vector{builtIn} << std::vector<ComPortEntry>{}
        << QStringList{"COM1 | Communications Port | Communications Port (COM1)"};
    // The first interface cannot be opened without a port name, so it is dropped. The second has a
    // name but no description, which then comes from the registry.
    QTest::newRow("an interface with no port name or no friendly name")
        << std::vector{ComPortEntry{"", "Some modem", {}, {}}, ComPortEntry{"COM9", "", {}, {}}}
        << std::vector{ComPortEntry{"COM9", {}, {}, "\\Device\\VCP0"}}
        << QStringList{"COM9 | VCP0 | COM9 (\\Device\\VCP0)"};
    // There is no "(COM4)" to remove, so product and friendly name are the same, and the port name
    // is not added to the description.
    QTest::newRow("a friendly name without the port's name")
        << std::vector{ComPortEntry{"COM4", "Arduino Uno", {"USB\\VID_2341&PID_0043"}, {}}}
        << std::vector<ComPortEntry>{}
        << QStringList{"COM4 | Arduino Uno | Arduino Uno (USB 2341:0043)"};
    // Names are unique in the result, even when both entries come from the same source.
    QTest::newRow("a name the registry lists twice")
        << std::vector<ComPortEntry>{} << std::vector{virtualPort, virtualPort}
        << QStringList{"CNCA0 | com0com10 | CNCA0 (\\Device\\com0com10)"};
    QTest::newRow("nothing") << std::vector<ComPortEntry>{} << std::vector<ComPortEntry>{}
                             << QStringList{};
}

void PortListWinTest::interfacesAndRegistryMerge()
{
    QFETCH(std::vector<ComPortEntry>, interfaces);
    QFETCH(std::vector<ComPortEntry>, registry);
    QFETCH(QStringList, ports);

    QStringList got;
    // All three texts go to one arg() call, which fills the places in a single pass, so a percent
    // sign in a product name is not taken for a place marker.
    for (const SerialPortInfo &port : mergeComPorts(interfaces, registry))
        got << QStringLiteral("%1 | %2 | %3")
                   .arg(portNameForUser(port.devicePath), port.product, port.description);
    // The lists are compared as they stand, so order and number count too.
    QCOMPARE(got, ports);
    // Every one of them opens by the name shown.
    for (const SerialPortInfo &port : mergeComPorts(interfaces, registry))
        QCOMPARE(devicePathForPortName(portNameForUser(port.devicePath)), port.devicePath);
}

void PortListWinTest::adviceNamesPortsAsTheUserKnowsThem()
{
    // Whatever ports this machine (or wine) has, the advice never shows the
    // device namespace, and its example starts the program as a user would.
    const QString advice = openFailureAdvice(8002, QStringLiteral("\\\\.\\COM200"));
    // The advice was given a device path, so it has to turn it back into the user's name before
    // showing it. On failure the whole advice is printed.
    QVERIFY2(!advice.contains(QStringLiteral("\\\\.\\")), qPrintable(advice));
    // The text is checked only as far as "COM", because the number after it may depend on the
    // ports of the machine running the test.
    QVERIFY2(advice.contains(QStringLiteral("Morvanel.exe COM")), qPrintable(advice));
}

// Needs no display, since the tests use text and lists only.
QTEST_GUILESS_MAIN(PortListWinTest)
#include "tst_port_list_win.moc"
