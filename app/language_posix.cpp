#include "app/language.h"

#include <clocale>

namespace morvanel {

QStringList userLanguages()
{
    // What the C library could set, not what the variables say: where a locale
    // they name is not generated, setting them fails, and the messages are C's.
    const char *messages = std::setlocale(LC_ALL, "") ? std::setlocale(LC_MESSAGES, nullptr) : nullptr;
    return languagesFromEnvironment(QString::fromLocal8Bit(messages ? messages : ""),
                                    QProcessEnvironment::systemEnvironment());
}

} // namespace morvanel
