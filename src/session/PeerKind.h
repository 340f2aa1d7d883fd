#pragma once

// What holds a slot: a client over TCP, a browser over the web port's WebSocket, or a peer
// that only watches.
enum class PeerKind
{
    Tcp,
    Web,
    View
};
