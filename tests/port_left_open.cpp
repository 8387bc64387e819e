// Opens the serial control on the device its first argument names, sends the
// second argument if there is one, then ends through exit() with the port open and
// nothing destroyed, as the program ends when Qt gives up after the display
// connection breaks. Exit status 0 when the port was open and held exclusively at
// that point, 2 otherwise.

#include "control/serial_control.h"

#include <QCoreApplication>

#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace morvanel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    // Reachable to the end, so the leak checker does not count it.
    static SerialControl *const control = new SerialControl([path](int) { return path; });
    try {
        control->putProperty(dispid::PortOpen, Variant::fromBool(true));
        if (argc == 3)
            control->putProperty(dispid::Output, Variant::fromBstr(QString::fromLocal8Bit(argv[2])));
    } catch (const AutomationError &) {
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 0;
    const bool held = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive;
    std::exit(held ? 0 : 2);
}
