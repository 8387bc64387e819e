#include "app/application.h"

#include "app/installed_copy.h"
#include "app/termination_signals.h"
#include "control/port_list.h"
#include "link/automation.h"
#include "translations/catalogue.h"

#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QSocketNotifier>
#include <QWidget>

#include <exception>
#include <new>
#include <utility>

namespace morvanel {

namespace {

constexpr int kOutOfMemory = 7;
constexpr int kInternalError = 51;

// The program's icon in its two sizes. They are read as PNG without auto-detection:
// QIcon::addFile would first load every image format plugin to ask whether it
// reads PNG too, which costs start-up time and memory for nothing.
QIcon programIcon()
{
    QIcon icon;
    for (const char *path : {":/icons/16x16/morvanel.png", ":/icons/32x32/morvanel.png"}) {
        QImageReader reader(QString::fromLatin1(path), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(kName));
    setApplicationVersion(QString::fromLatin1(kVersion));
    setOrganizationName(QStringLiteral("Morvanel Project"));
    setDesktopFileName(QStringLiteral("org.morvanel.Morvanel"));

    setWindowIcon(programIcon());
    // The language was chosen before the application existed (main.cpp); from
    // here on tr() and Qt's own strings use it too.
    installCatalogues();
    setDeviceNotFoundAddition(choosePortAdvice);

    // A failure stays reported until its event loop has returned.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] { m_reportingFailure = false; });
    FailureBoundary::install(this);
}

Application::~Application()
{
    if (FailureBoundary::installed() == this)
        FailureBoundary::install(nullptr);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // A notifier stays ready until its handler has dealt with what it reports, so
        // one whose handler failed would fire into this boundary again at once, for as
        // long as the failure's box is up.
        if (auto *notifier = qobject_cast<QSocketNotifier *>(receiver))
            notifier->setEnabled(false);
        reportCurrentFailure();
    }
    return true;
}

void Application::reportCurrentFailure()
{
    try {
        throw;
    } catch (const AutomationError &e) {
        endWithFailure(e.number(), e.description());
    } catch (const std::bad_alloc &) {
        endWithFailure(kOutOfMemory, tr("Out of memory."));
    } catch (const std::exception &e) {
        endWithFailure(kInternalError, tr("Internal error: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        endWithFailure(kInternalError, tr("Internal error."));
    }
}

void Application::endOnTerminationSignals()
{
    if (findChild<TerminationSignals *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *watcher = new TerminationSignals(this);
    connect(watcher, &TerminationSignals::received, this, &Application::endOnSignal);
}

void Application::endOnSignal(int signalNumber)
{
    // Exiting leaves every event loop, the failure box's among them; the failure
    // being reported then sets its own status as the box returns.
    for (QWidget *window : topLevelWidgets()) {
        window->setEnabled(false);
        window->hide();
    }
    exit(m_reportingFailure ? kFailureExitStatus : kSignalExitBase + signalNumber);
}

void Application::endWithFailure(int number, const QString &description)
{
    // Only the first failure is reported; any raised after it, while its box is up
    // or before the event loop has returned, ends the program the same way.
    if (std::exchange(m_reportingFailure, true))
        return;

    // Closing the box must not count as the last window closing, which would end
    // the program with status 0. While it is up it blocks input to every window.
    setQuitOnLastWindowClosed(false);
    QWidget *owner = activeWindow();

    QMessageBox box(QMessageBox::Critical, applicationName(),
                    tr("Error %1: %2").arg(number).arg(description), QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("failureBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();

    for (QWidget *window : topLevelWidgets())
        window->hide();
    exit(kFailureExitStatus);
}

} // namespace morvanel
