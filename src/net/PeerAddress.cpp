#include "net/PeerAddress.h"

namespace PeerAddress {

QString text(const QHostAddress &address, quint16 port)
{
    QHostAddress host = address;
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        host = QHostAddress(v4);
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return name + QLatin1Char(':') + QString::number(port);
}

} // namespace PeerAddress
