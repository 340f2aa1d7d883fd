#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The answer that turns a checked upgrade request into a WebSocket: 101, the accept value
// made from the request's key, and the one subprotocol chosen for it, if any (a browser
// requires one of those it offered).
namespace SocketUpgrade {

// Sec-WebSocket-Accept for the request's Sec-WebSocket-Key (its base64 text as sent).
QByteArray acceptValue(QByteArrayView key);
// The whole answer's head. `protocol`: empty for none.
QByteArray answer(QByteArrayView key, QByteArrayView protocol);

} // namespace SocketUpgrade
