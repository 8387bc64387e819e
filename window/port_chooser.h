#pragma once

// The dialog of `morvanel --choose-port`: the machine's serial ports, as the
// port list describes them (control/port_list.h), kept current while it is up;
// the speed among the standard speeds; the line ending, the flow control, DTR
// and RTS; and whether the port is reopened when it comes back. "Open" accepts
// the choice, "Cancel" and Esc reject it. Every control has an accessible name,
// its label's text, and a mnemonic, so the dialog works from the keyboard
// alone.

#include "control/port_list.h"
#include "link/serial_link.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;

namespace morvanel {

// What the dialog offers to choose.
struct PortChoice {
    QString devicePath; // one of the listed ports' SerialPortInfo::devicePath
    int speed = 9600;
    LineEnd lineEnd = LineEnd::None;
    FlowControl flowControl = FlowControl::None;
    bool dtrOn = true;
    bool rtsOn = true; // not offered with RtsCts, where the driver drives RTS
    bool reconnect = false;

    friend bool operator==(const PortChoice &, const PortChoice &) = default;
};

class PortChooser final : public QDialog {
    Q_OBJECT

public:
    using PortSource = std::function<std::vector<SerialPortInfo>()>;

    // How often the ports are listed again while the dialog is up: udev removes
    // /dev/serial/by-id with the last adapter, so there is nothing to watch.
    static constexpr int kListingIntervalMs = 1000;

    // Lists the ports through `ports` now and every kListingIntervalMs; selects
    // `initial`, its port as soon as it is listed. `note` says what Open does.
    PortChooser(PortSource ports, const PortChoice &initial, const QString &note,
                QWidget *parent = nullptr);

    // The choice as the dialog shows it; its devicePath is empty while no port
    // is listed.
    [[nodiscard]] PortChoice choice() const;

    // The listed port chosen; empty while none is listed.
    [[nodiscard]] SerialPortInfo chosenPort() const;

    // Lists the ports again, keeping the one selected when it is still there.
    void refreshPorts();

private:
    void showPorts(std::vector<SerialPortInfo> ports);
    void updateLines();

    PortSource m_portSource;
    std::vector<SerialPortInfo> m_ports;
    QString m_wantedPort; // the initial port, then the user's pick: selected whenever it is listed
    QComboBox *m_portBox = nullptr;
    QLabel *m_noPort = nullptr;
    QComboBox *m_speedBox = nullptr;
    QComboBox *m_lineEndBox = nullptr;
    QComboBox *m_flowBox = nullptr;
    QCheckBox *m_dtrBox = nullptr;
    QCheckBox *m_rtsBox = nullptr;
    QCheckBox *m_reconnectBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace morvanel
