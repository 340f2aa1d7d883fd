/*
 * Gives every peer address one form, so that one machine is named the same wherever it came from:
 * an IPv4-mapped IPv6 address becomes IPv4 and the scope id is dropped. plain() is the common
 * step. text() and hostText() format its result, while parse() (strict text) and ofDescriptor() (a
 * connected socket) both return through it.
 */
#include "net/PeerAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace PeerAddress {

QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4);
    if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.scopeId().isEmpty()) {
        QHostAddress unscoped = address;
        unscoped.setScopeId(QString());
        return unscoped;
    }
    return address;
}

QString hostText(const QHostAddress &address)
{
    return plain(address).toString();
}

QString text(const QHostAddress &address, quint16 port)
{
    const QHostAddress host = plain(address);
    // The brackets keep the port's colon apart from the address's own colons, as in "[::1]:5555".
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return name + QLatin1Char(':') + QString::number(port);
}

std::optional<QHostAddress> parse(QByteArrayView text)
{
    // INET6_ADDRSTRLEN: the longest text form, with the NUL.
    char copy[INET6_ADDRSTRLEN];
    // Text that would leave no room for the closing NUL is rejected before the copy.
    if (text.isEmpty() || text.size() >= qsizetype(sizeof copy))
        return std::nullopt;
    std::memcpy(copy, text.data(), size_t(text.size()));
    copy[text.size()] = '\0';
    // An embedded NUL would make inet_pton read only the part before it, so such text is rejected.
    if (std::memchr(copy, '\0', size_t(text.size())))
        return std::nullopt;
    // inet_pton is strict where QHostAddress is lenient ("127.1", blanks around).
    if (std::memchr(copy, ':', size_t(text.size()))) {
        in6_addr v6{};
        if (::inet_pton(AF_INET6, copy, &v6) != 1)
            return std::nullopt;
        return plain(QHostAddress(reinterpret_cast<const quint8 *>(v6.s6_addr)));
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, copy, &v4) != 1)
        return std::nullopt;
    // inet_pton stores the address in network order; ntohl gives the host-order number that
    // QHostAddress(quint32) expects.
    return QHostAddress(ntohl(v4.s_addr));
}

bool ofDescriptor(int descriptor, QHostAddress *host, quint16 *port)
{
    if (descriptor < 0)
        return false;
    // sockaddr_storage is large enough for either an IPv4 or an IPv6 peer.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    const auto *peer = reinterpret_cast<const sockaddr *>(&address);
    if (peer->sa_family == AF_INET)
        *port = ntohs(reinterpret_cast<const sockaddr_in *>(peer)->sin_port);
    else if (peer->sa_family == AF_INET6)
        *port = ntohs(reinterpret_cast<const sockaddr_in6 *>(peer)->sin6_port);
    else
        return false; // one end of a socket pair: no address
    *host = plain(QHostAddress(peer));
    return true;
}

} // namespace PeerAddress
