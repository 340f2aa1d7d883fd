/*
 * Owns a non-blocking listening socket made with raw system calls and watched by a QSocketNotifier
 * that emits ready(); the caller drains connections with acceptOne(). When accepting fails for
 * lack of descriptors, a reserved /dev/null descriptor is freed to accept and close one pending
 * connection, and turnedAway() is emitted. Other failures make rest() disable the notifier for
 * RestMs. After that, resume() re-enables it, reopens the reserve and emits ready() again. close()
 * undoes all of this, and both listen() and the destructor call it.
 */
#include "Listener.h"

#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long the listener rests when the system gives it nothing to accept with.
constexpr int RestMs = 50;

QString peerText(const sockaddr_storage &address)
{
    QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    quint16 port = 0;
    // Any family other than these two leaves the port at 0.
    if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    else if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    // A dual-stack socket reports IPv4 peers as IPv4-mapped IPv6 addresses; these are shown as
    // plain IPv4, giving text like "a.b.c.d:port".
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        host = QHostAddress(v4);
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

QString systemError(int error)
{
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("address in use");
    case EACCES:
        return QStringLiteral("permission denied");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

Listener::Listener(QObject *parent) : QObject(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &Listener::resume);
}

Listener::~Listener()
{
    close();
}

int Listener::largestBacklog()
{
    // The result is never below SOMAXCONN. An unreadable or non-numeric file makes toInt give 0,
    // so the compiled constant stands.
    int backlog = SOMAXCONN;
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (limit.open(QIODevice::ReadOnly))
        backlog = std::max(backlog, limit.readAll().trimmed().toInt());
    return backlog;
}

bool Listener::listen(const QHostAddress &address, quint16 port, QString *reason)
{
    // A second listen() first drops the old socket, its notifier and its reserve.
    close();
    // Every address: one dual-stack socket where IPv6 exists, plain IPv4 otherwise. One
    // address: a socket of its family alone.
    const bool any = address == QHostAddress(QHostAddress::Any);
    const bool ipv4Only = !any && address.protocol() == QAbstractSocket::IPv4Protocol;
    bool v6 = !ipv4Only;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Only the any-address case falls back to IPv4 when no IPv6 socket can be made; a specific
    // IPv6 address fails instead.
    if (fd < 0 && any) {
        v6 = false;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    // errno is read before ::close can change it, so the reason describes the call that failed.
    const auto fail = [&] {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (reason)
            *reason = systemError(error);
        return false;
    };
    if (fd < 0)
        return fail();
    const int one = 1;
    const int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int bound;
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, any ? &zero : &one, sizeof zero);
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr = in6addr_any;
        if (!any) {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&local.sin6_addr, bytes.c, sizeof bytes.c);
            local.sin6_scope_id = address.scopeId().toUInt();
        }
        local.sin6_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    } else {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(any ? INADDR_ANY : address.toIPv4Address());
        local.sin_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
    // A failing listen() also goes through fail(), which closes the descriptor.
    if (bound != 0 || ::listen(fd, largestBacklog()) != 0)
        return fail();
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // The bound port is read back, because asking for port 0 lets the system choose it.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return fail();
    m_port = local.ss_family == AF_INET6
                 ? ntohs(reinterpret_cast<const sockaddr_in6 &>(local).sin6_port)
                 : ntohs(reinterpret_cast<const sockaddr_in &>(local).sin_port);
    m_fd = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Listener::ready);
    // The reserve is opened at once, so a spare descriptor is held before descriptors can run out.
    openReserve();
    return true;
}

void Listener::close()
{
    m_retry->stop();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // may be inside its own signal
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_reserve >= 0)
        ::close(m_reserve);
    m_fd = m_reserve = -1;
    m_port = 0;
}

int Listener::acceptOne()
{
    // While resting, no accept is tried at all.
    if (m_fd < 0 || m_retry->isActive())
        return -1;
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
        switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return -1;
        case EINTR:
        case ECONNABORTED: // the peer gave up before we took it
        case EPROTO:
        case EPERM:
            // These errors concern one connection or an interrupted call, so the loop simply tries
            // the next one.
            continue;
        case EMFILE:
        case ENFILE:
            // After a turn-away, the loop goes on to the next pending connection. If that
            // turn-away failed with EAGAIN, nothing was pending, so there is no rest. With no
            // reserve, errno is EMFILE and the listener rests.
            if (turnAwayOne())
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return -1;
            rest();
            return -1;
        default: // out of buffers or memory, or anything unforeseen: try again shortly
            rest();
            return -1;
        }
    }
}

void Listener::rest()
{
    // The notifier is disabled, otherwise a still-pending connection would keep firing ready()
    // during the rest.
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_retry->start(RestMs);
}

void Listener::resume()
{
    if (m_fd < 0)
        return;
    // The reserve can be missing if reopening it failed earlier, while descriptors were short.
    if (m_reserve < 0)
        openReserve();
    if (m_notifier)
        m_notifier->setEnabled(true);
    emit ready(); // whatever waited meanwhile
}

void Listener::openReserve()
{
    if (m_reserve < 0)
        m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool Listener::turnAwayOne()
{
    if (m_reserve < 0) {
        errno = EMFILE;
        return false;
    }
    ::close(m_reserve);
    m_reserve = -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // The peer address is asked for only to name it in turnedAway(); no non-blocking flag is set
    // because the socket is closed at once.
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC);
    // errno is saved before openReserve() can overwrite it.
    const int error = errno;
    if (fd >= 0)
        ::close(fd); // the peer sees its connection closed at once
    // The freed slot is taken back at once, ready for the next shortage.
    openReserve();
    if (fd < 0) {
        errno = error;
        return false;
    }
    emit turnedAway(peerText(address), QStringLiteral("out of descriptors"));
    return true;
}
