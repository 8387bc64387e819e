#include "control/capture_file.h"

#include "translations/catalogue.h"
#include "control/serial_rules_win.h"

#include <QDir>

#include <algorithm>
#include <utility>

#include <windows.h>

namespace morvanel {

namespace {

// Whether `path` names one of Windows' devices rather than a file: anything under
// \\.\, or a last component that is a device's reserved name, whatever extension
// follows it (NUL.txt is NUL) and in any case.
bool isDeviceName(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String("\\\\.\\")))
        return true;
    QString name = native.sliced(native.lastIndexOf(u'\\') + 1);
    if (name.size() == native.size() && name.size() >= 2 && name[1] == u':')
        name = name.sliced(2); // a drive's current directory: C:NUL
    name = name.section(u'.', 0, 0).toUpper();
    while (name.endsWith(u' ') || name.endsWith(u':'))
        name.chop(1);
    static const QStringList kDevices{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (kDevices.contains(name))
        return true;
    if (name.startsWith(QLatin1String("COM")) || name.startsWith(QLatin1String("LPT"))) {
        const QString number = name.sliced(3);
        if (number.isEmpty())
            return false;
        for (const QChar c : number) {
            if (!c.isDigit())
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

struct CaptureFile::Platform {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool created = false; // open() made the file
};

CaptureFile::CaptureFile(QString path, std::unique_ptr<Platform> platform)
    : m_path(std::move(path))
    , m_platform(std::move(platform))
{
}

CaptureFile::~CaptureFile()
{
    close();
}

std::unique_ptr<CaptureFile> CaptureFile::open(const QString &path, const QString &portPath,
                                               QString &problem)
{
    (void)portPath; // every port is a device name of its own
    if (isDeviceName(path)) {
        problem = refused(path, translate("CaptureFile", "a device"));
        return nullptr;
    }
    const QString native = QDir::toNativeSeparators(path);
    const auto *name = reinterpret_cast<LPCWSTR>(native.utf16());
    const DWORD attributes = ::GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        problem = refused(path, translate("CaptureFile", "a directory"));
        return nullptr;
    }

    // Appending only, and others may read the file meanwhile.
    const auto openFile = [name](DWORD disposition) {
        return ::CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    auto platform = std::make_unique<Platform>();
    platform->handle = openFile(CREATE_NEW);
    platform->created = platform->handle != INVALID_HANDLE_VALUE;
    if (!platform->created && ::GetLastError() == ERROR_FILE_EXISTS)
        platform->handle = openFile(OPEN_EXISTING);
    if (platform->handle == INVALID_HANDLE_VALUE) {
        problem = notOpenable(path, systemMessage(::GetLastError()));
        return nullptr;
    }
    if (::GetFileType(platform->handle) != FILE_TYPE_DISK) {
        problem = refused(path, translate("CaptureFile", "a device"));
        ::CloseHandle(platform->handle);
        return nullptr;
    }
    return std::unique_ptr<CaptureFile>(new CaptureFile(path, std::move(platform)));
}

void CaptureFile::capture(const char *data, qsizetype size)
{
    Platform &p = *m_platform;
    while (size > 0 && p.handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(size, 1 << 30));
        if (::WriteFile(p.handle, data, chunk, &written, nullptr) && written > 0) {
            data += written;
            size -= written;
            continue;
        }
        const DWORD writeError = written == 0 && ::GetLastError() == ERROR_SUCCESS
            ? DWORD(ERROR_DISK_FULL)
            : ::GetLastError();
        switch (writeError) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            raiseWriteFailure(WriteFailure::Full, systemMessage(writeError));
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_LOCK_VIOLATION:
        case ERROR_SHARING_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
            raiseWriteFailure(WriteFailure::NotAllowed, systemMessage(writeError));
        default:
            raiseWriteFailure(WriteFailure::Other, systemMessage(writeError));
        }
    }
}

void CaptureFile::close(bool removeIfCreatedEmpty)
{
    Platform &p = *m_platform;
    if (p.handle == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    const bool unused = removeIfCreatedEmpty && p.created && ::GetFileSizeEx(p.handle, &size)
        && size.QuadPart == 0;
    ::CloseHandle(p.handle);
    p.handle = INVALID_HANDLE_VALUE;
    if (unused)
        ::DeleteFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(m_path).utf16()));
}

} // namespace morvanel
