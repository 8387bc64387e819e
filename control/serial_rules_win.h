#pragma once

// The Windows serial device's decisions, apart from the system calls that feed
// them, so that each can be checked case by case where no real adapter is at
// hand: what a Win32 error on an open port means, the line state a port is
// given and the one it is put back to, how a port that is not one is named, and
// which names reach a device rather than a file.

#include "control/line_settings.h"
#include "control/serial_device.h"
#include "link/input_events.h"

#include <QString>

#include <functional>

#include <windows.h>

namespace morvanel {

// What the program was doing on an open port when the system reported an error.
enum class PortOperation {
    Read,   // ReadFile of waiting bytes
    Write,  // WriteFile
    Status, // ClearCommError, which asks how many bytes are waiting
};

// The program's error number for Win32 error `error` on an open port during
// `operation`: error::DeviceGone (68) when the device has gone (unplugged: a
// CH34x driver then gives ERROR_ACCESS_DENIED, others ERROR_GEN_FAILURE or
// ERROR_DEVICE_NOT_CONNECTED; a hang-up: what wine gives on a pseudo-terminal),
// error::ReadFailed (8020) for another failed read or status query,
// error::WriteFailed (57) for another failed write, or 0 for no failure.
// ERROR_OPERATION_ABORTED is no failure when `cancelledByProgram` (the program's
// own CancelIoEx or PurgeComm ended the operation); otherwise `portStatusError`
// is called to ask the port (ClearCommError) and returns the error that gave,
// ERROR_SUCCESS when it answered: no answer means the device has gone, an
// answer means a read is simply started again (0) and a write lost its bytes (57).
[[nodiscard]] int portFailureNumber(DWORD error, PortOperation operation, bool cancelledByProgram,
                                    const std::function<DWORD()> &portStatusError);

// The state a port is given for `settings` and `controls`: `found` (what
// GetCommState read) with the speed and framing of `settings`, raw bytes, and a
// byte received with a parity error replaced by `replacement`. RTS/CTS flow
// control is fOutxCtsFlow with RTS_CONTROL_HANDSHAKE; XON/XOFF is fOutX and fInX;
// DTR and otherwise RTS are enabled or disabled as `controls` says. Its XON and
// XOFF characters are always the usual 0x11 and 0x13: SetCommState refuses a
// state in which they are equal, and some drivers (the STM32 virtual COM port's)
// report both as 0. With flow control, XonLim and XoffLim are each a quarter of
// `inputQueue` (GetCommProperties' dwCurrentRxQueue; at most 65535): the driver
// holds the far end back when only a quarter of its queue is free and lets it go
// on once three quarters are; where `inputQueue` is 0 (not known), the driver's
// own limits in `found` stay.
[[nodiscard]] DCB lineState(const DCB &found, const LineSettings &settings,
                            const LineControls &controls, DWORD inputQueue, char replacement);

// Whether `applied` (GetCommState after SetCommState) keeps what matters of
// `wanted`: speed and framing, fOutxCtsFlow, fOutX, fInX, XonChar and XoffChar.
// The rest may read back otherwise (wine gives RTS_CONTROL_HANDSHAKE back as
// RTS_CONTROL_ENABLE, and XonLim and XoffLim as 10).
[[nodiscard]] bool keepsLineState(const DCB &wanted, const DCB &applied);

// Why a port holds back what is to be sent, from ClearCommError's `status`:
// CTS off (fCtsHold) or an XOFF received (fXoffHold); Unknown for anything else.
[[nodiscard]] SerialDevice::SendHold sendHoldOf(const COMSTAT &status);

// What the error flags of ClearCommError (`errors`, CE_*) tell of the line:
// CE_OVERRUN (the UART's) and CE_RXOVER (the driver's input queue) a loss, which
// Windows does not count; CE_BREAK a break. The other flags (framing, parity)
// tell nothing here: with parity on such a byte is replaced.
[[nodiscard]] LineLosses lineLosses(DWORD errors);

// What a port's own state `saved` can be put back as while `current` holds the
// lines: `saved` itself, except that its XON and XOFF characters, when equal
// (which SetCommState refuses), are set to 0x11 and 0x13, and that DTR, and RTS
// unless the driver drives it for RTS/CTS, stay disabled where `current` keeps
// them low: putting the state back never raises a line that was asked to stay
// low (a board wired to it would reset as the program ends).
[[nodiscard]] DCB restorableState(DCB saved, const LineControls &current);

// Why `name`, whose GetCommState failed with `error`, is no serial port, worded by
// the kind of file GetFileType gave (`fileType`, FILE_TYPE_*): "NAME is not a
// serial device: it is a disk file (system error ...)".
[[nodiscard]] QString notSerialDescription(const QString &name, DWORD fileType, DWORD error);

// Whether `path` reaches something other than a file by its spelling alone,
// which is all that may be asked of it before it is opened: opening a device
// can take it from its user (a named pipe's only instance) or change it (a
// serial port's DTR). Slashes of either kind count alike, and case does not.
// These are devices:
// - names in a device namespace, beginning \\?\, \??\ or \\.\ (//?/, //./
//   and any mix of slashes), but for \\?\X:\... and \\?\UNC\SERVER\SHARE\...,
//   which are long ordinary paths;
// - anything under GLOBALROOT;
// - UNC names (\\SERVER\SHARE\..., also after \\?\UNC\) whose share is pipe
//   or mailslot, backslashes doubled or not;
// - a last component that is a reserved device name, whatever extension,
//   colon and what follows it (COM1:x), or trailing spaces follow it: CON,
//   PRN, AUX, NUL, CONIN$, CONOUT$, COM or LPT with decimal digits, and
//   COM¹, COM², COM³, LPT¹, LPT², LPT³.
[[nodiscard]] bool isDeviceName(const QString &path);

// The system's text for Win32 error `errorCode`, with its number: "Access is
// denied (system error 5)".
[[nodiscard]] QString systemMessage(DWORD errorCode);

} // namespace morvanel
