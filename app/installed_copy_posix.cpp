// The POSIX side of app/installed_copy.h: the desktop's entry runs morvanel
// from the PATH, so the installed copy is the one found there.

#include "app/installed_copy.h"

#include "translations/catalogue.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace morvanel {

bool runsFromInstalledCopy()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("morvanel"));
    if (onPath.isEmpty())
        return false;
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return !running.isEmpty() && QFileInfo(onPath).canonicalFilePath() == running;
}

QString choosePortAdvice()
{
    if (!runsFromInstalledCopy())
        return {};
    return translate("InstalledCopy",
                     " To make the desktop's menu open another port, choose \"Choose the serial "
                     "port…\" on Morvanel's icon there (some desktops show it with a right "
                     "click), or run morvanel --choose-port.");
}

} // namespace morvanel
