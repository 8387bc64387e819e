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

// A list box of `items` (text, value) with `current`'s item selected, on a
// row of `form` under `label`.
QComboBox *choiceBox(QWidget *dialog, QFormLayout *form, const char *objectName,
                     const QString &label, const QList<std::pair<QString, int>> &items,
                     int current)
{
    auto *box = named(new QComboBox(dialog), objectName, label);
    for (const auto &[text, value] : items)
        box->addItem(text, value);
    box->setCurrentIndex(std::max(0, box->findData(current)));
    form->addRow(label, box);
    return box;
}

// A check box of its own on a row of `form`.
QCheckBox *checkBox(QWidget *dialog, QFormLayout *form, const char *objectName,
                    const QString &label, bool checked)
{
    auto *box = named(new QCheckBox(label, dialog), objectName, label);
    box->setChecked(checked);
    form->addRow(box);
    return box;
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

    QList<std::pair<QString, int>> speeds;
    for (const int speed : standardSpeeds())
        speeds.append({QString::number(speed), speed});
    m_speedBox = choiceBox(this, form, "speedBox", tr("&Speed (bit/s):"), speeds, initial.speed);
    m_lineEndBox = choiceBox(this, form, "lineEndBox", tr("&Line ending:"),
                             {{tr("None (the text exactly as typed)"), int(LineEnd::None)},
                              {tr("CR"), int(LineEnd::Cr)},
                              {tr("LF"), int(LineEnd::Lf)},
                              {tr("CR LF"), int(LineEnd::CrLf)}},
                             int(initial.lineEnd));
    m_flowBox = choiceBox(this, form, "flowBox", tr("&Flow control:"),
                          {{tr("None"), int(FlowControl::None)},
                           {tr("RTS/CTS (hardware)"), int(FlowControl::RtsCts)},
                           {tr("XON/XOFF (software)"), int(FlowControl::XonXoff)}},
                          int(initial.flowControl));
    m_dtrBox = checkBox(this, form, "dtrBox", tr("&DTR on"), initial.dtrOn);
    m_rtsBox = checkBox(this, form, "rtsBox", tr("&RTS on"), initial.rtsOn);
    m_reconnectBox = checkBox(this, form, "reconnectBox", tr("Reopen the port &when it comes back"),
                              initial.reconnect);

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
    connect(m_portBox, &QComboBox::activated, this,
            [this] { m_wantedPort = chosenPort().devicePath; });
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
    int index = m_portBox->findData(m_wantedPort);
    if (index < 0)
        index = m_portBox->findData(selected);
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
