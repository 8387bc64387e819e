#pragma once

// Error numbers raised by the serial control, beside the generic ones of
// link/automation.h.

namespace morvanel::error {

inline constexpr int DeviceGone = 68;          // the device hung up or disappeared
inline constexpr int PermissionDenied = 70;    // no permission to open the device
inline constexpr int WriteFailed = 57;         // the device, or the log file, refused a write
inline constexpr int DiskFull = 61;            // the log file's disk, quota or size limit is full
inline constexpr int FileAccess = 75;          // the log file may no longer be written
inline constexpr int CommPortWhileOpen = 8000; // CommPort cannot change while the port is open
inline constexpr int DeviceNotFound = 8002;    // the port's device does not exist
inline constexpr int PortInUse = 8005;         // another program holds the port, or it is already open
inline constexpr int SettingsRefused = 8015;   // not a serial device, or it refused the line settings
inline constexpr int PortNotOpen = 8018;       // Output or Input while the port is closed
inline constexpr int WriteTimeout = 8019;      // the device took no byte for the stall limit
inline constexpr int ReadFailed = 8020;        // reading from the device failed

} // namespace morvanel::error
