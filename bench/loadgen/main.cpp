// loadgen: fan-out throughput, one-way latency and replay time of a drawing-chat server.
// See bench/README.md.
#include "BenchClock.h"
#include "LatencyPhase.h"
#include "LoadOptions.h"
#include "PeerSet.h"
#include "ReplayProbe.h"
#include "Report.h"
#include "ThroughputPhase.h"

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    LoadOptions o;
    std::string error;
    if (!o.parse(argc, argv, error)) {
        if (!error.empty())
            std::fprintf(stderr, "loadgen: %s\n", error.c_str());
        std::fputs(LoadOptions::usage(), error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }
    sockaddr_in addr{};
    if (!o.resolve(addr, error)) {
        std::fprintf(stderr, "loadgen: %s\n", error.c_str());
        return 2;
    }

    const std::int64_t deadline = nowUs() + o.timeoutSeconds * 1'000'000LL;
    SetupResult setup;
    ThroughputResult tp;
    LatencyResult lat;
    ReplayResult replay;
    {
        PeerSet set;
        std::int64_t t = nowUs();
        bool ready = set.connect(addr, o.receivers, deadline, error);
        setup.connectMs = (nowUs() - t) / 1000.0;
        if (ready) {
            t = nowUs();
            ready = set.settle(deadline, error, setup.warning);
            setup.settleMs = (nowUs() - t) / 1000.0;
            setup.count = set.sender().lastCount;
        }
        if (ready && o.throughput)
            tp = ThroughputPhase::run(set, o.lines, deadline);
        if (ready && o.latency && (!tp.ran || tp.ok))
            lat = LatencyPhase::run(set, o.latencyRate, o.latencySeconds, deadline);
        // The probe joins while everybody is still connected, so the ring is the one the
        // runs above left: full after the default throughput run.
        if (ready && o.replay && (!tp.ran || tp.ok))
            replay = ReplayProbe::run(addr, deadline);
    }
    Report::print(o, setup, tp, lat, replay, error);
    bool ok =
        error.empty() && (!tp.ran || tp.ok) && (!lat.ran || lat.ok) && (!replay.ran || replay.ok);
    return ok ? 0 : 1;
}
