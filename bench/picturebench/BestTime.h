#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <ctime>

// The best of a few rounds of the same drawing, by the clock on the wall and by the thread's
// own CPU time: the machine may be shared, and waiting for a core is not drawing.
struct BestTime
{
    qint64 wallNs = -1;
    qint64 cpuNs = -1;

    static qint64 threadNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    template <typename Draw> void time(Draw draw)
    {
        QElapsedTimer timer;
        const qint64 cpu = threadNs();
        timer.start();
        draw();
        const qint64 wall = std::max<qint64>(1, timer.nsecsElapsed());
        const qint64 used = std::max<qint64>(1, threadNs() - cpu);
        wallNs = wallNs < 0 ? wall : std::min(wallNs, wall);
        cpuNs = cpuNs < 0 ? used : std::min(cpuNs, used);
    }
};
