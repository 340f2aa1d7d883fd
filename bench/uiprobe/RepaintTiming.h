#pragma once

#include <QString>

// How often a server's window repaints its canvas while it relays a flood at full speed.
class RepaintTiming
{
public:
    // Starts a server window on a free port, floods it with the load generator at `loadgen`
    // (a throughput run to `receivers` receivers), and prints the longest gap between two
    // repaints of the canvas while lines were arriving. Returns false when the run failed.
    static bool run(const QString &loadgen, int receivers);
};
