#include "app/display_check.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace morvanel {

namespace {

bool x11ServerAnswers(const QString &display)
{
    // The whole connection setup, authorisation included, as Qt's xcb platform
    // makes it; the error connection xcb returns is freed the same way.
    xcb_connection_t *connection = ::xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answers = ::xcb_connection_has_error(connection) == 0;
    ::xcb_disconnect(connection);
    return answers;
}

bool socketAnswers(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

} // namespace

bool displayAnswers(DisplayKind kind, const QString &name)
{
    return kind == DisplayKind::X11 ? x11ServerAnswers(name) : socketAnswers(name);
}

} // namespace morvanel
