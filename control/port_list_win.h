#pragma once

// The Windows side of the port listing, apart from the system calls that feed
// it: how a port's description is made from what SetupAPI and the registry say,
// and how their two lists are joined.

#include "control/port_list.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace morvanel {

// A port as a source lists it: its COM name ("COM3") and what that source says.
struct ComPortEntry {
    QString comName;
    QString friendlyName; // SetupAPI's, "USB-SERIAL CH340 (COM3)"; empty from the registry
    QStringList hardwareIds; // SetupAPI's, "USB\VID_1A86&PID_7523&REV_0264", ...
    QString deviceObject;    // the registry's, "\Device\Serial0"; empty from SetupAPI
};

// The USB vendor and product ids a device's hardware ids name, "1A86:7523"
// (upper-case hex, as Device Manager shows them); empty when none names both.
[[nodiscard]] QString usbIdsFrom(const QStringList &hardwareIds);

// One port from each COM name in `interfaces` (present GUID_DEVINTERFACE_COMPORT
// devices, from SetupAPI) and `registry` (HARDWARE\DEVICEMAP\SERIALCOMM), COM
// names compared without regard to case. A port SetupAPI knows is described by
// its friendly name and USB ids; one only the registry lists (virtual port
// drivers and some vendors' register no interface) by its device object.
// Entries without a COM name are left out.
[[nodiscard]] std::vector<SerialPortInfo> mergeComPorts(const std::vector<ComPortEntry> &interfaces,
                                                        const std::vector<ComPortEntry> &registry);

} // namespace morvanel
