/*
 * Answers from the process's environment as it stands at each call.
 */
#include "app/language.h"

namespace morvanel {

QStringList userLanguages()
{
    return languagesFromEnvironment(QProcessEnvironment::systemEnvironment());
}

} // namespace morvanel
