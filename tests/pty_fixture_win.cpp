// The pseudo-terminal fixture in the Windows build: every operation is one
// request to the Linux-side peer (tests/wine/com1_peer.py), each on a connection
// of its own so that a send on one thread and a collect on another do not wait
// for each other.
//
// Requests are one text line; binary data goes as a 4-byte little-endian length
// and the bytes:
//   OPEN                 a new pair, COM1 mapped to its slave  -> "OK"
//   ATTRS                the slave's settings                  -> "key=value ..."
//   SETATTRS speed two   sets the slave's speed and stop bits  -> "OK"
//   COOK                 the slave cooked at 2400 baud, 2 stop -> "OK"
//   SNAPSHOT             every termios field of the slave      -> "name=value ..."
//   FILL                 fills the line from the slave's side  -> "OK"
//   SEND, then chunks    each chunk written into the line      -> total so far after each
//                        (length 0 ends; 0xFFFFFFFF back when the line failed)
//   COLLECT count quiet  what the control sent                 -> length and bytes
//   HANGUP               closes the master side                -> "OK"
//   CLOSE                hangs up and closes the slave too     -> "OK"

#include "pty_fixture.h"

#include <QHash>
#include <QList>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace morvanel::test {

namespace {

class PeerConnection {
public:
    PeerConnection()
    {
        static const bool started = [] {
            WSADATA data;
            return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }();
        const int port = qEnvironmentVariableIntValue("MORVANEL_PTY_PEER");
        if (!started || port <= 0)
            return;
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (m_socket == INVALID_SOCKET)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(u_short(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::closesocket(m_socket);
            m_socket = INVALID_SOCKET;
        }
        const BOOL noDelay = TRUE;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
                     sizeof noDelay);
    }
    ~PeerConnection()
    {
        if (m_socket != INVALID_SOCKET)
            ::closesocket(m_socket);
    }
    PeerConnection(const PeerConnection &) = delete;
    PeerConnection &operator=(const PeerConnection &) = delete;

    [[nodiscard]] bool isConnected() const { return m_socket != INVALID_SOCKET; }

