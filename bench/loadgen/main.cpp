// loadgen: fan-out throughput, one-way latency, replay time and a burst of joiners against a
// drawing-chat server, every line checked. See bench/README.md.
#include "BenchClock.h"
#include "JoinBurst.h"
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
    Results all;
    {
        PeerSet set;
        // A burst of joiners meets a full ring: one sender and one receiver fill it first.
        const int receivers = o.join ? 1 : o.receivers;
        std::int64_t t = nowUs();
        bool ready = set.connect(addr, receivers, deadline, error, o.webPort);
        all.setup.connectMs = (nowUs() - t) / 1000.0;
        if (ready) {
            t = nowUs();
            ready = set.settle(deadline, error, all.setup.warning);
            all.setup.settleMs = (nowUs() - t) / 1000.0;
            all.setup.count = set.sender().lastCount;
        }
        if (ready && o.throughput)
            all.tp =
                ThroughputPhase::run(set, {o.style, o.lines, o.seconds, o.serverPid}, deadline);
        if (ready && o.latency && (!all.tp.ran || all.tp.ok))
            all.lat = LatencyPhase::run(set, o.style, o.latencyRate, o.latencySeconds, deadline);
        // The probe joins while everybody is still connected, so the ring is the one the
        // runs above left: full after a throughput run.
        if (ready && o.replay && !o.join && (!all.tp.ran || all.tp.ok))
            all.replay = ReplayProbe::run(addr, deadline);
        if (ready && o.join) {
            ThroughputResult fill = ThroughputPhase::run(set, {o.style, 501, 0, 0}, deadline);
            if (fill.ok)
                all.join = JoinBurst::run(addr, o.joiners, o.serverPid, deadline, o.webPort);
            else
                error = "filling the ring: " + fill.error;
        }
    }
    Report::print(o, all, error);
    return Report::ok(all, error) ? 0 : 1;
}
