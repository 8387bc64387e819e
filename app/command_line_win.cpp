// The Windows side of app/command_line.h: the arguments come from the UTF-16
// command line, split as the C runtime splits it, so every character survives
// whatever the ANSI code page is.

#include "app/command_line.h"

#include "control/serial_rules_win.h"
#include "translations/catalogue.h"

#include <QDir>

#include <algorithm>

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

namespace morvanel {

QStringList commandLineArguments(int argc, char **argv)
{
    int count = 0;
    if (wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        QStringList arguments;
        arguments.reserve(count);
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        ::LocalFree(wide);
        if (!arguments.isEmpty())
            return arguments;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

std::optional<QString> replaceFileContent(const QString &path, const QByteArray &bytes)
{
    const QString notAFile = translate("CommandLine", "it names a device, not a file");
    if (isDeviceName(path))
        return notAFile;
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return systemMessage(::GetLastError());
    std::optional<QString> problem;
    if (::GetFileType(file) != FILE_TYPE_DISK)
        problem = notAFile;
    else if (!::SetEndOfFile(file))
        problem = systemMessage(::GetLastError());
    for (qsizetype done = 0; !problem && done < bytes.size();) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        if (!::WriteFile(file, bytes.constData() + done, chunk, &written, nullptr) || written == 0)
            problem = systemMessage(::GetLastError());
        done += written;
    }
    ::CloseHandle(file);
    return problem;
}

QStringList helpOptionNames()
{
    return {QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")};
}

} // namespace morvanel
