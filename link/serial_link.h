#pragma once

// The program's one serial link: opens its serial port (port 1 at 9600 bit/s, 8N1,
// unless its creator says otherwise), sends a text exactly as given and collects
// what has arrived since the last collection. It frames, converts and adds
// nothing; the serial control owns the port.

#include "link/automation.h"
#include "link/input_events.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace morvanel {

// The link's default parameters.
inline constexpr std::int16_t kPortNumber = 1;
inline constexpr auto kLineSettings = "9600,n,8,1";

// What a send adds after the text: nothing (the default), CR, LF or CR LF.
enum class LineEnd { None, Cr, Lf, CrLf };

// The bytes `end` adds: empty, "\r", "\n" or "\r\n".
[[nodiscard]] QByteArray lineEndBytes(LineEnd end);
// The names the command line and the setup use: "none", "cr", "lf", "crlf".
[[nodiscard]] QString lineEndName(LineEnd end);
// The line ending `name` names, in either case; nothing for any other text.
[[nodiscard]] std::optional<LineEnd> lineEndFromName(QStringView name);

// The names the command line and the setup use: "none", "rtscts", "xonxoff".
[[nodiscard]] QString flowControlName(FlowControl flow);
// The flow control `name` names, in any case; nothing for any other text.
[[nodiscard]] std::optional<FlowControl> flowControlFromName(QStringView name);

// The port the link opens and its line settings, in the control's own forms:
// a port number 1 to 16 and a Settings text "baud,parity,data,stop"; the line
// ending each send adds; whether the link collects bytes (ReceiveHex) rather
// than text (Receive); the flow control; whether DTR and RTS are raised while
// the port is open (RTS only counts without RTS/CTS flow control, where the
// driver drives it); and whether the port is reopened when its device comes back
// after going away (the control's Reconnect) rather than failing with 68.
struct LinkParameters {
    std::int16_t portNumber = kPortNumber;
    QString settings = QString::fromLatin1(kLineSettings);
    LineEnd lineEnd = LineEnd::None;
    bool byteInput = false;
    FlowControl flowControl = FlowControl::None;
    bool dtrOn = true;
    bool rtsOn = true;
    bool reconnect = false;

    friend bool operator==(const LinkParameters &, const LinkParameters &) = default;
};

class SerialLink {
public:
    // `control` is the window's serial control; it must outlive the link.
    explicit SerialLink(Dispatch &control, LinkParameters parameters = {});

    [[nodiscard]] const LinkParameters &parameters() const { return m_parameters; }

    // Selects the port, sets the line settings, sets binary input when the link
    // collects bytes, the flow control when there is one, DTR and RTS low when
    // they are to be, Reconnect when the link reconnects, opens the port, in that
    // order. Reads nothing back. Raises
    // the control's AutomationError; a failed step stops the remaining ones.
    void OpenPort();

    // Closes the port: the control lets what was sent go out, within bounds, and
    // puts the port back as it found it. Does nothing when it is not open.
    // Raises the control's AutomationError.
    void ClosePort();

    // Stores `text` followed by the line ending in LastText and hands that to the
    // control to send, unchanged, as one send. Raises the control's AutomationError.
    void Transmit(const QString &text);

    // Hands `bytes` followed by the line ending to the control to send as they
    // are, as one send, and stores them in LastText as hex text (link/hex_text.h).
    // Raises the control's AutomationError.
    void TransmitBytes(const QByteArray &bytes);

    // Takes everything received and not yet collected (empty text when nothing
    // waits; never waits), stores it in LastText and returns it. Only for a link
    // that collects text. Raises the control's AutomationError.
    [[nodiscard]] QString Receive();

    // Takes every byte received and not yet collected, as it came, and returns
    // them as hex text (link/hex_text.h), stored in LastText. Only for a link that
    // collects bytes. Raises the control's AutomationError.
    [[nodiscard]] QString ReceiveHex();

    // What happened on the line and to the port among what the last Receive or
    // ReceiveHex collected (the control's InputEvents, read right after its
    // Input), each at its place in the text returned: an index in the text, or in
    // the hex text the index of its byte's first digit (the text's size at the
    // end). Raises 8020 when the control gives them in a form that cannot be read.
    [[nodiscard]] const InputEvents &LastEvents() const { return m_lastEvents; }

    // The text that last passed through the port; empty until the first transfer.
    [[nodiscard]] const QString &LastText() const { return m_lastText; }

private:
    // Reads the control's events of the Input just taken.
    [[nodiscard]] InputEvents takeEvents();

    Dispatch &m_control;
    LinkParameters m_parameters;
    QString m_lastText;
    InputEvents m_lastEvents;
};

} // namespace morvanel
