#include "app/command_line.h"

#include "app/application.h"
#include "app/display_check.h"

#include <QMessageBox>
#include <QProcessEnvironment>
#include <QString>

#include <cerrno>
#include <memory>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace morvanel {

namespace {

// Writes all of `bytes` to `stream` and flushes it; the errno of the first
// failure, else 0.
int writeAll(std::FILE *stream, const QByteArray &bytes)
{
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size())
        || std::fflush(stream) != 0 || std::ferror(stream))
        return errno != 0 ? errno : EIO;
    return 0;
}

// Whether the program was started from the desktop (its menu, a file manager)
// rather than from a terminal: its standard error goes to no terminal, and a
// display that answers is set for a desktop platform.
bool startedFromDesktop()
{
    if (::isatty(STDERR_FILENO))
        return false;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb"))
        && !platform.startsWith(QLatin1String("wayland")))
        return false;
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return false;
    return displayStatus(environment, {}).state == DisplayStatus::State::Usable;
}

// Shows `text` in an error box, as the program's own: a usage error that would
// otherwise go unseen.
void showInBox(const QString &text)
{
    static int argc = 1;
    static char name[] = "morvanel";
    static char *argv[] = {name, nullptr};
    std::unique_ptr<Application> made;
    if (!QApplication::instance())
        made = std::make_unique<Application>(argc, argv);
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(Application::kName), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("usageErrorBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int deliver(const CommandReply &reply)
{
    if (reply.exitStatus == kUsageExitStatus && startedFromDesktop())
        showInBox(reply.standardError);
    const int outputError = writeAll(stdout, reply.standardOutput.toLocal8Bit());
    (void)writeAll(stderr, reply.standardError.toLocal8Bit());
    if (outputError == 0)
        return reply.exitStatus;
    (void)writeAll(stderr, writeErrorMessage(QString::fromLocal8Bit(std::strerror(outputError)))
                               .toLocal8Bit());
    return kWriteErrorExitStatus;
}

} // namespace morvanel
