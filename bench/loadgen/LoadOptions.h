#pragma once

#include "BenchLine.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>

// Command line of the load generator.
class LoadOptions
{
public:
    std::string host = "127.0.0.1";
    int port = 1300;
    int webPort = 0; // receivers and joiners are browsers on this web port when set
    int receivers = 16;
    BenchLine::Style style;
    std::uint64_t lines = 0; // the throughput run sends at least this many lines
    double seconds = 2.0;    // and runs at least this long
    int latencyRate = 500;
    int latencySeconds = 3;
    int joiners = 1000;
    int serverPid = 0; // read for CPU time and memory when given
    bool throughput = true;
    bool latency = true;
    bool replay = true;
    bool join = false;
    int timeoutSeconds = 120;
    std::string label; // copied into the result line, for the runner

    // False on a bad or help request; `error` is empty for --help.
    bool parse(int argc, char **argv, std::string &error);
    static const char *usage();
    // Loopback addresses only: this tool floods whatever it is pointed at.
    bool resolve(sockaddr_in &addr, std::string &error) const;
};
