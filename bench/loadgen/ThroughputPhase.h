#pragma once

#include "PeerSet.h"
#include "Results.h"

#include <cstdint>

// Fan-out throughput: the sender writes `lines` data lines as fast as the server takes
// them; the clock stops when every receiver has all of them.
class ThroughputPhase
{
public:
    static ThroughputResult run(PeerSet &set, std::uint64_t lines, std::int64_t deadlineUs);
};
