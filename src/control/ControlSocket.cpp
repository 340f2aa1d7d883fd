#include "ControlSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connections waiting to be accepted; quibbo-ctl makes one at a time.
constexpr int Backlog = 16;

bool fill(sockaddr_un *address, const QByteArray &path)
{
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address->sun_path))
        return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Whether a server listens on the socket at the path (following nothing: the caller has seen
// a socket there, not a link).
bool listenedOn(const sockaddr_un &address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return true; // unknown: better refused than taken from a live server
    const int result =
        ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    ::close(probe);
    return result == 0 || error == EAGAIN || error == EINPROGRESS;
}

} // namespace

ControlSocket::~ControlSocket()
{
    close();
}

bool ControlSocket::open(const QString &path, QString *why)
{
    close();
    const auto fail = [&](const QString &text) {
        if (why)
            *why = QStringLiteral("control socket %1: %2").arg(path, text);
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address;
    if (!fill(&address, name))
        return fail(
            QStringLiteral("a socket's path has 1 to %1 bytes").arg(sizeof address.sun_path - 1));

    struct stat found;
    if (::lstat(name.constData(), &found) == 0) {
        if (S_ISLNK(found.st_mode))
            return fail(QStringLiteral("a symbolic link is there; it is left as it is"));
        if (!S_ISSOCK(found.st_mode))
            return fail(
                QStringLiteral("something that is no socket is there; it is left as it is"));
        if (found.st_uid != ::geteuid())
            return fail(QStringLiteral("another user's socket is there; it is left as it is"));
        if (listenedOn(address))
            return fail(QStringLiteral("a server is listening on it already"));
        // A socket of ours that nobody listens on: a server's that did not end cleanly. It
        // goes only if it is still the very file looked at.
        struct stat again;
        if (::lstat(name.constData(), &again) == 0 && again.st_dev == found.st_dev &&
            again.st_ino == found.st_ino && S_ISSOCK(again.st_mode))
            ::unlink(name.constData());
    } else if (errno != ENOENT) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The file is made with the mode the umask leaves: owner-only from its first moment. bind()
    // never follows a link at the path, nor replaces anything there.
    const mode_t mask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    ::umask(mask);
    if (bound != 0) {
        ::close(fd);
        if (bindError == EADDRINUSE)
            return fail(QStringLiteral("something appeared there meanwhile; it is left as it is"));
        return fail(QString::fromLocal8Bit(std::strerror(bindError)));
    }
    struct stat made;
    if (::lstat(name.constData(), &made) != 0 || !S_ISSOCK(made.st_mode) ||
        (made.st_mode & 0077) != 0) {
        const bool ours = S_ISSOCK(made.st_mode);
        ::close(fd);
        if (ours)
            ::unlink(name.constData());
        return fail(QStringLiteral("the socket could not be made owner-only"));
    }
    if (::listen(fd, Backlog) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(name.constData());
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    m_fd = fd;
    m_path = path;
    m_device = made.st_dev;
    m_inode = made.st_ino;
    return true;
}

void ControlSocket::close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    // Removed only if it is still the file made here: never a file someone put in its place.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat found;
    if (::lstat(name.constData(), &found) == 0 && S_ISSOCK(found.st_mode) &&
        found.st_dev == m_device && found.st_ino == m_inode)
        ::unlink(name.constData());
}

int ControlSocket::acceptOne(uid_t *uid)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
            ::close(fd);
            continue;
        }
        *uid = credentials.uid;
        return fd;
    }
}
