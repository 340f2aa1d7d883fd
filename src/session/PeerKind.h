#pragma once

#include <QHostAddress>
#include <QString>

// How a peer came in: over TCP with the classic protocol, from the browser page, or from the
// page with the view key (it watches: only its keep-alive is taken).
enum class PeerKind
{
    Tcp,
    Web,
    View
};

// Who a connection is, as the room's rules see it: its kind, the address that caps, bans and
// the log use (for a browser behind a trusted proxy, the forwarded one), and its name in the
// log ("203.0.113.7:41234", "web 203.0.113.7:41234").
struct PeerOrigin
{
    PeerKind kind = PeerKind::Tcp;
    QHostAddress host; // plain: IPv4-mapped addresses as IPv4
    quint16 port = 0;
    QString name;
};
