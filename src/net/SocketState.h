#pragma once

#include <QtGlobal>

// Where a socket element stands. The values are the socket control's own numbers, which the
// tests and the log have always shown: 0 closed, 7 connected; the others are neither.
enum class SocketState : qint16
{
    Closed = 0,
    Listening = 2,
    Connecting = 6,
    Connected = 7,
    Closing = 8, // the peer has closed; waiting for our Close
    Failed = 9
};
