#include "app/desktop_entry.h"

#include "control/port_list.h"
#include "translations/catalogue.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace morvanel {

namespace {

constexpr QStringView kMainGroup = u"[Desktop Entry]";

bool needsQuotes(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (argument.isEmpty())
        return true;
    return std::any_of(argument.begin(), argument.end(),
                       [](QChar c) { return reserved.contains(c); });
}

QString quotedArgument(const QString &argument)
{
    if (!needsQuotes(argument))
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The value's own escapes, over the whole Exec value.
QString escapedValue(const QString &text)
{
    QString value;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            value += QLatin1String("\\\\");
            break;
        case u'\n':
            value += QLatin1String("\\n");
            break;
        case u'\t':
            value += QLatin1String("\\t");
            break;
        case u'\r':
            value += QLatin1String("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QString unescapedValue(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case u's':
            text += u' ';
            break;
        case u'n':
            text += u'\n';
            break;
        case u't':
            text += u'\t';
            break;
        case u'r':
            text += u'\r';
            break;
        default:
            text += value[i];
        }
    }
    return text;
}

// Each line of `entry` with the group it is in.
template<typename Visit>
void forEachLine(const QString &entry, Visit visit)
{
    QString group;
    for (const QString &line : entry.split(u'\n')) {
        if (line.startsWith(u'['))
            group = line.trimmed();
        visit(line, group);
    }
}

std::optional<QString> keyValue(const QString &line, const QString &key)
{
    if (!line.startsWith(key))
        return std::nullopt;
    const QStringView rest = QStringView(line).sliced(key.size()).trimmed();
    if (!rest.startsWith(u'='))
        return std::nullopt;
    return rest.sliced(1).trimmed().toString();
}

QString entryPath(const QString &folder)
{
    return folder + u'/' + QLatin1String(kDesktopEntryName);
}

QString cannotSave(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(path, reason);
}

} // namespace

QString execValue(const QStringList &command)
{
    QStringList words;
    for (const QString &argument : command)
        words << quotedArgument(argument).replace(u'%', QLatin1String("%%"));
    return escapedValue(words.join(u' '));
}

std::optional<QStringList> execCommand(const QString &value)
{
    const QString text = unescapedValue(value);
    QStringList command;
    QString word;
    bool inWord = false;
    bool quoted = false;
    bool fieldCodeOnly = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < text.size()
                       && QStringView(u"\"`$\\").contains(text[i + 1])) {
                word += text[++i];
            } else if (c == u'%' && i + 1 < text.size() && text[i + 1] == u'%') {
                word += text[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord && !fieldCodeOnly)
                command << word;
            word.clear();
            inWord = fieldCodeOnly = false;
            continue;
        }
        if (c == u'"') {
            quoted = inWord = true;
            continue;
        }
        if (c == u'%') {
            if (i + 1 == text.size())
                return std::nullopt;
            const QChar code = text[++i];
            if (code == u'%') {
                word += code;
            } else if (QStringView(u"fFuU").contains(code) && !inWord) {
                fieldCodeOnly = true;
            } else {
                return std::nullopt;
            }
            inWord = true;
            continue;
        }
        if (fieldCodeOnly)
            return std::nullopt;
        word += c;
        inWord = true;
    }
    if (quoted)
        return std::nullopt;
    if (inWord && !fieldCodeOnly)
        command << word;
    if (command.isEmpty() || command.front().isEmpty())
        return std::nullopt;
    return command;
}

std::optional<QString> mainExecValue(const QString &entry)
{
    std::optional<QString> value;
    forEachLine(entry, [&](const QString &line, const QString &group) {
        if (!value && group == kMainGroup)
            value = keyValue(line, QStringLiteral("Exec"));
    });
    return value;
}

QString withMainExec(const QString &entry, const QString &value)
{
    QStringList lines;
    qsizetype execLine = -1;
    qsizetype lastKeyLine = -1; // of the main group
    forEachLine(entry, [&](const QString &line, const QString &group) {
        if (group == kMainGroup && execLine < 0 && keyValue(line, QStringLiteral("Exec")))
            execLine = lines.size();
        if (group == kMainGroup && !line.trimmed().isEmpty())
            lastKeyLine = lines.size();
        lines << line;
    });
    const QString exec = QLatin1String("Exec=") + value;
    if (execLine >= 0)
        lines[execLine] = exec;
    else if (lastKeyLine >= 0)
        lines.insert(lastKeyLine + 1, exec);
    else
        lines = QStringList{kMainGroup.toString(), exec} + lines;
    return lines.join(u'\n');
}

bool hasChoiceMarker(const QString &entry)
{
    bool marked = false;
    forEachLine(entry, [&](const QString &line, const QString &group) {
        marked = marked || (group == kMainGroup && keyValue(line, QLatin1String(kChoiceMarkerKey)));
    });
    return marked;
}

QString installedDesktopEntry()
{
    QFile file(QStringLiteral(":/desktop/") + QLatin1String(kDesktopEntryName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString chosenDesktopEntry(const QStringList &arguments)
{
    // An Exec value holds no line feed (execValue escapes it), so the marker
    // is a line of its own.
    return QStringLiteral("# The port that Morvanel opens from the desktop's menu, as "
                          "morvanel --choose-port saved it.\n")
        + withMainExec(installedDesktopEntry(),
                       execValue(QStringList{programCommand()} + arguments) + u'\n'
                           + QLatin1String(kChoiceMarkerKey) + QLatin1String("=true"));
}

QString userApplicationsFolder()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(dataHome))
        return dataHome + QLatin1String("/applications");
    return QDir::homePath() + QLatin1String("/.local/share/applications");
}

std::optional<QStringList> desktopEntryArguments(const QString &folder)
{
    QFile file(entryPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QString> value = mainExecValue(QString::fromUtf8(file.readAll()));
    if (!value)
        return std::nullopt;
    std::optional<QStringList> command = execCommand(*value);
    if (!command)
        return std::nullopt;
    command->removeFirst();
    return command;
}

QString saveDesktopEntry(const QString &folder, const QStringList &arguments)
{
    const QString path = entryPath(folder);
    QFile existing(path);
    QString entry;
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return cannotSave(path, existing.errorString());
        const QString old = QString::fromUtf8(existing.readAll());
        existing.close();
        if (!hasChoiceMarker(old)) {
            entry = withMainExec(old, execValue(QStringList{programCommand()} + arguments));
        } else if (arguments.isEmpty()) {
            if (!existing.remove())
                return cannotSave(path, existing.errorString());
            return {};
        }
    } else if (arguments.isEmpty()) {
        return {};
    }
    if (entry.isEmpty())
        entry = chosenDesktopEntry(arguments);
    if (!QDir().mkpath(folder))
        return cannotSave(folder, translate("DesktopEntry", "the folder cannot be made"));
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    const QByteArray bytes = entry.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return cannotSave(path, file.errorString());
    return {};
}

} // namespace morvanel
