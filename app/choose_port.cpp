#include "app/choose_port.h"

#include "app/application.h"
#include "app/installed_copy.h"
#include "app/launch_entry.h"
#include "app/port_choice.h"
#include "control/port_list.h"
#include "control/serial_device.h"
#include "translations/catalogue.h"

#include <QMessageBox>

namespace morvanel {

std::optional<CommandLine> choosePort()
{
    const bool saves = runsFromInstalledCopy();
    CommandLine command;
    std::optional<StartOptions> current;
    if (const std::optional<QStringList> arguments = launchEntryArguments()) {
        const CommandLine entry = parseCommandLine(QStringList{programCommand()} + *arguments);
        if (entry.action == CommandLine::Action::Start) {
            command = entry;
            current = entry.options;
        }
    }
    const QString portOne = systemSerialPortPath(1);
    const PortChoice initial = initialChoice(current, listSerialPorts(), portOne);
    PortChooser dialog([] { return listSerialPorts(); }, initial, launchEntryNote(saves));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    command.options = withChoice(command.options, dialog.chosenPort(), dialog.choice(), portOne);
    if (saves) {
        const QString problem = saveLaunchEntry(command.options);
        if (!problem.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, QString::fromLatin1(Application::kName),
                            translate("ChoosePort",
                                      "The choice could not be saved, so the desktop's menu "
                                      "still opens the port it opened before. %1\n\nThe window "
                                      "opens with the choice all the same.")
                                .arg(problem),
                            QMessageBox::Ok);
            box.setObjectName(QStringLiteral("saveFailureBox"));
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
    }
    return command;
}

} // namespace morvanel
