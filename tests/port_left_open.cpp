// Opens the serial control on the device its first argument names, sends the
// second argument if there is one (and not empty), with the machine's lock folders
// under the third if there is one, then ends through exit() with the port open and
// nothing destroyed, as the program ends when Qt gives up after the display
// connection breaks. Exit status 0 when the port was open and held exclusively (and,
// with a machine given, its lock file there named this process) at
// that point, 2 otherwise.

#include "control/lock_file.h"
#include "control/serial_control.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace morvanel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString text = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString root = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString::fromLatin1(kSystemRoot);
    // Reachable to the end, so the leak checker does not count it.
    static SerialControl *const control =
        new SerialControl([path](int) { return path; }, SerialControl::ProgressObserver{}, root);
    try {
        control->putProperty(dispid::PortOpen, Variant::fromBool(true));
        if (!text.isEmpty())
            control->putProperty(dispid::Output, Variant::fromBstr(text));
    } catch (const AutomationError &) {
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 0;
    const bool held = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive;
    // Given a machine of its own, the port's lock file there names this process.
    bool locked = true;
    if (argc == 4) {
        QFile lock(root + QLatin1String("/run/lock/LCK..") + QFileInfo(path).fileName());
        locked = lock.open(QIODevice::ReadOnly) && lock.readAll() == lockFileContent(::getpid());
    }
    std::exit(held && locked ? 0 : 2);
}
