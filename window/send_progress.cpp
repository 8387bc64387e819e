#include "window/send_progress.h"

#include "window/failure_boundary.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>

namespace morvanel {

namespace {

// The bar counts in steps, so that a send of more than 2^31 bytes fits it too.
constexpr int kBarSteps = 1000;

QString timeLeftText(std::chrono::milliseconds timeLeft)
{
    using namespace std::chrono_literals;
    const qint64 seconds = std::chrono::ceil<std::chrono::seconds>(timeLeft).count();
    const QLocale locale;
    if (timeLeft < 1s)
        return QCoreApplication::translate("SendProgressView", "Less than a second left.");
    if (seconds < 60)
        return QCoreApplication::translate("SendProgressView", "About %1 s left.").arg(seconds);
    if (seconds < 3600)
        return QCoreApplication::translate("SendProgressView", "About %1 min %2 s left.")
            .arg(seconds / 60)
            .arg(seconds % 60);
    return QCoreApplication::translate("SendProgressView", "About %1 h %2 min left.")
        .arg(locale.toString(seconds / 3600))
        .arg((seconds % 3600) / 60);
}

} // namespace

SendProgressView::SendProgressView(QWidget *window)
    : m_window(window)
{
}

SendProgressView::~SendProgressView() = default;

void SendProgressView::begin()
{
    m_dialog.reset();
    m_sending.start();
}

void SendProgressView::end()
{
    m_dialog.reset();
    m_sending.invalidate();
}

bool SendProgressView::report(qsizetype sent, qsizetype total, std::chrono::milliseconds timeLeft)
{
    if (isStopped())
        return false;
    if (!m_dialog) {
        // Until the dialog blocks the main window no events are run: a click or a
        // close request made meanwhile waits, and then meets the dialog.
        if (!m_sending.isValid() || m_sending.elapsed() < kShowAfter.count())
            return true;
        m_dialog = std::make_unique<QProgressDialog>(m_window);
        m_dialog->setObjectName(QStringLiteral("sendProgress"));
        m_dialog->setWindowTitle(QCoreApplication::translate("SendProgressView", "Sending"));
        m_dialog->setAccessibleName(m_dialog->windowTitle());
        auto *label = new QLabel(m_dialog.get());
        label->setObjectName(QStringLiteral("sendProgressText"));
        label->setTextFormat(Qt::PlainText);
        m_dialog->setLabel(label);
        m_dialog->setCancelButtonText(QCoreApplication::translate("SendProgressView", "Cancel"));
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setRange(0, kBarSteps);
        m_dialog->setLabelText(progressText(sent, total, timeLeft));
        m_dialog->show();
    } else {
        m_dialog->setLabelText(progressText(sent, total, timeLeft));
    }
    m_dialog->setValue(total > 0 ? int(sent * kBarSteps / total) : 0);
    // Repaints, the dialog's own input, and what arrives on the line.
    QCoreApplication::processEvents();
    return !isStopped();
}

bool SendProgressView::isStopped() const
{
    // The dialog hides when it is cancelled, closed, or hidden with every window
    // by the failure boundary.
    return m_stopped || FailureBoundary::isEndingWithFailure()
        || (m_dialog && (m_dialog->wasCanceled() || m_dialog->isHidden()));
}

QString SendProgressView::progressText(qsizetype sent, qsizetype total,
                                       std::chrono::milliseconds timeLeft)
{
    const QLocale locale;
    return QCoreApplication::translate("SendProgressView", "Sent %1 of %2 bytes.")
               .arg(locale.toString(qint64(sent)), locale.toString(qint64(total)))
        + u'\n' + timeLeftText(timeLeft);
}

} // namespace morvanel
