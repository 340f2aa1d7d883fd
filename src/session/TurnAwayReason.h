#pragma once

// Why a connection was not taken, for the figures a server exports. The log keeps its own
// words for each case; these are the kinds they fall into.
enum class TurnAwayReason
{
    Full,           // --max-clients clients are in already
    Descriptors,    // no descriptor was left to take it
    WebConnections, // the web port's cap of connections that are not peers yet
    Request,        // an HTTP request of the web port refused: malformed, too large, too slow
    Origin,         // a WebSocket of an origin, or at a path, that may not join
    AddressCap,     // its address has --max-per-address connections already
    Network,        // its address is outside the networks allowed (--allow)
    Banned          // its address is banned by the host
};
