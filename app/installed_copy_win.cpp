// The Windows side of app/installed_copy.h: the running exe's folder
// against the InstallLocation of the setup's uninstall entry, both in their
// long form (a folder typed in its 8.3 form is the same folder).

#include "app/installed_copy.h"

#include "translations/catalogue.h"

#include <windows.h>

#include <vector>

namespace morvanel {

namespace {

QString longPath(const QString &path)
{
    const std::wstring wide = path.toStdWString();
    const DWORD size = ::GetLongPathNameW(wide.c_str(), nullptr, 0);
    if (size == 0)
        return path;
    std::vector<wchar_t> buffer(size);
    const DWORD length = ::GetLongPathNameW(wide.c_str(), buffer.data(), size);
    return length == 0 || length >= size ? path : QString::fromWCharArray(buffer.data(), int(length));
}

QString exeFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            const QString exe = QString::fromWCharArray(buffer.data(), int(length));
            return exe.left(exe.lastIndexOf(u'\\'));
        }
        buffer.resize(buffer.size() * 2);
    }
}

QString installLocation()
{
    const std::wstring key = QString::fromLatin1(kUninstallKey).toStdWString();
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr,
                       nullptr, &bytes)
        != ERROR_SUCCESS)
        return {};
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    bytes = DWORD(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr,
                       buffer.data(), &bytes)
        != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(buffer.data());
}

} // namespace

bool runsFromInstalledCopy()
{
    const QString location = installLocation();
    if (location.isEmpty())
        return false;
    return sameWindowsFolder(longPath(exeFolder()), longPath(location));
}

QString choosePortAdvice()
{
    if (!runsFromInstalledCopy())
        return {};
    return translate("InstalledCopy",
                     " To make the Start-menu entry open another port, choose \"Choose the "
                     "serial port\" in the Start menu, or run Morvanel.exe --choose-port.");
}

} // namespace morvanel
