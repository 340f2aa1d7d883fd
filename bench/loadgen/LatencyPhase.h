#pragma once

#include "BenchLine.h"
#include "PeerSet.h"
#include "Results.h"

#include <cstdint>

// One-way latency: the sender writes `rate` data lines a second for `seconds`; line k is due
// at start + k / rate, and its latency at a receiver is counted from that intended time, so a
// generator that falls behind does not hide any of it. Every receiver checks that it gets
// every line once and in order, then the end marker.
class LatencyPhase
{
public:
    static LatencyResult run(PeerSet &set, const BenchLine::Style &style, int rate, int seconds,
                             std::int64_t deadlineUs);
};
