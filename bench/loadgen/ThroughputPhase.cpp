#include "ThroughputPhase.h"

#include "BenchClock.h"
#include "BenchLine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A server that delivers nothing at all for this long is stuck, whatever the deadline.
constexpr std::int64_t kStallUs = 15'000'000;

bool isSegment(const char *l, std::size_t len)
{
    return len > 4 && l[0] == '1' && l[1] == '1' && l[2] == '0' && l[3] == ' ';
}

} // namespace

ThroughputResult ThroughputPhase::run(PeerSet &set, std::uint64_t lines, std::int64_t deadlineUs)
{
    ThroughputResult r;
    r.ran = true;
    r.lines = lines;
    r.receivers = static_cast<int>(set.receiverCount());

    // Everything is composed before the clock starts: the sender only writes.
    std::string data;
    data.reserve(lines * 32);
    char line[BenchLine::kMaxLen];
    for (std::uint64_t seq = 0; seq < lines; ++seq)
        data.append(line, BenchLine::composeData(line, seq, static_cast<std::uint32_t>(seq)));
    for (std::size_t i = 1; i <= set.receiverCount(); ++i) {
        Peer &p = set.peer(i);
        p.lines = 0;
        p.doneUs = 0;
        p.orderErrors = 0;
    }

    Peer &sender = set.sender();
    sender.setOutput(std::move(data));
    const std::int64_t t0 = nowUs();
    std::int64_t sendDone = 0;
    if (!sender.flush()) {
        r.error = "send failed on the sender";
        return r;
    }
    set.watchOutput(0, sender.outputLeft() > 0);
    std::size_t remaining = set.receiverCount();
    std::vector<PeerSet::Event> events;
    std::int64_t lastProgress = t0;
    while (remaining > 0 && r.error.empty()) {
        const std::int64_t loopNow = nowUs();
        if (sendDone == 0 && sender.outputLeft() == 0)
            sendDone = loopNow;
        if (loopNow >= deadlineUs) {
            r.error = "timeout during the throughput run";
            break;
        }
        if (loopNow - lastProgress >= kStallUs) {
            r.error = "no line delivered for " + std::to_string(kStallUs / 1'000'000) + " s";
            break;
        }
        set.wait(msUntil(deadlineUs, 100), events);
        for (const PeerSet::Event &e : events) {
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
            lastProgress = now;
            // Order check on the last line of each read: its colour must be its ordinal.
            char last[BenchLine::kMaxLen];
            std::size_t lastLen = 0;
            p.takeLines([&](const char *l, std::size_t len) {
                if (!isSegment(l, len))
                    return;
                ++p.lines;
                if (len <= sizeof last) {
                    std::memcpy(last, l, len);
                    lastLen = len;
                }
            });
            long f[6];
            if (lastLen > 0 &&
                (!BenchLine::readSegment(last, lastLen, f) ||
                 static_cast<std::uint64_t>(f[4]) != ((p.lines - 1) & BenchLine::kValueMask)))
                ++p.orderErrors;
            if (p.doneUs == 0 && p.lines >= lines) {
                p.doneUs = now;
                --remaining;
            }
        }
    }
    if (sendDone == 0 && sender.outputLeft() == 0)
        sendDone = nowUs();

    std::int64_t lastDone = t0;
    std::int64_t firstDone = 0;
    r.minReceived = lines;
    for (std::size_t i = 1; i <= set.receiverCount(); ++i) {
        Peer &p = set.peer(i);
        r.orderErrors += p.orderErrors;
        r.minReceived = std::min<std::uint64_t>(r.minReceived, p.lines);
        lastDone = std::max(lastDone, p.doneUs);
        if (p.doneUs != 0 && (firstDone == 0 || p.doneUs < firstDone))
            firstDone = p.doneUs;
    }
    r.sendSeconds = sendDone ? (sendDone - t0) / 1e6 : 0;
    r.firstDoneSeconds = firstDone ? (firstDone - t0) / 1e6 : 0;
    if (!r.error.empty()) {
        r.error += " (slowest receiver had " + std::to_string(r.minReceived) + " of " +
                   std::to_string(lines) + " lines)";
        return r;
    }
    r.seconds = (lastDone - t0) / 1e6;
    if (r.seconds > 0)
        r.deliveriesPerSec = static_cast<double>(lines) * r.receivers / r.seconds;
    r.ok = true;
    return r;
}
