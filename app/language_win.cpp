#include "app/language.h"

#include <windows.h>

#include <vector>

namespace morvanel {

namespace {

// The user's display language alone, where the list of them cannot be read.
QStringList defaultUiLanguage()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                         LOCALE_NAME_MAX_LENGTH, 0)
        == 0)
        return {};
    return {QString::fromWCharArray(name)};
}

} // namespace

QStringList userLanguages()
{
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return defaultUiLanguage();
    std::vector<wchar_t> names(size);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size))
        return defaultUiLanguage();
    // Names one after another, each ended by a null, the list by an empty one.
    QStringList languages;
    for (const wchar_t *name = names.data(); *name != L'\0'; name += wcslen(name) + 1)
        languages << QString::fromWCharArray(name);
    return languages.isEmpty() ? defaultUiLanguage() : languages;
}

} // namespace morvanel
