// Morvanel.exe is a GUI program: Windows gives it no console of its own. What the
// command line prints goes where the user can see it: to the standard handles
// when the starter set them (redirected to a file or a pipe, or a console wine
// or a shell handed down), else to the console of the program that started it
// (cmd.exe, PowerShell), else, started from Explorer with neither, into a
// message box.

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

// Writes `text` to the standard handle `which`, else to the parent's console;
// false when neither took it.
bool print(DWORD which, const QString &text)
{
    if (text.isEmpty())
        return true;
    const HANDLE standard = ::GetStdHandle(which);
    if (isUsable(standard) && writeTo(standard, text))
        return true;
    const HANDLE console = parentConsole();
    return console && writeTo(console, text);
}

} // namespace

int deliver(const CommandReply &reply)
{
    QString unseen;
    if (!print(STD_OUTPUT_HANDLE, reply.standardOutput))
        unseen += reply.standardOutput;
    if (!print(STD_ERROR_HANDLE, reply.standardError))
        unseen += reply.standardError;
    if (!unseen.isEmpty()) {
        const QString title = QString::fromLatin1(Application::kName);
        ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(unseen.utf16()),
                      reinterpret_cast<const wchar_t *>(title.utf16()),
                      MB_OK | MB_SETFOREGROUND
                          | (reply.exitStatus == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
    }
    return reply.exitStatus;
}

} // namespace morvanel
