#include "LatencyPhase.h"

#include "BenchClock.h"
#include "BenchLine.h"
#include "LatencyStats.h"

#include <algorithm>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

// A line still missing this long after the last send counts as lost.
constexpr std::int64_t kGraceUs = 3'000'000;

bool arm(int tfd, long intervalNs)
{
    itimerspec timer{};
    timer.it_interval.tv_sec = intervalNs / 1'000'000'000;
    timer.it_interval.tv_nsec = intervalNs % 1'000'000'000;
    timer.it_value = timer.it_interval;
    return timerfd_settime(tfd, 0, &timer, nullptr) == 0;
}

} // namespace

LatencyResult LatencyPhase::run(PeerSet &set, int rate, int seconds, std::int64_t deadlineUs)
{
    LatencyResult r;
    r.ran = true;
    r.rate = rate;
    r.seconds = seconds;
    const std::uint64_t total = static_cast<std::uint64_t>(rate) * seconds;
    const std::uint64_t expected = total * set.receiverCount();

    int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (tfd < 0 || !arm(tfd, 1'000'000'000L / rate) || !set.addTimer(tfd)) {
        r.error = "cannot start the send timer";
        if (tfd >= 0)
            ::close(tfd);
        return r;
    }
    for (std::size_t i = 1; i <= set.receiverCount(); ++i)
        set.peer(i).lines = 0;
    LatencyStats stats;
    stats.reserve(expected);
    Peer &sender = set.sender();
    std::int64_t endUs =
        std::min<std::int64_t>(deadlineUs, nowUs() + seconds * std::int64_t{1000000} + kGraceUs);
    std::vector<PeerSet::Event> events;
    char line[BenchLine::kMaxLen];

    while (r.error.empty() && !(r.sent == total && stats.size() >= expected)) {
        if (nowUs() >= endUs)
            break;
        set.wait(msUntil(endUs, 100), events);
        for (const PeerSet::Event &e : events) {
            if (e.index == PeerSet::kTimerIndex) {
                std::uint64_t ticks = 0;
                if (::read(tfd, &ticks, sizeof ticks) != sizeof ticks)
                    continue;
                // A late wake-up sends the missed lines at once, each with its own stamp.
                for (std::uint64_t k = 0; k < ticks && r.sent < total; ++k, ++r.sent) {
                    auto v = static_cast<std::uint32_t>(nowUs());
                    sender.queue(line, BenchLine::composeData(line, r.sent, v));
                }
                if (!sender.flush())
                    r.error = "send failed on the sender";
                set.watchOutput(0, sender.outputLeft() > 0);
                if (r.sent == total) {
                    set.removeTimer(tfd);
                    endUs = std::min(deadlineUs, nowUs() + kGraceUs);
                }
                continue;
            }
            if (e.index == 0) {
                if (!set.serviceSender(e.events))
                    r.error = "server closed the sender's connection";
                continue;
            }
            Peer &p = set.peer(e.index);
            Peer::Read got = p.readSome();
            if (got == Peer::Read::Closed) {
                r.error = "server closed a receiver's connection";
                break;
            }
            if (got == Peer::Read::Drained)
                continue;
            const std::int64_t now = nowUs();
            p.takeLines([&](const char *l, std::size_t len) {
                long f[6];
                if (!BenchLine::readSegment(l, len, f) || f[5] != BenchLine::kDataPen)
                    return;
                ++p.lines;
                stats.add(static_cast<std::uint32_t>((now - f[4]) & BenchLine::kValueMask));
            });
        }
    }
    set.removeTimer(tfd);
    ::close(tfd);

    r.samples = stats.size();
    r.missing = expected > r.samples ? expected - r.samples : 0;
    r.p50Us = stats.percentile(50);
    r.p99Us = stats.percentile(99);
    r.maxUs = stats.max();
    r.meanUs = stats.mean();
    if (r.error.empty() && r.sent < total)
        r.error = "timeout: sent only " + std::to_string(r.sent) + " of " + std::to_string(total);
    if (r.error.empty() && r.missing > 0)
        r.error =
            std::to_string(r.missing) + " of " + std::to_string(expected) + " deliveries missing";
    r.ok = r.error.empty();
    return r;
}
