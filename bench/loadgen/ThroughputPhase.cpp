/*
 * Measures how fast the server relays one sender's stream to every receiver, checking each
 * received byte. topUp() composes data lines in chunks, queues them on the sender and records them
 * in an ExpectedStream. It stops while the sender has plenty queued or the slowest receiver lags
 * by a full window, and it drops the stream's prefix once every receiver has checked it. Lines are
 * composed for at least minSeconds and up to at least minLines, then a random marker line closes
 * the stream. A receiver is done when it has checked through that marker. The server's CPU time
 * and the generator's own are sampled around the run.
 */
#include "ThroughputPhase.h"

#include "BenchClock.h"
#include "ExpectedStream.h"
#include "LineCheck.h"
#include "ProcStat.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// This process's CPU time so far (every thread), in seconds.
double ownCpuSeconds()
{
    // Returns -1 when the clock cannot be read, and the caller then leaves generatorCpuSeconds at
    // -1.
    timespec now{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return -1;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A server that delivers nothing at all for this long is stuck, whatever the deadline.
constexpr std::int64_t kStallUs = 15'000'000;
// The sender stays at most this far ahead of the slowest receiver, so a server's backlog
// for one client stays below the 8 MiB at which a server may end it.
constexpr std::uint64_t kWindowBytes = 1024 * 1024;
// New lines are composed when the sender's socket has less than this left to take.
constexpr std::size_t kLowWater = 256 * 1024;
// Lines composed per call of the inner loop, apart from the last chunk, which may be shorter.
constexpr std::uint64_t kChunkLines = 8192;

// Checks what a receiver holds against the stream: whole lines only. Returns false with
// the reason in `error` when anything differs.
bool checkInput(Peer &p, std::size_t index, const ExpectedStream &stream, std::string &error)
{
    // Only bytes up to the last LF are checked, and a partial line stays buffered for the next
    // read. With no LF, the call fails only when the buffer is full, because then the line can
    // never complete.
    const char *buf = p.input();
    const std::size_t size = p.inputSize();
    const void *lastLf = size ? memrchr(buf, '\n', size) : nullptr;
    if (!lastLf) {
        if (p.inputFull())
            error = "receiver " + std::to_string(index) + ": a line longer than the buffer";
        return error.empty();
    }
    const std::size_t whole = static_cast<std::size_t>(static_cast<const char *>(lastLf) - buf) + 1;
    // The fast path compares the whole block at the receiver's offset, then advances checked and
    // consumes it.
    if (stream.matches(p.checked, buf, whole)) {
        p.checked += whole;
        p.consume(whole);
        return true;
    }
    // Find the first line that differs and say what it is.
    std::size_t at = 0;
    // The slow path walks line by line to find the first line that differs. Lines that match move
    // checked forward, so lineAt gives the ordinal and expected text of the line actually at
    // fault.
    while (at < whole) {
        const char *line = buf + at;
        std::size_t len =
            static_cast<std::size_t>(
                static_cast<const char *>(std::memchr(line, '\n', whole - at)) - line) +
            1;
        std::uint64_t ordinal = 0;
        std::string expected = stream.lineAt(p.checked, ordinal);
        if (expected.size() != len || std::memcmp(expected.data(), line, len) != 0) {
            error = LineCheck::describe(index, ordinal, expected, line, len);
            return false;
        }
        p.checked += len;
        at += len;
    }
    // Reached when every line matched on its own even though the whole block did not.
    error = "receiver " + std::to_string(index) + ": stream differs";
    return false;
}

} // namespace

ThroughputResult ThroughputPhase::run(PeerSet &set, const Plan &plan, std::int64_t deadlineUs)
{
    ThroughputResult r;
    r.ran = true;
    r.receivers = static_cast<int>(set.receiverCount());
    // checked and doneUs are cleared because both count from this run's stream start.
    for (std::size_t i = 1; i <= set.receiverCount(); ++i) {
        Peer &p = set.peer(i);
        p.checked = 0;
        p.doneUs = 0;
    }

    ExpectedStream stream;
    Peer &sender = set.sender();
    std::random_device rd;
    // The random marker is the last line of the stream, and reaching its end is what marks a
    // receiver as done.
    const std::string marker = BenchLine::composeMarker(rd());
    bool composedAll = false;
    std::uint64_t ordinal = 0;
    std::string chunk;
    char line[BenchLine::kMaxLen];

    ProcStat::Sample cpu0, cpu1;
    // Server CPU is measured only with a known pid and a successful first read.
    const bool haveCpu = plan.serverPid > 0 && ProcStat::read(plan.serverPid, cpu0);
    const double ownCpu0 = ownCpuSeconds();
    const std::int64_t t0 = nowUs();
    const std::int64_t minEnd = t0 + static_cast<std::int64_t>(plan.minSeconds * 1e6);
    std::int64_t sendDone = 0;
    std::size_t remaining = set.receiverCount();
    std::vector<PeerSet::Event> events;
    std::int64_t lastProgress = t0;

    // Composes and writes while the sender's socket and the receivers' lag allow it.
    auto topUp = [&]() -> bool {
        // The slowest receiver bounds how far ahead the sender may compose. With slowest at 10 MiB
        // and the stream ending at 10.9 MiB, one more chunk is composed, so the end can pass the
        // window by at most one chunk.
        std::uint64_t slowest = stream.end();
        for (std::size_t i = 1; i <= set.receiverCount(); ++i)
            slowest = std::min(slowest, set.peer(i).checked);
        stream.dropBefore(slowest);
        while (!composedAll && sender.outputLeft() < kLowWater &&
               stream.end() - slowest < kWindowBytes) {
            chunk.clear();
            const std::uint64_t first = ordinal;
            const bool timeLeft = nowUs() < minEnd;
            // While time remains, full chunks are composed. After that, only lines up to minLines
            // are added. For example, with minLines 20000 and ordinal 16384 once time is up, n
            // becomes 3616, and the next pass queues the marker.
            if (timeLeft || ordinal < plan.minLines) {
                std::uint64_t n = kChunkLines;
                if (!timeLeft)
                    n = std::min(n, plan.minLines - ordinal);
                for (std::uint64_t k = 0; k < n; ++k, ++ordinal)
                    chunk.append(line, BenchLine::composeData(line, ordinal, plan.style));
            } else {
                chunk = marker;
                composedAll = true;
            }
            sender.queue(chunk.data(), chunk.size());
            stream.append(std::move(chunk), first);
            if (!sender.flush())
                return false;
        }
        // Output stays watched only while bytes wait, so a full socket is resumed through
        // serviceSender().
        set.watchOutput(0, sender.outputLeft() > 0);
        return true;
    };

    if (!topUp())
        r.error = "send failed on the sender";
    while (remaining > 0 && r.error.empty()) {
        const std::int64_t loopNow = nowUs();
        // sendDone records the first moment the marker is queued and all output has left.
        if (sendDone == 0 && composedAll && sender.outputLeft() == 0)
            sendDone = loopNow;
        if (loopNow >= deadlineUs) {
            r.error = "timeout during the throughput run";
            break;
        }
        // lastProgress moves only when a receiver gets data, so a sender that keeps writing does
        // not hide a server that delivers nothing.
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
                r.error = "server closed the connection of receiver " + std::to_string(e.index);
                break;
            }
            // Drained means this read brought no bytes, so there is nothing to check.
            if (got == Peer::Read::Drained)
                continue;
            const std::int64_t now = nowUs();
            lastProgress = now;
            if (!checkInput(p, e.index, stream, r.error))
                break;
            // The marker is composed last, so checked reaching the stream's end means this
            // receiver has every line.
            if (p.doneUs == 0 && composedAll && p.checked == stream.end()) {
                p.doneUs = now;
                --remaining;
            }
        }
        // Checking moves the slowest offset forward and can open the window, so composing resumes
        // here.
        if (r.error.empty() && !topUp())
            r.error = "send failed on the sender";
    }
    const std::int64_t tEnd = nowUs();
    const bool haveCpuEnd = haveCpu && ProcStat::read(plan.serverPid, cpu1);
    const double ownCpu1 = ownCpuSeconds();
    if (sendDone == 0 && composedAll && sender.outputLeft() == 0)
        sendDone = tEnd;

    r.lines = ordinal;
    // lastDone starts at t0, so with no done receivers the run time is 0 and no rate is computed.
    std::int64_t lastDone = t0;
    std::int64_t firstDone = 0;
    r.minReceived = stream.end();
    for (std::size_t i = 1; i <= set.receiverCount(); ++i) {
        Peer &p = set.peer(i);
        r.minReceived = std::min<std::uint64_t>(r.minReceived, p.checked);
        lastDone = std::max(lastDone, p.doneUs);
        if (p.doneUs != 0 && (firstDone == 0 || p.doneUs < firstDone))
            firstDone = p.doneUs;
    }
    r.sendSeconds = sendDone ? (sendDone - t0) / 1e6 : 0;
    r.firstDoneSeconds = firstDone ? (firstDone - t0) / 1e6 : 0;
    // On failure the partial figures are kept (slowest offset, send time and first done time),
    // while seconds and rates stay 0.
    if (!r.error.empty()) {
        r.error += " (slowest receiver had " + std::to_string(r.minReceived) + " of " +
                   std::to_string(stream.end()) + " bytes)";
        return r;
    }
    r.seconds = (lastDone - t0) / 1e6;
    if (r.seconds > 0)
        r.deliveriesPerSec = static_cast<double>(r.lines) * r.receivers / r.seconds;
    if (haveCpuEnd) {
        r.serverCpuSeconds = cpu1.cpuSeconds - cpu0.cpuSeconds;
        const double deliveries = static_cast<double>(r.lines) * r.receivers;
        if (deliveries > 0)
            r.cpuPerMillion = r.serverCpuSeconds / (deliveries / 1e6);
    }
    if (ownCpu0 >= 0 && ownCpu1 >= 0)
        r.generatorCpuSeconds = ownCpu1 - ownCpu0;
    r.ok = true;
    return r;
}