    bool write(const char *data, qsizetype size)
    {
        while (size > 0 && isConnected()) {
            const int n = ::send(m_socket, data, int(std::min<qsizetype>(size, 1 << 20)), 0);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return size == 0;
    }
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool writeLength(quint32 length)
    {
        const char bytes[4] = {char(length), char(length >> 8), char(length >> 16), char(length >> 24)};
        return write(bytes, 4);
    }

    bool read(char *data, qsizetype size)
    {
        while (size > 0 && isConnected()) {
            const int n = ::recv(m_socket, data, int(std::min<qsizetype>(size, 1 << 20)), 0);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return size == 0;
    }
    std::optional<quint32> readLength()
    {
        unsigned char bytes[4];
        if (!read(reinterpret_cast<char *>(bytes), 4))
            return std::nullopt;
        return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16
            | quint32(bytes[3]) << 24;
    }
    QByteArray readLine()
    {
        QByteArray line;
        char c = 0;
        while (read(&c, 1) && c != '\n')
            line += c;
        return line;
    }

    // Sends a one-line request and returns the one-line answer.
    QByteArray ask(const QByteArray &request)
    {
        if (!write(request + '\n'))
            return {};
        return readLine();
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
};

} // namespace

bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

double processCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME &t) {
        return double(quint64(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

PseudoTerminal::PseudoTerminal()
    : m_slavePath(QStringLiteral("\\\\.\\COM1"))
{
    PeerConnection peer;
    m_valid = peer.ask("OPEN") == "OK";
}

PseudoTerminal::~PseudoTerminal()
{
    PeerConnection peer;
    (void)peer.ask("CLOSE");
}

LineAttributes PseudoTerminal::lineAttributes() const
{
    PeerConnection peer;
    QHash<QByteArray, int> values;
    for (const QByteArray &field : peer.ask("ATTRS").split(' ')) {
        const qsizetype equals = field.indexOf('=');
        if (equals > 0)
            values.insert(field.left(equals), field.mid(equals + 1).toInt());
    }
    LineAttributes a;
    a.inputSpeed = values.value("inputSpeed");
    a.outputSpeed = values.value("outputSpeed");
    a.dataBits = values.value("dataBits");
    a.twoStopBits = values.value("twoStopBits");
    a.parity = values.value("parity");
    a.oddParity = values.value("oddParity");
    a.stickParity = values.value("stickParity");
    a.receiverOn = values.value("receiverOn");
    a.modemLinesIgnored = values.value("modemLinesIgnored");
    a.hardwareFlowControl = values.value("hardwareFlowControl");
    a.softwareFlowControl = values.value("softwareFlowControl");
    a.xonOutput = values.value("xonOutput");
    a.xonInput = values.value("xonInput");
    a.anyRestarts = values.value("anyRestarts");
    a.startCharacter = values.value("startCharacter", -1);
    a.stopCharacter = values.value("stopCharacter", -1);
    a.inputTranslated = values.value("inputTranslated");
    a.lineDiscipline = values.value("lineDiscipline");
    a.outputProcessed = values.value("outputProcessed");
    a.parityMarked = values.value("parityMarked");
    a.minimumRead = values.value("minimumRead", -1);
    return a;
}

bool PseudoTerminal::setLineAttributes(int speed, bool twoStopBits)
{
    PeerConnection peer;
    return peer.ask(QByteArray("SETATTRS ") + QByteArray::number(speed) + ' '
                    + QByteArray::number(int(twoStopBits)))
        == "OK";
}

bool PseudoTerminal::setCookedAttributes()
{
    PeerConnection peer;
    return peer.ask("COOK") == "OK";
}

QString PseudoTerminal::attributesSnapshot() const
{
    PeerConnection peer;
    return QString::fromLatin1(peer.ask("SNAPSHOT"));
}

bool PseudoTerminal::fillFromSlave()
{
    PeerConnection peer;
    return peer.ask("FILL") == "OK";
}

bool PseudoTerminal::send(const QByteArray &bytes, std::stop_token stop,
                          std::atomic<qsizetype> *progress) const
{
    // Small chunks, each written into the line before the next goes, so the
    // progress counts what the line took, not what sits in the socket.
    constexpr qsizetype kChunk = 16 * 1024;
    PeerConnection peer;
    if (!peer.write("SEND\n"))
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (stop.stop_requested())
            return false;
        const qsizetype n = std::min(kChunk, bytes.size() - done);
        if (!peer.writeLength(quint32(n)) || !peer.write(bytes.constData() + done, n))
            return false;
        const auto total = peer.readLength();
        if (!total || *total == 0xFFFFFFFFu)
            return false;
        done += n;
        if (progress)
            *progress = done;
    }
    return peer.writeLength(0) && peer.readLength().has_value();
}

QByteArray PseudoTerminal::collect(qsizetype count, int quietMs) const
{
    PeerConnection peer;
    if (!peer.write(QByteArray("COLLECT ") + QByteArray::number(count) + ' '
                    + QByteArray::number(quietMs) + '\n'))
        return {};
    const auto length = peer.readLength();
    if (!length)
        return {};
    QByteArray received(qsizetype(*length), Qt::Uninitialized);
    if (!peer.read(received.data(), received.size()))
        return {};
    return received;
}

QByteArray PseudoTerminal::readSome(qsizetype maxBytes) const
{
    return collect(maxBytes, 0);
}

void PseudoTerminal::hangUp()
{
    PeerConnection peer;
    (void)peer.ask("HANGUP");
}

bool PseudoTerminal::portIsFree() const
{
    const HANDLE handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(m_slavePath.utf16()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(handle);
    return true;
}

bool PseudoTerminal::holdAdvisoryLock()
{
    return false;
}

bool PseudoTerminal::setExclusiveMode()
{
    return false;
}

std::optional<bool> PseudoTerminal::exclusiveMode() const
{
    return std::nullopt;
}

QString PseudoTerminal::notATerminalPath()
{
    return QStringLiteral("\\\\.\\NUL");
}

qint64 PseudoTerminal::otherLiveProcess()
{
    return 0;
}

} // namespace morvanel::test
