#pragma once

// The languages the program speaks and the catalogues that hold them. English is
// the program's own: its texts are written in it, so it needs no catalogue. Every
// other language has two catalogues embedded in the program: the program's texts
// (morvanel_LANG.ts) and the few of Qt's own that its window shows (qt_LANG.ts:
// the message box's OK; the command-line parser's headings and errors are asked
// for by the program itself, so they are in morvanel_LANG.ts). Both are loaded,
// or neither, so no text is ever part one language and part another.
//
// The catalogues work before the application object exists: translate() reads
// them directly, so help, usage errors and the list of ports are made in the
// user's language too. Once the application exists, installCatalogues() hands
// them to it, for tr() and for Qt's own strings.

#include <QString>
#include <QStringList>

namespace morvanel {

// The language the program speaks when nothing else matches.
inline constexpr auto kSourceLanguage = "en";

// The languages with catalogues, besides English: {"vi"}.
[[nodiscard]] QStringList translatedLanguages();

// Loads the catalogues of the first of `preferred` that the program speaks, and
// returns that language ("vi", or "en" for its own English). `preferred` holds
// language names, most wanted first, as the system gives them: "vi", "vi_VN",
// "vi-VN", "en_US". A name matches by its language, so "vi_VN" gets "vi". When
// none matches, or a catalogue cannot be read, English: nothing is loaded.
// Unloads what was loaded before, also from the application when installed there.
QString loadCatalogues(const QStringList &preferred);

// The language loaded last: "en" until a catalogue is loaded.
[[nodiscard]] QString loadedLanguage();

// `sourceText` of `context` in the loaded language, or as written when the
// catalogue has no translation of it. Works without an application object.
// lupdate collects these calls as it collects QCoreApplication::translate.
[[nodiscard]] QString translate(const char *context, const char *sourceText,
                                const char *disambiguation = nullptr, int n = -1);

// While one exists, translate() gives every text as written: for what other
// programs read, which is never translated (the port table for setup programs).
class UntranslatedScope {
public:
    UntranslatedScope();
    ~UntranslatedScope();
    UntranslatedScope(const UntranslatedScope &) = delete;
    UntranslatedScope &operator=(const UntranslatedScope &) = delete;
};

// Installs the loaded catalogues into the application object (which must exist),
// so that tr() and Qt's own strings are translated too. Nothing for English.
void installCatalogues();

} // namespace morvanel
