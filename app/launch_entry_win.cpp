// The Windows side of app/launch_entry.h: the Start-menu shortcut the setup
// program made (its arguments, through IShellLinkW; made again when it is
// missing) and the setup's uninstall entry, whose values Port, Speed, LineEnd,
// Flow, Dtr, Rts and Reconnect (on or off) the next install offers again.

#include "app/launch_entry.h"

#include "app/command_line.h"
#include "app/installed_copy.h"
#include "control/port_list.h"
#include "control/serial_device.h"
#include "translations/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

namespace morvanel {

namespace {

// Releases a COM interface pointer when it goes.
template<typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    ComPointer(const ComPointer &) = delete;
    ComPointer &operator=(const ComPointer &) = delete;
    Interface **out() { return &m_pointer; }
    Interface *operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    Interface *m_pointer = nullptr;
};

// COM for this thread while it lives.
class ComScope {
public:
    ComScope() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_result))
            ::CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    HRESULT m_result;
};

QString shortcutPath()
{
    PWSTR folder = nullptr;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &folder)))
        return {};
    const QString path = QString::fromWCharArray(folder) + QLatin1String("\\Morvanel.lnk");
    ::CoTaskMemFree(folder);
    return path;
}

QString systemMessage(HRESULT result)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(result), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("0x%1").arg(quint32(result), 8, 16, QChar(u'0'));
    if (text)
        ::LocalFree(text);
    return message;
}

// One argument as the C runtime's splitting gives it back: in double quotes
// when it holds a space, a tab or a quote, or is empty, with the backslashes
// before a quote (and before the closing one) doubled and the quote escaped.
QString quotedArgument(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(u' ') && !argument.contains(u'\t')
        && !argument.contains(u'"'))
        return argument;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        quoted += QString(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    return quoted + QString(backslashes * 2, u'\\') + u'"';
}

QStringList splitArguments(const QString &arguments)
{
    // The first word of a command line is read by other rules: a stand-in goes first.
    const std::wstring line = (QStringLiteral("Morvanel.exe ") + arguments).toStdWString();
    int count = 0;
    QStringList split;
    if (wchar_t **words = ::CommandLineToArgvW(line.c_str(), &count)) {
        for (int i = 1; i < count; ++i)
            split << QString::fromWCharArray(words[i]);
        ::LocalFree(words);
    }
    return split;
}

QString setValue(const wchar_t *name, const QString &value)
{
    const std::wstring key = QString::fromLatin1(kUninstallKey).toStdWString();
    const std::wstring data = value.toStdWString();
    const LSTATUS status = ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ,
                                             data.c_str(), DWORD((data.size() + 1) * sizeof(wchar_t)));
    if (status == ERROR_SUCCESS)
        return {};
    return QStringLiteral("HKEY_CURRENT_USER\\%1, %2: %3")
        .arg(QString::fromLatin1(kUninstallKey), QString::fromWCharArray(name),
             systemMessage(HRESULT_FROM_WIN32(status)));
}

} // namespace

std::optional<QStringList> launchEntryArguments()
{
    const ComScope com;
    const QString path = shortcutPath();
    ComPointer<IShellLinkW> link;
    ComPointer<IPersistFile> file;
    if (path.isEmpty()
        || FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void **>(link.out())))
        || FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(file.out())))
        || FAILED(file->Load(path.toStdWString().c_str(), STGM_READ)))
        return std::nullopt;
    std::vector<wchar_t> arguments(INFOTIPSIZE + 1);
    if (FAILED(link->GetArguments(arguments.data(), int(arguments.size()))))
        return std::nullopt;
    return splitArguments(QString::fromWCharArray(arguments.data()));
}

QString saveLaunchEntry(const StartOptions &options)
{
    const ComScope com;
    const QString path = shortcutPath();
    if (path.isEmpty())
        return translate("LaunchEntry", "The Start menu's folder cannot be found.");
    ComPointer<IShellLinkW> link;
    ComPointer<IPersistFile> file;
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkW, reinterpret_cast<void **>(link.out()));
    if (SUCCEEDED(result))
        result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(file.out()));
    const std::wstring wide = path.toStdWString();
    if (SUCCEEDED(result) && (!QFileInfo::exists(path) || FAILED(file->Load(wide.c_str(), STGM_READWRITE)))) {
        // Made again as the setup makes it.
        const QString exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        const std::wstring target = exe.toStdWString();
        const std::wstring folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdWString();
        link->SetPath(target.c_str());
        link->SetWorkingDirectory(folder.c_str());
        link->SetIconLocation(target.c_str(), 0);
    }
    QStringList quoted;
    for (const QString &argument : startArguments(options))
        quoted << quotedArgument(argument);
    const std::wstring arguments = quoted.join(u' ').toStdWString();
    if (SUCCEEDED(result))
        result = link->SetArguments(arguments.c_str());
    if (SUCCEEDED(result))
        result = file->Save(wide.c_str(), TRUE);
    if (FAILED(result))
        return QStringLiteral("%1: %2").arg(path, systemMessage(result));

    const QString port = options.devicePath.isEmpty()
        ? QStringLiteral("COM%1").arg(options.link.portNumber)
        : portNameForUser(options.devicePath);
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    const std::pair<const wchar_t *, QString> values[] = {
        {L"Port", port},
        {L"Speed", options.link.settings.section(u',', 0, 0)},
        {L"LineEnd", lineEndName(options.link.lineEnd)},
        {L"Flow", flowControlName(options.link.flowControl)},
        {L"Dtr", onOff(options.link.dtrOn)},
        {L"Rts", onOff(options.link.rtsOn)},
        {L"Reconnect", onOff(options.link.reconnect)},
    };
    for (const auto &[name, value] : values) {
        if (const QString problem = setValue(name, value); !problem.isEmpty())
            return problem;
    }
    return {};
}

QString launchEntryNote(bool startsThisCopy)
{
    if (startsThisCopy)
        return translate("LaunchEntry",
                         "Open saves the choice in Morvanel's Start-menu shortcut, then opens "
                         "the window.");
    return translate("LaunchEntry",
                     "This copy of Morvanel was not installed by its setup program, so it has "
                     "no Start-menu shortcut to change: Open only opens the window.");
}

} // namespace morvanel
