// Opens the serial control on the port its argument names, then ends through
// exit() with the port open and nothing destroyed, as the program ends when Qt
// gives up. Exit status 0 when the port was open at that point, 2 otherwise.
// (Windows has no exclusive mode to look at: the share mode keeps others out.)

#include "control/serial_control.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace morvanel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    static SerialControl *const control = new SerialControl([path](int) { return path; });
    try {
        control->putProperty(dispid::PortOpen, Variant::fromBool(true));
    } catch (const AutomationError &) {
        return 2;
    }
    std::exit(control->getProperty(dispid::PortOpen).boolValue() ? 0 : 2);
}
