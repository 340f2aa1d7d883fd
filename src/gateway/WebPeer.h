#pragma once

#include "session/PeerKind.h"

#include <QHostAddress>
#include <QString>

// How a browser peer is named in the log: "web 127.0.0.1:5555", "web [::1]:5555", and a
// viewer "view 127.0.0.1:5555".
namespace WebPeer {

QString text(const QHostAddress &address, quint16 port, PeerKind kind = PeerKind::Web);

} // namespace WebPeer
