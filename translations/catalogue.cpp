/*
 * Keeps one process-wide set of translators and looks texts up in it directly. loadCatalogues()
 * replaces the set, translate() asks its members in order and falls back to the source text, and
 * installCatalogues() registers the same objects with the application. UntranslatedScope raises a
 * shared counter that makes translate() pass over the translators.
 */
#include "translations/catalogue.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>

#include <array>
#include <memory>

namespace morvanel {

namespace {

struct Catalogues {
    QString language = QString::fromLatin1(kSourceLanguage);
    // A count, not a flag, so that nested scopes work: translation resumes when the last one ends.
    int untranslatedScopes = 0;
    // The program's own texts first: they are asked first.
    std::array<std::unique_ptr<QTranslator>, 2> translators;
};

Catalogues &catalogues()
{
    static Catalogues loaded;
    return loaded;
}

// "vi_VN.UTF-8@mod", "vi-VN" and "VI" all name the language "vi".
QString languageOf(const QString &name)
{
    // Without a separator indexOf() gives -1, and left(-1) returns the whole name, so "VI" becomes
    // "vi".
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[_\\-.@]")));
    return name.left(end).toLower();
}

} // namespace

QStringList translatedLanguages()
{
    return {QStringLiteral("vi")};
}

QString loadCatalogues(const QStringList &preferred)
{
    Catalogues &current = catalogues();
    for (auto &translator : current.translators)
        translator.reset(); // a translator leaves the application as it is destroyed
    // Set before the search because the early return after a failed load reports this value.
    current.language = QString::fromLatin1(kSourceLanguage);

    for (const QString &name : preferred) {
        const QString language = languageOf(name);
        // English ends the search, so "en_US" followed by "vi" stays English.
        if (language == QLatin1String(kSourceLanguage))
            return current.language;
        if (!translatedLanguages().contains(language))
            continue;
        auto own = std::make_unique<QTranslator>();
        auto qt = std::make_unique<QTranslator>();
        // Both stay local until both have loaded; if either fails, the two are destroyed and later
        // names are not tried.
        if (!own->load(QStringLiteral(":/i18n/morvanel_%1.qm").arg(language))
            || !qt->load(QStringLiteral(":/i18n/qt_%1.qm").arg(language)))
            return current.language;
        current.translators = {std::move(own), std::move(qt)};
        current.language = language;
        if (QCoreApplication::instance())
            installCatalogues();
        return current.language;
    }
    return current.language;
}

QString loadedLanguage()
{
    return catalogues().language;
}

QString translate(const char *context, const char *sourceText, const char *disambiguation, int n)
{
    if (catalogues().untranslatedScopes == 0) {
        for (const auto &translator : catalogues().translators) {
            if (!translator)
                continue;
            const QString text = translator->translate(context, sourceText, disambiguation, n);
            // Null means no translation was found, so the next translator is asked.
            if (!text.isNull())
                return text;
        }
    }
    QString text = QString::fromUtf8(sourceText);
    if (n >= 0)
        text.replace(QLatin1String("%n"), QString::number(n));
    return text;
}

UntranslatedScope::UntranslatedScope()
{
    ++catalogues().untranslatedScopes;
}

UntranslatedScope::~UntranslatedScope()
{
    --catalogues().untranslatedScopes;
}

void installCatalogues()
{
    for (const auto &translator : catalogues().translators) {
        // The application only borrows the pointer; catalogues() keeps ownership. With English
        // both slots are null.
        if (translator)
            QCoreApplication::installTranslator(translator.get());
    }
}

} // namespace morvanel
