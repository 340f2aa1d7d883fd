/*
 * Prefixes PeerAddress's text for the address and port with "view " for viewers and "web " for any
 * other kind.
 */
#include "WebPeer.h"

#include "net/PeerAddress.h"

namespace WebPeer {

QString text(const QHostAddress &address, quint16 port, PeerKind kind)
{
    return (kind == PeerKind::View ? QStringLiteral("view ") : QStringLiteral("web ")) +
           PeerAddress::text(address, port);
}

} // namespace WebPeer
