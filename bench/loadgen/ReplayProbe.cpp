/*
 * Times how a newcomer is served: it opens one fresh connection and reads until the replay that
 * follows the first line has been closed by a count line. Everything received is appended to one
 * string, which is scanned line by line as it grows, while the end offset of each recv() is kept.
 * These offsets let the result report how many reads carried the replay. The time to the first
 * byte and the time to completion are both measured from just before connect().
 */
#include "ReplayProbe.h"

#include "BenchClock.h"
#include "BenchLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The probe gets at most 5 s (or less if the caller's deadline is sooner) and stops collecting
// after 64 MiB.
constexpr std::int64_t kProbeUs = 5'000'000;
constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

} // namespace

ReplayResult ReplayProbe::run(const sockaddr_in &addr, std::int64_t deadlineUs)
{
    ReplayResult r;
    r.ran = true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        r.error = std::string("socket: ") + std::strerror(errno);
        return r;
    }
    const std::int64_t t0 = nowUs();
    const std::int64_t endUs = std::min(deadlineUs, t0 + kProbeUs);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0 &&
        errno != EINPROGRESS) {
        r.error = std::string("connect: ") + std::strerror(errno);
        ::close(fd);
        return r;
    }
    std::vector<char> buf(1024 * 1024);
    std::string text; // everything received, cut into lines as it comes
    std::size_t scanned = 0;
    std::uint64_t lineNo = 0;
    std::size_t firstLineEnd = 0;
    std::vector<std::size_t> readEnds; // offset in `text` after each recv()
    std::uint64_t recvs = 0;
    bool complete = false;
    // The loop ends on a complete replay, on the size cap, on the time limit or on a receive
    // error.
    while (!complete && text.size() < kMaxBytes) {
        int timeout = msUntil(endUs, 100);
        if (timeout == 0 && nowUs() >= endUs)
            break;
        pollfd p{fd, POLLIN, 0};
        // poll() also covers the connect still in progress. A timeout, an interrupt or a poll
        // error only loops back to recheck the clock.
        if (::poll(&p, 1, timeout) <= 0)
            continue;
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            r.error = "server closed the newcomer's connection";
            break;
        }
        if (n < 0)
            continue;
        const std::int64_t now = nowUs();
        if (recvs++ == 0)
            r.firstByteMs = (now - t0) / 1000.0;
        text.append(buf.data(), static_cast<std::size_t>(n));
        readEnds.push_back(text.size());
        // The first line is the count sent to everybody; the replay ends with the next
        // count line.
        for (std::size_t lf; !complete && (lf = text.find('\n', scanned)) != std::string::npos;
             scanned = lf + 1) {
            const char *line = text.data() + scanned;
            std::size_t len = lf + 1 - scanned;
            // The first line is skipped, and firstLineEnd marks where the replay begins.
            if (lineNo++ == 0) {
                firstLineEnd = lf + 1;
                continue;
            }
            if (BenchLine::readCount(line, len) >= 0) {
                complete = true;
                r.completeMs = (now - t0) / 1000.0;
                r.lines = lineNo - 1;
                r.bytes = lf + 1 - firstLineEnd;
                // Reads that carried part of the replay (the count line before it aside).
                std::size_t start = 0;
                // A read counts when it ended after the opening line and started at or before the
                // closing LF. With firstLineEnd 20, lf 4999 and readEnds {100, 5000}, both reads
                // count.
                for (std::size_t end : readEnds) {
                    if (end > firstLineEnd && start <= lf)
                        ++r.reads;
                    start = end;
                }
            }
        }
    }
    ::close(fd);
    // A time limit or size cap reached without a receive error gets this message instead.
    if (!complete && r.error.empty())
        r.error = "no complete replay within " + std::to_string(kProbeUs / 1000) + " ms";
    r.ok = complete;
    return r;
}
