#pragma once

#include <cstdint>
#include <string>

// Figures of one load generator run, filled by the phases and printed by Report.

struct SetupResult
{
    double connectMs = 0;
    double settleMs = 0;
    long count = -1; // participant count the server announced last
    std::string warning;
};

struct ThroughputResult
{
    bool ran = false;
    bool ok = false;
    std::string error;
    std::uint64_t lines = 0; // data lines sent, each to every receiver
    int receivers = 0;
    double seconds = 0;          // first byte written until every receiver has every line
    double sendSeconds = 0;      // until the sender's last byte was taken by the socket
    double firstDoneSeconds = 0; // until the quickest receiver had every line
    double deliveriesPerSec = 0; // receivers * lines / seconds
    std::uint64_t minReceived = 0;
    double serverCpuSeconds = -1; // the server's CPU time over the run, -1 when unknown
    double cpuPerMillion = -1;    // serverCpuSeconds per million deliveries
    // The generator's own CPU time over the run: on a machine it shares with the server,
    // what is left of the cores for the server is what the generator does not take.
    double generatorCpuSeconds = -1;
};

struct LatencyResult
{
    bool ran = false;
    bool ok = false;
    std::string error;
    int rate = 0;
    int seconds = 0;
    std::uint64_t sent = 0;
    std::uint64_t samples = 0;
    std::uint64_t missing = 0;
    double p50Us = 0;
    double p99Us = 0;
    double maxUs = 0;
    double meanUs = 0;
    double sendLagMaxUs = 0; // how late the generator wrote a line at worst
};

struct ReplayResult
{
    bool ran = false;
    bool ok = false;
    std::string error;
    std::uint64_t lines = 0; // replayed lines, the closing count line included
    std::uint64_t bytes = 0;
    std::uint64_t reads = 0; // recv() calls that carried part of the replay
    double firstByteMs = 0;  // from connect() to the first byte
    double completeMs = 0;   // from connect() to the replay's last line
};

struct JoinResult
{
    bool ran = false;
    bool ok = false;
    std::string error;
    int joiners = 0;
    int served = 0;
    double allServedMs = 0; // first connect() until the last joiner had its replay
    double p50ServedMs = 0;
    long rssBeforeKiB = -1; // the server's resident memory before the burst
    long rssAfterKiB = -1;  // and with every joiner connected and served
    double bytesPerClient = -1;
};
