#include "control/lock_file.h"

#include <cstring>
#include <limits>

namespace morvanel {

namespace {

constexpr qint64 kLargestPid = std::numeric_limits<std::int32_t>::max();

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

qint64 asciiPid(QByteArrayView content)
{
    qsizetype i = 0;
    while (i < content.size() && isBlank(content[i]))
        ++i;
    const qsizetype digitsStart = i;
    qint64 pid = 0;
    for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i) {
        pid = pid * 10 + (content[i] - '0');
        // Checking after each digit stops the value long before it could overflow 64 bits.
        if (pid > kLargestPid)
            return 0;
    }
    if (i == digitsStart)
        return 0;
    // Digits must end cleanly: "123 name" gives 123, while "123abc" gives 0.
    if (i < content.size() && !isBlank(content[i]) && !isLineEnd(content[i]))
        return 0;
    return pid;
}

} // namespace

qint64 lockFilePid(QByteArrayView content)
{
    if (content.size() > kLockFileLimit)
        return 0;
    if (const qint64 pid = asciiPid(content))
        return pid;
    if (content.size() == qsizetype(sizeof(std::int32_t))) {
        std::int32_t binaryPid = 0;
        // Copying the bytes avoids reading an int from a possibly unaligned address.
        std::memcpy(&binaryPid, content.data(), sizeof binaryPid);
        return binaryPid > 0 ? binaryPid : 0;
    }
    return 0;
}

QStringList lockFileNames(const QString &path, const QString &resolvedPath, const QStringList &links)
{
    const QLatin1String devices("/dev/");
    QStringList names;
    for (const QString &p : QStringList{path, resolvedPath} + links) {
        names.append(p.mid(p.lastIndexOf(u'/') + 1));
        if (p.startsWith(devices))
            names.append(p.mid(devices.size()).replace(u'/', u'_'));
    }
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

QByteArray lockFileContent(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QString commandNameText(QByteArrayView comm)
{
    while (!comm.isEmpty() && isLineEnd(comm.back()))
        comm.chop(1);
    QString name;
    name.reserve(comm.size());
    for (const char c : comm)
        name += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : u'?';
    return name;
}

} // namespace morvanel
