#pragma once

#include <QtGlobal>

// This process's own figures as the operating system keeps them (/proc/self and the
// resource limits), read when asked. A figure that cannot be read is -1.
struct ProcessSample
{
    double cpuSeconds = -1;    // user and system time, every thread
    qint64 residentBytes = -1; // resident set size
    qint64 virtualBytes = -1;  // address space
    qint64 openDescriptors = -1;
    qint64 maxDescriptors = -1; // the soft limit
    double startTime = -1;      // seconds since the Unix epoch

    static ProcessSample now();
};
