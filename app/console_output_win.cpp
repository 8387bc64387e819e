// Morvanel.exe is a GUI program: Windows gives it no console of its own. What the
// command line prints goes where the user can see it: to the standard handles
// when the starter set them (redirected to a file or a pipe, or a console wine
// or a shell handed down), else to the console of the program that started it
// (cmd.exe, PowerShell), else, started from Explorer with neither, into a
// message box. A standard output that fails to take the text (a full disk, a
// pipe closed at the other end) is reported on the standard error with status 1.

#include "app/application.h"
#include "app/command_line.h"

#include <windows.h>

namespace morvanel {

namespace {

bool isUsable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE
        && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Writes `text` to `handle`: as text to a console, as UTF-8 to a file or pipe.
bool writeTo(HANDLE handle, const QString &text)
{
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        const auto *data = reinterpret_cast<const wchar_t *>(text.utf16());
        DWORD left = DWORD(text.size());
        while (left > 0) {
            DWORD written = 0;
            if (!::WriteConsoleW(handle, data, left, &written, nullptr) || written == 0)
                return false;
            data += written;
            left -= written;
        }
        return true;
    }
    const QByteArray bytes = text.toUtf8();
    const char *data = bytes.constData();
    DWORD left = DWORD(bytes.size());
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(handle, data, left, &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The console of the program that started this one, attached on first use;
// null where there is none.
HANDLE parentConsole()
{
    static const HANDLE console = [] {
        if (!::AttachConsole(ATTACH_PARENT_PROCESS))
            return HANDLE(nullptr);
        const HANDLE h = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        return h == INVALID_HANDLE_VALUE ? HANDLE(nullptr) : h;
    }();
    return console;
}

enum class Printed { Done, Unseen, WriteFailed };

// Writes `text` to the standard handle `which` when the starter set one, else to
// the parent's console. A standard handle that fails to take it is a write error
// (a full disk, a closed pipe); with neither handle nor console the text is unseen.
Printed print(DWORD which, const QString &text, DWORD &error)
{
    if (text.isEmpty())
        return Printed::Done;
    const HANDLE standard = ::GetStdHandle(which);
    if (isUsable(standard)) {
        if (writeTo(standard, text))
            return Printed::Done;
        error = ::GetLastError();
        return Printed::WriteFailed;
    }
    const HANDLE console = parentConsole();
    return console && writeTo(console, text) ? Printed::Done : Printed::Unseen;
}

QString systemReason(DWORD error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0,
                                          nullptr);
    QString reason = length > 0 ? QString::fromWCharArray(buffer, int(length)).trimmed()
                                : QStringLiteral("system error %1").arg(error);
    ::LocalFree(buffer);
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

} // namespace

int deliver(const CommandReply &reply)
{
    QString unseen;
    DWORD outputError = 0;
    DWORD ignored = 0;
    int exitStatus = reply.exitStatus;
    QString standardError = reply.standardError;
    switch (print(STD_OUTPUT_HANDLE, reply.standardOutput, outputError)) {
    case Printed::Done:
        break;
    case Printed::Unseen:
        unseen += reply.standardOutput;
        break;
    case Printed::WriteFailed:
        standardError += writeErrorMessage(systemReason(outputError));
        exitStatus = kWriteErrorExitStatus;
        break;
    }
    if (print(STD_ERROR_HANDLE, standardError, ignored) == Printed::Unseen)
        unseen += standardError;
    if (!unseen.isEmpty()) {
        const QString title = QString::fromLatin1(Application::kName);
        ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(unseen.utf16()),
                      reinterpret_cast<const wchar_t *>(title.utf16()),
                      MB_OK | MB_SETFOREGROUND
                          | (exitStatus == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
    }
    return exitStatus;
}

} // namespace morvanel
