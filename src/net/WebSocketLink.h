#pragma once

#include <QByteArray>

// What comes with a descriptor whose connection has been upgraded to a WebSocket (the
// handshake answered): from here on it speaks in frames, both ways.
struct WebSocketLink
{
    // Bytes the peer sent after its handshake, read before the descriptor was handed over.
    QByteArray received;
    // Sent, then an orderly close, when no slot takes the connection (a close frame that says
    // why).
    QByteArray refusal;
};
