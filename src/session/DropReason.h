#pragma once

// Why the server ended a slot on its own: a line too long to cut, more unsent bytes after the
// replay than one slot may hold, the share of a slot in too many unsent bytes server-wide,
// nothing heard from the peer for the idle timeout, or the host's moderation (a kick, a ban of
// the peer's address); a browser for a message too long, a frame the WebSocket protocol
// forbids, or for taking nothing it is sent for a long time.
enum class DropReason
{
    LineTooLong,
    Backlog,
    Budget,
    Idle,
    Kicked,
    Banned,
    MessageTooLong,
    BadFrame,
    Stalled
};
