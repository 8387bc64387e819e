#include "window/port_chooser.h"

#include "control/line_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace morvanel {

namespace {

// A label's text as a screen reader should say it: without its mnemonic's & and
// the colon that ends a form's label.
QString spokenName(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.replace(QLatin1String("&&"), QLatin1String("&"));
    if (text.endsWith(u':'))
        text.chop(1);
    return text.trimmed();
}

template<typename Widget>
Widget *named(Widget *widget, const char *objectName, const QString &label)
{
    widget->setObjectName(QLatin1String(objectName));
    widget->setAccessibleName(spokenName(label));
    return widget;
}

int indexOfData(const QComboBox *box, const QVariant &data)
{
    return box->findData(data);
}

} // namespace

PortChooser::PortChooser(PortSource ports, const PortChoice &initial, const QString &note,
                         QWidget *parent)
    : QDialog(parent)
    , m_portSource(std::move(ports))
    , m_wantedPort(initial.devicePath)
{
    setObjectName(QStringLiteral("portChooser"));
    setWindowTitle(tr("Choose the serial port"));

    auto *form = new QFormLayout;
    const QString portLabel = tr("Serial &port:");
    m_portBox = named(new QComboBox(this), "portBox", portLabel);
    m_portBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form->addRow(portLabel, m_portBox);
    m_noPort = new QLabel(tr("No serial port is connected; plug one in"), this);
    m_noPort->setObjectName(QStringLiteral("noPort"));
    m_noPort->setTextFormat(Qt::PlainText);
    form->addRow(m_noPort);

    const QString speedLabel = tr("&Speed (bit/s):");
    m_speedBox = named(new QComboBox(this), "speedBox", speedLabel);
    for (const int speed : standardSpeeds())
        m_speedBox->addItem(QString::number(speed), speed);
    m_speedBox->setCurrentIndex(std::max(0, indexOfData(m_speedBox, initial.speed)));
    form->addRow(speedLabel, m_speedBox);

    const QString lineEndLabel = tr("&Line ending:");
    m_lineEndBox = named(new QComboBox(this), "lineEndBox", lineEndLabel);
    m_lineEndBox->addItem(tr("None (the text exactly as typed)"), int(LineEnd::None));
    m_lineEndBox->addItem(tr("CR"), int(LineEnd::Cr));
    m_lineEndBox->addItem(tr("LF"), int(LineEnd::Lf));
    m_lineEndBox->addItem(tr("CR LF"), int(LineEnd::CrLf));
    m_lineEndBox->setCurrentIndex(std::max(0, indexOfData(m_lineEndBox, int(initial.lineEnd))));
    form->addRow(lineEndLabel, m_lineEndBox);

    const QString flowLabel = tr("&Flow control:");
    m_flowBox = named(new QComboBox(this), "flowBox", flowLabel);
    m_flowBox->addItem(tr("None"), int(FlowControl::None));
    m_flowBox->addItem(tr("RTS/CTS (hardware)"), int(FlowControl::RtsCts));
    m_flowBox->addItem(tr("XON/XOFF (software)"), int(FlowControl::XonXoff));
    m_flowBox->setCurrentIndex(std::max(0, indexOfData(m_flowBox, int(initial.flowControl))));
    form->addRow(flowLabel, m_flowBox);

    const QString dtrLabel = tr("&DTR on");
    m_dtrBox = named(new QCheckBox(dtrLabel, this), "dtrBox", dtrLabel);
    m_dtrBox->setChecked(initial.dtrOn);
    form->addRow(m_dtrBox);
    const QString rtsLabel = tr("&RTS on");
    m_rtsBox = named(new QCheckBox(rtsLabel, this), "rtsBox", rtsLabel);
    m_rtsBox->setChecked(initial.rtsOn);
    form->addRow(m_rtsBox);
    const QString reconnectLabel = tr("Reopen the port &when it comes back");
    m_reconnectBox = named(new QCheckBox(reconnectLabel, this), "reconnectBox", reconnectLabel);
    m_reconnectBox->setChecked(initial.reconnect);
    form->addRow(m_reconnectBox);

    auto *noteLabel = new QLabel(note, this);
    noteLabel->setObjectName(QStringLiteral("note"));
    noteLabel->setTextFormat(Qt::PlainText);
    noteLabel->setWordWrap(true);

    m_buttons = new QDialogButtonBox(this);
    const QString openLabel = tr("&Open");
    QPushButton *open = named(m_buttons->addButton(openLabel, QDialogButtonBox::AcceptRole),
                              "openButton", openLabel);
    open->setDefault(true);
    const QString cancelLabel = tr("Cancel");
    named(m_buttons->addButton(cancelLabel, QDialogButtonBox::RejectRole), "cancelButton", cancelLabel);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(noteLabel);
    layout->addWidget(m_buttons);

    connect(m_flowBox, &QComboBox::currentIndexChanged, this, &PortChooser::updateLines);
    connect(m_portBox, &QComboBox::activated, this, [this] { m_wantedPort.clear(); });
    updateLines();
    refreshPorts();
    m_portBox->setFocus();

    auto *timer = new QTimer(this);
    timer->setInterval(kListingIntervalMs);
    connect(timer, &QTimer::timeout, this, &PortChooser::refreshPorts);
    timer->start();
}

PortChoice PortChooser::choice() const
{
    PortChoice choice;
    choice.devicePath = chosenPort().devicePath;
    choice.speed = m_speedBox->currentData().toInt();
    choice.lineEnd = LineEnd(m_lineEndBox->currentData().toInt());
    choice.flowControl = FlowControl(m_flowBox->currentData().toInt());
    choice.dtrOn = m_dtrBox->isChecked();
    choice.rtsOn = choice.flowControl == FlowControl::RtsCts || m_rtsBox->isChecked();
    choice.reconnect = m_reconnectBox->isChecked();
    return choice;
}

SerialPortInfo PortChooser::chosenPort() const
{
    const int index = m_portBox->currentIndex();
    return index >= 0 && size_t(index) < m_ports.size() ? m_ports[size_t(index)] : SerialPortInfo{};
}

void PortChooser::refreshPorts()
{
    std::vector<SerialPortInfo> ports = m_portSource();
    if (ports != m_ports || m_portBox->count() != int(ports.size()))
        showPorts(std::move(ports));
}

void PortChooser::showPorts(std::vector<SerialPortInfo> ports)
{
    const QString selected = chosenPort().devicePath;
    m_ports = std::move(ports);
    m_portBox->clear();
    for (const SerialPortInfo &port : m_ports)
        m_portBox->addItem(portListLine(port), port.devicePath);
    int index = indexOfData(m_portBox, m_wantedPort);
    if (index < 0)
        index = indexOfData(m_portBox, selected);
    m_portBox->setCurrentIndex(index >= 0 ? index : 0);

    const bool none = m_ports.empty();
    m_noPort->setVisible(none);
    m_portBox->setEnabled(!none);
    for (QAbstractButton *button : m_buttons->buttons()) {
        if (m_buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(!none);
    }
}

void PortChooser::updateLines()
{
    // With RTS/CTS the driver drives RTS.
    m_rtsBox->setEnabled(FlowControl(m_flowBox->currentData().toInt()) != FlowControl::RtsCts);
}

} // namespace morvanel
