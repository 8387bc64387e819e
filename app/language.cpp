/*
 * Turns the locale variables of an environment into an ordered list of languages and loads the
 * message catalogues for the user's list.
 */
#include "app/language.h"

#include "translations/catalogue.h"

#include <clocale>

namespace morvanel {

QStringList languagesFromEnvironment(const QProcessEnvironment &environment)
{
    QString locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment.value(QString::fromLatin1(name));
        if (!locale.isEmpty())
            break;
    }
    // The C locale's messages are the program's own, whatever LANGUAGE says.
    if (locale.isEmpty() || locale == u"C" || locale == u"POSIX")
        return {};
    // Empty parts are dropped: ":vi::en" gives vi, en, and a LANGUAGE of colons alone falls back
    // to the locale.
    const QStringList languages =
        environment.value(QStringLiteral("LANGUAGE")).split(u':', Qt::SkipEmptyParts);
    return languages.isEmpty() ? QStringList{locale} : languages;
}

void chooseLanguage()
{
    std::setlocale(LC_ALL, "");
    loadCatalogues(userLanguages());
}

} // namespace morvanel
