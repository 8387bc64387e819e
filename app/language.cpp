#include "app/language.h"

#include "translations/catalogue.h"

#include <clocale>

namespace morvanel {

QStringList languagesFromEnvironment(const QString &messagesLocale,
                                     const QProcessEnvironment &environment)
{
    // The C locale's messages are the program's own, whatever LANGUAGE says.
    if (messagesLocale.isEmpty() || messagesLocale == u"C" || messagesLocale == u"POSIX")
        return {};
    const QString list = environment.value(QStringLiteral("LANGUAGE"));
    if (list.isEmpty())
        return {messagesLocale};
    // A list that is set is the whole choice: the search ends at a C or POSIX
    // entry, or at the list's end, with the program's own English.
    QStringList languages;
    for (const QString &language : list.split(u':', Qt::SkipEmptyParts)) {
        if (language == u"C" || language == u"POSIX")
            break;
        languages << language;
    }
    return languages;
}

void chooseLanguage()
{
    std::setlocale(LC_ALL, "");
    loadCatalogues(userLanguages());
}

} // namespace morvanel
