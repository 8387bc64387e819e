#pragma once

// The progress of a long send, shown over the main window. A send still under way
// kShowAfter after it began brings up a window-modal dialog (objectName
// "sendProgress") with the bytes sent of the total, the time left at the line's
// speed and a "Cancel" button, which Esc presses. While the dialog is up the event
// loop runs, so the main window keeps repainting, but no input reaches it: no other
// handler of the main window can run in the middle of the send.

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <memory>

class QProgressDialog;
class QWidget;

namespace morvanel {

class SendProgressView {
public:
    static constexpr std::chrono::milliseconds kShowAfter{500};

    // The dialog is shown over `window`, which must outlive the view.
    explicit SendProgressView(QWidget *window);
    ~SendProgressView();
    SendProgressView(const SendProgressView &) = delete;
    SendProgressView &operator=(const SendProgressView &) = delete;

    // A send begins now.
    void begin();
    // The send has ended (sent, cancelled or failed): the dialog goes.
    void end();

    // The program is ending: a send under way stops at its next report, and so
    // would any later one.
    void stopSending() { m_stopped = true; }

    // Takes one report of the send under way, shows it once the send has taken
    // kShowAfter, and runs the event loop's pending events. Returns false when the
    // send is to stop: the user cancelled it, or the program is ending (a failure
    // is being reported, or stopSending() was called).
    [[nodiscard]] bool report(qsizetype sent, qsizetype total, std::chrono::milliseconds timeLeft);

    // The dialog's text, for example "Sent 20,480 of 100,000 bytes." and on a
    // second line "About 1 min 25 s left.", numbers in the user's locale.
    [[nodiscard]] static QString progressText(qsizetype sent, qsizetype total,
                                              std::chrono::milliseconds timeLeft);

private:
    [[nodiscard]] bool isStopped() const;

    QWidget *m_window;
    QElapsedTimer m_sending;
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_stopped = false;
};

} // namespace morvanel
