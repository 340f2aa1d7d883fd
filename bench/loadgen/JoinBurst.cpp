/*
 * Opens `count` nonblocking connections to the server at once, as WebSocket clients when webPort
 * is set, and drives them all with one epoll loop. The loop runs until each joiner has seen its
 * greeting count repeated or the deadline passes. Each Joiner records the first "300" count it
 * read and when it was served. ProcStat readings of the server's memory, taken before connecting
 * and after every joiner is served, give the per-client cost. Served times count from t0, taken
 * before the first connect, and are reduced to the median and the slowest.
 */
#include "JoinBurst.h"

#include "BenchClock.h"
#include "BenchLine.h"
#include "Peer.h"
#include "ProcStat.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Lines are cut as they arrive, so a small buffer holds any of them.
constexpr std::size_t kJoinerBuffer = 16 * 1024;

struct Joiner
{
    std::unique_ptr<Peer> peer;
    long firstCount = -1; // the count line that greeted it
    // Zero means not served yet; the count-line handler tests it so that each joiner is counted at
    // most once.
    std::int64_t servedUs = 0;
};

} // namespace

JoinResult JoinBurst::run(const sockaddr_in &tcpAddr, int count, int serverPid,
                          std::int64_t deadlineUs, int webPort)
{
    sockaddr_in addr = tcpAddr;
    // With a web port, joiners connect to that port instead of the drawing port.
    if (webPort > 0)
        addr.sin_port = htons(static_cast<uint16_t>(webPort));
    JoinResult r;
    r.ran = true;
    r.joiners = count;
    ProcStat::Sample before;
    if (ProcStat::read(serverPid, before))
        r.rssBeforeKiB = before.rssKiB;

    int ep = epoll_create1(EPOLL_CLOEXEC);
    // Vector indexes are stored as epoll data, so the vector is sized up front and never resized
    // while events refer to it.
    std::vector<Joiner> joiners(static_cast<std::size_t>(count));
    const std::int64_t t0 = nowUs();
    for (int i = 0; i < count && r.error.empty(); ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            r.error = std::string("socket: ") + std::strerror(errno);
            break;
        }
        joiners[i].peer = std::make_unique<Peer>(fd, kJoinerBuffer);
        // A nonblocking connect normally fails with EINPROGRESS; the connection completes later
        // and shows up as readiness on the socket.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0 &&
            errno != EINPROGRESS) {
            r.error = std::string("connect: ") + std::strerror(errno);
            break;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        if (webPort > 0) {
            // A browser sends its upgrade once connected.
            joiners[i].peer->speakWebSocket(webPort);
            // EPOLLOUT is watched only while the upgrade request waits to be sent.
            ev.events |= EPOLLOUT;
        }
        ev.data.u64 = static_cast<std::uint64_t>(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    }

    epoll_event events[256];
    while (r.error.empty() && r.served < count) {
        if (nowUs() >= deadlineUs) {
            r.error = "timeout: " + std::to_string(count - r.served) + " of " +
                      std::to_string(count) + " joiners not served";
            break;
        }
        int n = epoll_wait(ep, events, 256, msUntil(deadlineUs, 100));
        for (int k = 0; k < n && r.error.empty(); ++k) {
            Joiner &j = joiners[events[k].data.u64];
            Peer &p = *j.peer;
            // Sends the queued upgrade once the socket is writable, then switches back to
            // read-only interest so that an idle writable socket does not keep waking the loop.
            if ((events[k].events & EPOLLOUT) && p.outputLeft() > 0) {
                if (!p.flush()) {
                    r.error = "send failed on joiner " + std::to_string(events[k].data.u64);
                    break;
                }
                if (p.outputLeft() == 0) {
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.u64 = events[k].data.u64;
                    epoll_ctl(ep, EPOLL_CTL_MOD, p.fd(), &ev);
                }
            }
            if (!(events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                continue;
            // One recv per event. epoll is level-triggered here (no EPOLLET), so bytes left unread
            // bring this joiner back on the next wait.
            Peer::Read got = p.readSome();
            if (got == Peer::Read::Closed) {
                r.error = "the server closed joiner " + std::to_string(events[k].data.u64);
                break;
            }
            if (got == Peer::Read::Drained)
                continue;
            const std::int64_t now = nowUs();
            // Counts only grow while joiners arrive, so the greeting's count comes back
            // exactly once more: as the last line of this joiner's replay.
            p.takeLines([&](const char *line, std::size_t len) {
                long c = BenchLine::readCount(line, len);
                // Skips lines that are not counts, and everything after this joiner is served.
                if (c < 0 || j.servedUs != 0)
                    return;
                if (j.firstCount < 0) {
                    j.firstCount = c;
                } else if (c == j.firstCount) {
                    j.servedUs = now;
                    ++r.served;
                }
            });
            // Lines longer than the small joiner buffer cannot be cut, so they fail the run.
            if (p.overlongLines > 0)
                r.error = "a line longer than a joiner's buffer";
        }
    }
    std::vector<double> times;
    for (const Joiner &j : joiners)
        if (j.servedUs != 0)
            times.push_back((j.servedUs - t0) / 1000.0);
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        r.allServedMs = times.back();
        // Median by index (size - 1) / 2: with 4 served times this picks the second smallest.
        r.p50ServedMs = times[(times.size() - 1) / 2];
    }
    // Memory is read again only after a successful burst, while all joiners are still connected,
    // so the difference covers them all.
    if (r.error.empty()) {
        ProcStat::Sample after;
        if (ProcStat::read(serverPid, after)) {
            r.rssAfterKiB = after.rssKiB;
            if (r.rssBeforeKiB >= 0)
                r.bytesPerClient = (r.rssAfterKiB - r.rssBeforeKiB) * 1024.0 / count;
        }
    }
    // Clearing the vector destroys each Peer, which closes its socket, before the epoll descriptor
    // itself is closed.
    joiners.clear();
    ::close(ep);
    r.ok = r.error.empty();
    return r;
}
