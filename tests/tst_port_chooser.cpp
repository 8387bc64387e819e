// The port chooser's dialog: the ports kept current as adapters come and go,
// the text for no port, what it selects, its keyboard use and accessible
// names, Esc and Enter.

#include "translations/catalogue.h"
#include "window/port_chooser.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <vector>

using namespace morvanel;

namespace {

SerialPortInfo adapter(const char *device, const char *description, const char *stableName = "")
{
    return {QLatin1String(device), QLatin1String(stableName), QString(), QLatin1String(description)};
}

const SerialPortInfo kBuiltIn = adapter("/dev/ttyS0", "16550A UART");
const SerialPortInfo kFtdi = adapter("/dev/ttyUSB0", "FTDI FT232R USB UART (USB 0403:6001)",
                                     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const SerialPortInfo kArduino = adapter("/dev/ttyACM0", "Arduino Uno (USB 2341:0043)");

} // namespace

class PortChooserTest : public QObject {
    Q_OBJECT

private slots:
    void portsKeptCurrent();
    void choiceShown_data();
    void choiceShown();
    void keyboardAndNames();
    void escAndEnter_data();
    void escAndEnter();
    void vietnamese();
};

// The ports as the list describes them, listed again as they come and go; the
// wanted port is selected once it is there, the user's pick is kept after,
// and selected again when it comes back after going away.
void PortChooserTest::portsKeptCurrent()
{
    std::vector<SerialPortInfo> machine{kBuiltIn};
    PortChoice initial;
    initial.devicePath = kFtdi.devicePath;
    PortChooser dialog([&machine] { return machine; }, initial, QStringLiteral("note"));
    dialog.show();
    auto *ports = dialog.findChild<QComboBox *>(QStringLiteral("portBox"));
    auto *noPort = dialog.findChild<QLabel *>(QStringLiteral("noPort"));
    auto *open = dialog.findChild<QPushButton *>(QStringLiteral("openButton"));
    QVERIFY(ports && noPort && open);
    QCOMPARE(noPort->text(), QStringLiteral("No serial port is connected; plug one in"));

    struct Step {
        std::vector<SerialPortInfo> machine;
        int pick; // the index the user picks, or -1
        QString selected;
        QStringList shown;
    };
    const QString ftdiLine = QStringLiteral(
        "/dev/ttyUSB0  FTDI FT232R USB UART (USB 0403:6001)  "
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString builtInLine = QStringLiteral("/dev/ttyS0  16550A UART");
    const QString arduinoLine = QStringLiteral("/dev/ttyACM0  Arduino Uno (USB 2341:0043)");
    const std::vector<Step> steps{
        {{kBuiltIn}, -1, kBuiltIn.devicePath, {builtInLine}},
        {{}, -1, QString(), {}},
        {{kBuiltIn, kFtdi}, -1, kFtdi.devicePath, {builtInLine, ftdiLine}},
        {{kBuiltIn, kFtdi, kArduino}, 2, kArduino.devicePath, {builtInLine, ftdiLine, arduinoLine}},
        {{kArduino, kFtdi}, -1, kArduino.devicePath, {arduinoLine, ftdiLine}},
        {{kFtdi}, -1, kFtdi.devicePath, {ftdiLine}},
        {{kFtdi, kArduino}, -1, kArduino.devicePath, {ftdiLine, arduinoLine}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        machine = step.machine;
        dialog.refreshPorts();
        if (step.pick >= 0) {
            ports->setCurrentIndex(step.pick);
            emit ports->activated(step.pick);
            dialog.refreshPorts();
        }
        QStringList shown;
        for (int item = 0; item < ports->count(); ++item)
            shown << ports->itemText(item);
        const QByteArray where = "step " + QByteArray::number(qulonglong(i));
        QVERIFY2(shown == step.shown, where + ": " + shown.join(u'|').toUtf8());
        QVERIFY2(dialog.choice().devicePath == step.selected, where);
        QVERIFY2(noPort->isVisible() == step.machine.empty(), where);
        QVERIFY2(open->isEnabled() == !step.machine.empty(), where);
    }
}

void PortChooserTest::choiceShown_data()
{
    QTest::addColumn<PortChoice>("initial");
    QTest::addColumn<bool>("rtsOffered");

    QTest::newRow("the defaults") << PortChoice{kBuiltIn.devicePath} << true;
    PortChoice fast{kFtdi.devicePath, 115200, LineEnd::CrLf, FlowControl::XonXoff, false, false, true};
    QTest::newRow("every control away from its default") << fast << true;
    PortChoice hardware{kArduino.devicePath, 4000000, LineEnd::Cr, FlowControl::RtsCts, true, true, false};
    QTest::newRow("RTS/CTS, which drives RTS itself") << hardware << false;
}

// The dialog shows the choice it was given and gives it back.
void PortChooserTest::choiceShown()
{
    QFETCH(PortChoice, initial);
    QFETCH(bool, rtsOffered);

    PortChooser dialog([] { return std::vector{kBuiltIn, kFtdi, kArduino}; }, initial, QString());
    QCOMPARE(dialog.choice(), initial);
    QCOMPARE(dialog.chosenPort().devicePath, initial.devicePath);
    QCOMPARE(dialog.findChild<QCheckBox *>(QStringLiteral("rtsBox"))->isEnabled(), rtsOffered);
    auto *speeds = dialog.findChild<QComboBox *>(QStringLiteral("speedBox"));
    QCOMPARE(speeds->itemText(0), QStringLiteral("50"));
    QCOMPARE(speeds->itemText(speeds->count() - 1), QStringLiteral("4000000"));
}

// Each control is reached from the keyboard, its mnemonic included, and is
// named by its label.
void PortChooserTest::keyboardAndNames()
{
    PortChooser dialog([] { return std::vector{kBuiltIn, kFtdi}; }, PortChoice{}, QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget *>(QStringLiteral("portBox")));

    const QList<std::pair<const char *, QString>> controls{
        {"portBox", "Serial port"},       {"speedBox", "Speed (bit/s)"},
        {"lineEndBox", "Line ending"},     {"flowBox", "Flow control"},
        {"dtrBox", "DTR on"},              {"rtsBox", "RTS on"},
        {"reconnectBox", "Reopen the port when it comes back"},
        {"openButton", "Open"},            {"cancelButton", "Cancel"},
    };
    QStringList reached;
    for (int i = 0; i < controls.size() + 1; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (!reached.contains(focus->objectName()))
            reached << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const auto &[name, spoken] : controls) {
        auto *widget = dialog.findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(widget && reached.contains(QLatin1String(name)), name);
        QCOMPARE(widget->accessibleName(), spoken);
        // On Linux a list box's name is its value, and screen readers take its
        // label from the label's relation, which must give the same words.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QStringList labels{accessible->text(QAccessible::Name)};
        for (const auto &[label, relation] : accessible->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        QVERIFY2(labels.contains(spoken) || labels.contains(spoken + u':'),
                 qPrintable(labels.join(u'|')));
    }

    QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget *>(QStringLiteral("speedBox")));
    QTest::keyClick(&dialog, Qt::Key_W, Qt::AltModifier);
    // A button's mnemonic clicks it as a press shown on the screen, after the event loop.
    QTRY_VERIFY(dialog.choice().reconnect);
}

void PortChooserTest::escAndEnter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");

    QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("Enter opens") << int(Qt::Key_Return) << int(QDialog::Accepted);
}

void PortChooserTest::escAndEnter()
{
    QFETCH(int, key);
    QFETCH(int, result);

    PortChooser dialog([] { return std::vector{kFtdi}; }, PortChoice{}, QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
}

// In Vietnamese every text is Vietnamese, the port list's own descriptions aside.
void PortChooserTest::vietnamese()
{
    QCOMPARE(loadCatalogues({QStringLiteral("vi")}), QStringLiteral("vi"));
    installCatalogues();
    {
        PortChooser dialog([] { return std::vector<SerialPortInfo>{}; }, PortChoice{}, QString());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Chọn cổng nối tiếp"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("noPort"))->text(),
                 QStringLiteral("Chưa có cổng nối tiếp nào được kết nối; hãy cắm một cổng vào"));
        QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(),
                 QStringLiteral("Hủy"));
    }
    loadCatalogues({QStringLiteral("en")});
}

QTEST_MAIN(PortChooserTest)
#include "tst_port_chooser.moc"
