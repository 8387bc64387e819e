#pragma once

// The program's one serial link: opens serial port 1 at 9600 bit/s, 8N1, sends a
// text exactly as given and collects what has arrived since the last collection.
// It frames, converts and adds nothing; the serial control owns the port.

#include "link/automation.h"

#include <QString>

namespace morvanel {

// Fixed link parameters.
inline constexpr std::int16_t kPortNumber = 1;
inline constexpr auto kLineSettings = "9600,n,8,1";

class SerialLink {
public:
    // `control` is the window's serial control; it must outlive the link.
    explicit SerialLink(Dispatch &control);

    // Selects port 1, sets the line settings, opens the port, in that order.
    // Reads nothing back. Raises the control's AutomationError; a failed step
    // stops the remaining ones.
    void OpenPort();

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
    QString m_lastText;
};

} // namespace morvanel
