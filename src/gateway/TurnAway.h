#pragma once

#include <QtGlobal>

// Why the server ended a browser's WebSocket, told in its close code, so that the page can
// say it: the code of a turn-away is 4000 plus the HTTP status that names the reason (4503
// the room is full, 4403 a key refused), one table for the page whatever refused it; a server
// that stops says "going away" (1001).
namespace TurnAway {

// The room has as many clients as it takes (--max-clients).
constexpr int RoomFull = 503;
// The close code of a policy violation: a status that names no reason.
constexpr quint16 PolicyViolated = 1008;

quint16 code(int httpStatus);

} // namespace TurnAway
