#pragma once

#include "PeerSet.h"
#include "Results.h"

#include <cstdint>

// One-way latency: the sender writes `rate` data lines a second for `seconds`, each
// stamped with its send time; every receiver notes how long each line took to arrive.
class LatencyPhase
{
public:
    static LatencyResult run(PeerSet &set, int rate, int seconds, std::int64_t deadlineUs);
};
