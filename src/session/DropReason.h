#pragma once

// Why the server ended a slot on its own: a line too long to cut, more unsent bytes after the
// replay than one slot may hold, the share of a slot in too many unsent bytes server-wide, or
// nothing heard from the peer for the idle timeout.
enum class DropReason
{
    LineTooLong,
    Backlog,
    Budget,
    Idle
};
