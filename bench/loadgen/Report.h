#pragma once

#include "LoadOptions.h"
#include "Results.h"

#include <string>

// Prints the figures: human lines first, then one JSON object on the last line.
class Report
{
public:
    static void print(const LoadOptions &o, const SetupResult &setup, const ThroughputResult &tp,
                      const LatencyResult &lat, const ReplayResult &replay,
                      const std::string &error);
};
