#pragma once

#include <QHostAddress>
#include <QString>

// How a peer is named in the log: "127.0.0.1:5555", "[::1]:5555".
namespace PeerAddress {

// A dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d; they are named as IPv4.
QString text(const QHostAddress &address, quint16 port);

} // namespace PeerAddress
