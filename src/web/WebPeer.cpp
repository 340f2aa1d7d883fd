/*
 * Formats a web peer's address and port as a "web HOST:PORT" label, turning IPv4-mapped IPv6
 * addresses back into plain IPv4.
 */
#include "WebPeer.h"

namespace WebPeer {

QString text(const QHostAddress &address, quint16 port)
{
    QHostAddress host = address;
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        host = QHostAddress(v4); // a dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d
    // Brackets keep the port's colon apart from the colons of an IPv6 address, e.g. "web
    // [::1]:8080".
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return QStringLiteral("web %1:%2").arg(name).arg(port);
}

} // namespace WebPeer
