#pragma once

#include "BenchLine.h"
#include "PeerSet.h"
#include "Results.h"

#include <cstdint>

// Fan-out throughput: the sender writes data lines as fast as the receivers take them, for
// at least `minSeconds` and `minLines`, then an end marker; the clock stops when every
// receiver has the whole stream. Each receiver checks every byte against what was sent.
class ThroughputPhase
{
public:
    struct Plan
    {
        BenchLine::Style style;
        std::uint64_t minLines = 0;
        double minSeconds = 2.0;
        int serverPid = 0; // its CPU time is read before and after, when given
    };
    static ThroughputResult run(PeerSet &set, const Plan &plan, std::int64_t deadlineUs);
};
