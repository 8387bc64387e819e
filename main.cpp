// Morvanel: exchanges text with whatever is attached to serial port 1.

#include "window/application.h"
#include "window/display_check.h"
#include "window/main_window.h"

int main(int argc, char **argv)
{
    if (!morvanel::checkDisplay(argc, argv))
        return morvanel::Application::kFailureExitStatus;
    morvanel::Application app(argc, argv);
    morvanel::Form1 form;
    return app.exec();
}
