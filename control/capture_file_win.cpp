#include "control/capture_file.h"

#include "translations/catalogue.h"
#include "control/serial_rules_win.h"

#include <QDir>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include <windows.h>

namespace morvanel {

namespace {

// The file's identity: its volume and its file id there.
std::optional<std::tuple<DWORD, DWORD, DWORD>> fileId(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return std::tuple{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                      information.nFileIndexLow};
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

    // Appending only, and others may read the file meanwhile; none may write it,
    // this program's other runs included. Renaming and removing it stay allowed,
    // as on POSIX systems: a handle that asked for deleting would shut out every
    // reader that does not share that (most do not).
    const auto openFile = [name](DWORD disposition) {
        return ::CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    auto platform = std::make_unique<Platform>();
    // The file may go between the two opens, when another run removes the one it made.
    constexpr int kAttempts = 8;
    for (int attempt = 1; attempt <= kAttempts && platform->handle == INVALID_HANDLE_VALUE; ++attempt) {
        platform->handle = openFile(CREATE_NEW);
        platform->created = platform->handle != INVALID_HANDLE_VALUE;
        if (!platform->created && ::GetLastError() == ERROR_FILE_EXISTS)
            platform->handle = openFile(OPEN_EXISTING);
        if (platform->handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            break;
    }
    if (platform->handle == INVALID_HANDLE_VALUE) {
        const DWORD openError = ::GetLastError();
        problem = openError == ERROR_SHARING_VIOLATION ? beingWritten(path)
                                                       : notOpenable(path, systemMessage(openError));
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
    if (removeIfCreatedEmpty && p.created && ::GetFileSizeEx(p.handle, &size) && size.QuadPart == 0) {
        // Removed through a handle opened for that, once it is known to be this
        // file; a reader that does not share removing keeps it.
        const QString native = QDir::toNativeSeparators(m_path);
        const HANDLE remover = ::CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr);
        if (remover != INVALID_HANDLE_VALUE) {
            const auto id = fileId(remover);
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            if (id && id == fileId(p.handle))
                (void)::SetFileInformationByHandle(remover, FileDispositionInfo, &disposition,
                                                   sizeof disposition);
            ::CloseHandle(remover);
        }
    }
    ::CloseHandle(p.handle);
    p.handle = INVALID_HANDLE_VALUE;
}

} // namespace morvanel
