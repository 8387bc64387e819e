#pragma once

// The program's one serial link: opens its serial port (port 1 at 9600 bit/s, 8N1,
// unless its creator says otherwise), sends a text exactly as given and collects
// what has arrived since the last collection. It frames, converts and adds
// nothing; the serial control owns the port.

#include "link/automation.h"

#include <QString>

namespace morvanel {

// The link's default parameters.
inline constexpr std::int16_t kPortNumber = 1;
inline constexpr auto kLineSettings = "9600,n,8,1";

// The port the link opens and its line settings, in the control's own forms:
// a port number 1 to 16 and a Settings text "baud,parity,data,stop".
struct LinkParameters {
    std::int16_t portNumber = kPortNumber;
    QString settings = QString::fromLatin1(kLineSettings);

    friend bool operator==(const LinkParameters &, const LinkParameters &) = default;
};

class SerialLink {
public:
    // `control` is the window's serial control; it must outlive the link.
    explicit SerialLink(Dispatch &control, LinkParameters parameters = {});

    [[nodiscard]] const LinkParameters &parameters() const { return m_parameters; }

    // Selects the port, sets the line settings, opens the port, in that order.
    // Reads nothing back. Raises the control's AutomationError; a failed step
    // stops the remaining ones.
    void OpenPort();

    // Closes the port: the control lets what was sent go out, within bounds, and
    // puts the port back as it found it. Does nothing when it is not open.
    // Raises the control's AutomationError.
    void ClosePort();

    // Stores `text` in LastText and hands it to the control to send, unchanged.
    // Raises the control's AutomationError.
    void Transmit(const QString &text);

    // Takes everything received and not yet collected (empty text when nothing
    // waits; never waits), stores it in LastText and returns it.
    // Raises the control's AutomationError.
    [[nodiscard]] QString Receive();

    // The text that last passed through the port; empty until the first transfer.
    [[nodiscard]] const QString &LastText() const { return m_lastText; }

private:
    Dispatch &m_control;
    LinkParameters m_parameters;
    QString m_lastText;
};

} // namespace morvanel
