#pragma once

// Form1, the program's one window "PELORIBAX": two text boxes, three buttons and a
// heading, with the serial control and the serial link behind them.
//
// Constructing the window builds its controls and schedules its load step for the
// event loop: the port is opened (SerialLink::OpenPort) and only then is the
// window shown, with the focus on "TRUYEN". A failure raised there or in a button
// handler is reported by Application's failure boundary, which ends the program.
// A send still under way after half a second shows its progress in a dialog over
// the window, where it can be cancelled (window/send_progress.h). When the
// application's event loop ends (aboutToQuit: EXIT, a failure, a signal, and on
// Windows log-off and shut-down, after which no destructor runs), the port is
// closed and put back as it was found. When the link reconnects, a port that is
// gone is no failure: "TRUYEN" then warns that it is gone, sending nothing more
// and keeping the text, and "NHAN" shows the marks of its going and coming back
// among what arrived.

#include "link/automation.h"
#include "link/hex_text.h"
#include "link/serial_link.h"
#include "window/send_progress.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace morvanel {

class ReceiveCapture;
class TextBox;

// What the program was started with: the port, line settings and line ending
// the link opens and sends with; when a device path was given, the device that
// stands in for port 1; and whether the boxes hold hexadecimal bytes.
struct StartOptions {
    LinkParameters link;
    QString devicePath; // empty: port N is the system's own device for it
    // "TRUYEN" reads the upper box as hex bytes (link/hex_text.h) and warns,
    // sending nothing, about a text that is not; "NHAN" shows the bytes in hex.
    bool hex = false;
    // The file --log names (empty: none), and where the window's own serial
    // control copies every byte it reads: that file once the program's entry has
    // opened it (app/log_file.h). It must outlive the window; nullptr: nowhere.
    QString logFile;
    ReceiveCapture *capture = nullptr;
    // --log-time: each line in the log file begins with its time
    // (control/time_stamped_capture.h), set up by the program's entry.
    bool logTime = false;
};

class Form1 final : public QWidget {
    Q_OBJECT

public:
    // `serialControl` stands in for the window's own serial control in tests;
    // without it the window makes the real one with its initial settings, naming
    // port 1 after `options.devicePath` when that is given.
    explicit Form1(std::unique_ptr<Dispatch> serialControl = nullptr, StartOptions options = {});
    ~Form1() override;

    [[nodiscard]] const SerialLink &link() const { return m_link; }
    // Whether the load step has opened the port.
    [[nodiscard]] bool portOpened() const { return m_portOpened; }

    // Ends the program at once with exit status 0: no further handler runs, a send
    // under way stops, and the window, and with it the serial control and its port,
    // is destroyed when the event loop returns.
    void Quit();

protected:
    // The close box ends the program as Quit does.
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    // Whether the boxes hold hex bytes: the link was made to collect bytes for that.
    [[nodiscard]] bool hex() const { return m_link.parameters().byteInput; }
    // Warns, in a box over the window, that the upper box's text is not hex,
    // naming the characters as the user sees them (grapheme clusters, counted
    // from 1): the whole character that holds what is not hex.
    void warnNotHex(const HexBytes &reading);
    // Warns, in a box over the window, that the port is gone and nothing (or not
    // everything) was sent; `description` is the control's, which says so.
    void warnPortGone(const QString &description);

    std::unique_ptr<Dispatch> m_MSComm1;
    SerialLink m_link;
    QString m_logFile; // as --log gave it
    bool m_portOpened = false;
    SendProgressView m_sendProgress{this};

    QLabel *m_Label1 = nullptr;
    TextBox *m_Text1 = nullptr;
    TextBox *m_Text2 = nullptr;
    QPushButton *m_Command1 = nullptr;
    QPushButton *m_Command2 = nullptr;
    QPushButton *m_Command3 = nullptr;
};

} // namespace morvanel
