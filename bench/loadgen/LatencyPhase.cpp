#include "LatencyPhase.h"

#include "BenchClock.h"
#include "ExpectedStream.h"
#include "LatencyStats.h"
#include "LineCheck.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

// A line still missing this long after the last send counts as lost.
constexpr std::int64_t kGraceUs = 3'000'000;

// Ticks at startUs and every intervalNs after it, on the clock of nowUs() (the monotonic one).
// Absolute, so a tick never comes before the line it is for is due: a timer started a moment
// before the due times were counted would tick just early, and every line would wait a whole
// interval for the next tick.
bool arm(int tfd, long intervalNs, std::int64_t startUs)
{
    itimerspec timer{};
    timer.it_interval.tv_sec = intervalNs / 1'000'000'000;
    timer.it_interval.tv_nsec = intervalNs % 1'000'000'000;
    timer.it_value.tv_sec = startUs / 1'000'000;
    timer.it_value.tv_nsec = (startUs % 1'000'000) * 1000;
    return timerfd_settime(tfd, TFD_TIMER_ABSTIME, &timer, nullptr) == 0;
}

} // namespace

LatencyResult LatencyPhase::run(PeerSet &set, const BenchLine::Style &style, int rate, int seconds,
                                std::int64_t deadlineUs)
{
    LatencyResult r;
    r.ran = true;
    r.rate = rate;
    r.seconds = seconds;
    const std::uint64_t total = static_cast<std::uint64_t>(rate) * seconds;
    const std::uint64_t expected = total * set.receiverCount();

    // Every line and the end marker, composed before the clock starts.
    std::string bytes;
    std::vector<std::size_t> starts;
    char line[BenchLine::kMaxLen];
    for (std::uint64_t k = 0; k < total; ++k) {
        starts.push_back(bytes.size());
        bytes.append(line, BenchLine::composeData(line, k, style));
    }
    starts.push_back(bytes.size());
    std::random_device rd;
    bytes += BenchLine::composeMarker(rd());
    ExpectedStream stream;
    stream.append(bytes, 0);

    const std::int64_t start = nowUs(); // line k is due at start + k / rate
    int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (tfd < 0 || !arm(tfd, 1'000'000'000L / rate, start) || !set.addTimer(tfd)) {
        r.error = "cannot start the send timer";
        if (tfd >= 0)
            ::close(tfd);
        return r;
    }
    std::size_t remaining = set.receiverCount();
    for (std::size_t i = 1; i <= set.receiverCount(); ++i) {
        set.peer(i).lines = 0;
        set.peer(i).checked = 0;
    }
    LatencyStats stats;
    stats.reserve(expected);
    Peer &sender = set.sender();
    auto dueUs = [&](std::uint64_t k) {
        return start + static_cast<std::int64_t>(static_cast<double>(k) * 1e6 / rate);
    };
    std::int64_t endUs =
        std::min<std::int64_t>(deadlineUs, start + seconds * std::int64_t{1000000} + kGraceUs);
    std::vector<PeerSet::Event> events;
    bool markerSent = false;

    while (r.error.empty() && remaining > 0) {
        if (nowUs() >= endUs)
            break;
        set.wait(msUntil(endUs, 100), events);
        for (const PeerSet::Event &e : events) {
            if (e.index == PeerSet::kTimerIndex) {
                std::uint64_t ticks = 0;
                if (::read(tfd, &ticks, sizeof ticks) != sizeof ticks)
                    continue;
                // Everything due by now goes out; a late wake-up sends the missed lines at
                // once, and their latency still counts from when they were due.
                const std::int64_t now = nowUs();
                std::size_t from = r.sent;
                while (r.sent < total && dueUs(r.sent) <= now) {
                    r.sendLagMaxUs = std::max<double>(r.sendLagMaxUs, now - dueUs(r.sent));
                    ++r.sent;
                }
                if (r.sent == total && !markerSent) {
                    markerSent = true;
                    set.removeTimer(tfd);
                    sender.queue(bytes.data() + starts[from], bytes.size() - starts[from]);
                    endUs = std::min(deadlineUs, nowUs() + kGraceUs);
                } else if (r.sent > from) {
                    sender.queue(bytes.data() + starts[from], starts[r.sent] - starts[from]);
                }
                if (!sender.flush())
                    r.error = "send failed on the sender";
                set.watchOutput(0, sender.outputLeft() > 0);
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
                r.error = "server closed the connection of receiver " + std::to_string(e.index);
                break;
            }
            if (got == Peer::Read::Drained)
                continue;
            const std::int64_t now = nowUs();
            p.takeLines([&](const char *l, std::size_t len) {
                if (!r.error.empty())
                    return;
                std::uint64_t ordinal = 0;
                if (!stream.matches(p.checked, l, len)) {
                    std::string want = stream.lineAt(p.checked, ordinal);
                    r.error = LineCheck::describe(e.index, ordinal, want, l, len);
                    return;
                }
                p.checked += len;
                if (p.lines < total)
                    stats.add(static_cast<std::uint32_t>(
                        std::max<std::int64_t>(0, now - dueUs(p.lines))));
                if (++p.lines == total + 1)
                    --remaining; // the marker: this receiver has everything
            });
            if (p.overlongLines > 0 && r.error.empty())
                r.error = "receiver " + std::to_string(e.index) + ": a line longer than the buffer";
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
    if (r.error.empty() && remaining > 0)
        r.error = std::to_string(r.missing) + " of " + std::to_string(expected) +
                  " deliveries or the end marker missing at " + std::to_string(remaining) +
                  " receivers";
    r.ok = r.error.empty();
    return r;
}
