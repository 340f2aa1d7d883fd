#pragma once

#include "LoadOptions.h"
#include "Results.h"

#include <string>

struct Results
{
    SetupResult setup;
    ThroughputResult tp;
    LatencyResult lat;
    ReplayResult replay;
    JoinResult join;
};

// Prints the figures: human lines first, then one JSON object on the last line.
class Report
{
public:
    static bool ok(const Results &r, const std::string &error);
    static void print(const LoadOptions &o, const Results &r, const std::string &error);
};
