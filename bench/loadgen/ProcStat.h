#pragma once

// What the kernel says about the server process: CPU time used so far (user and system,
// every thread) and resident memory. Read from /proc; fails on another system or a gone pid.
class ProcStat
{
public:
    struct Sample
    {
        double cpuSeconds = 0;
        long rssKiB = 0;
    };
    static bool read(int pid, Sample &out);
};
