#include "app/installed_copy.h"

#include "translations/catalogue.h"

namespace morvanel {

namespace {

QString windowsFolderKey(QString folder)
{
    folder.replace(u'/', u'\\');
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    return folder.toCaseFolded();
}

} // namespace

bool sameWindowsFolder(const QString &a, const QString &b)
{
    const QString keyA = windowsFolderKey(a);
    return !keyA.isEmpty() && keyA == windowsFolderKey(b);
}

QString runSetupAgainAdvice()
{
    if (!runsFromInstalledCopy())
        return {};
    return translate("InstalledCopy",
                     " To make the Start-menu entry open another port, run Morvanel's setup "
                     "program again and choose the port there.");
}

} // namespace morvanel
