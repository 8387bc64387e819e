// Morvanel: exchanges text with whatever is attached to serial port 1.

#include "window/application.h"
#include "window/main_window.h"

int main(int argc, char **argv)
{
    morvanel::Application app(argc, argv);
    app.endOnTerminationSignals();
    morvanel::Form1 form;
    return app.exec();
}
