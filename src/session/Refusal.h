#pragma once

// Why the room's rules turned a connection away: the address has as many connections as
// --max-per-address allows, or a TCP peer came from outside loopback and the --tcp-allow
// networks while a join key is set.
enum class Refusal
{
    AddressCap,
    Network
};

// Why a line a peer sent was neither relayed, drawn nor recorded: the peer is a viewer, or
// the room takes only drawing lines from peers (--peer-lines drawing).
enum class LineRefusal
{
    Viewer,
    NotDrawing
};
