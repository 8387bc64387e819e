#pragma once

// The language the user wants the program to speak, as the system keeps it.

#include <QProcessEnvironment>
#include <QStringList>

namespace morvanel {

// The languages asked for, most wanted first, read as gettext reads them for
// messages. `messagesLocale` is the locale the C library set for messages (what
// setlocale(LC_MESSAGES, nullptr) says after setlocale(LC_ALL, "")): when it is
// empty, C or POSIX -- as it is whenever a locale the variables name is not
// generated, so that setting them all fails -- the answer is empty, the program's
// own English, whatever LANGUAGE says. Otherwise LANGUAGE of `environment`, a
// list separated by colons ("vi:en"), when it is set and not empty, else the
// locale itself ("vi_VN.UTF-8"). A list that is set is taken up to its first C
// or POSIX entry, without its empty entries, and never falls back to the locale:
// "C:vi" and ":::" give an empty answer, English.
[[nodiscard]] QStringList languagesFromEnvironment(const QString &messagesLocale,
                                                   const QProcessEnvironment &environment);

// The languages this user asks for, most wanted first: on Windows the user's
// display languages ("vi-VN", "en-US"), elsewhere languagesFromEnvironment() of
// this process's environment and of the messages' locale that the C library
// sets from it (which this sets, as chooseLanguage() does).
[[nodiscard]] QStringList userLanguages();

// Loads the catalogues of the first of userLanguages() the program speaks
// (translations/catalogue.h), and sets the C library's locale from the
// environment, as the application object does when it starts, so the system's
// own texts within the program's (strerror's) are in the user's language from the
// first word too. Call it before anything says a word.
void chooseLanguage();

} // namespace morvanel
