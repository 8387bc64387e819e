#include "app/installed_copy.h"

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

} // namespace morvanel
