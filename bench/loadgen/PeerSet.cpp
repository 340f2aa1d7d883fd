/*
 * Connects a sender and its receivers as non-blocking sockets on one epoll set and drives them
 * until each receiver has seen a fresh sync line. Each socket is registered with its index in the
 * event data, so every event maps back to its slot in peers_. connect() first waits on EPOLLOUT
 * for each connect to finish, then switches the peer to input only. settle() then reads count
 * lines until all peers agree, and syncAll() sends a marker carrying a random nonce through the
 * sender and waits for it on every receiver. Later phases use wait(), watchOutput() and
 * serviceSender() on the same set, and these share the cached sender watch state.
 */
#include "PeerSet.h"

#include "BenchClock.h"
#include "BenchLine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/tcp.h>
#include <random>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// These are the kernel buffer sizes requested through openSocket: the send side for the sender,
// which writes the whole stream, and the receive side for each receiver.
constexpr int kSenderBuffer = 4 * 1024 * 1024;
constexpr int kReceiverBuffer = 1024 * 1024;

// Returns a non-blocking, close-on-exec TCP socket with Nagle's delay off and one buffer option
// set, or -1 with errno from socket(). The setsockopt results are not checked, so a refused size
// leaves the kernel default in place.
int openSocket(int bufOption, int bytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, bufOption, &bytes, sizeof bytes);
    return fd;
}

} // namespace

// If epoll_create1 fails, epfd_ stays negative, and connect() checks for that before opening any
// socket.
PeerSet::PeerSet() : epfd_(epoll_create1(EPOLL_CLOEXEC)) {}

PeerSet::~PeerSet()
{
    // The peers go before the epoll descriptor they are registered on.
    peers_.clear();
    if (epfd_ >= 0)
        ::close(epfd_);
}

bool PeerSet::connect(const sockaddr_in &addr, int receivers, std::int64_t deadlineUs,
                      std::string &error, int webPort)
{
    // This copy differs only in its port and is used only for receivers when webPort is positive.
    sockaddr_in webAddr = addr;
    webAddr.sin_port = htons(static_cast<uint16_t>(webPort));
    if (epfd_ < 0) {
        error = std::string("epoll_create1: ") + std::strerror(errno);
        return false;
    }
    // The loop runs up to receivers inclusive because index 0 is the sender, so receivers = 3
    // opens four sockets with indices 0 to 3.
    for (int i = 0; i <= receivers; ++i) {
        int fd =
            i == 0 ? openSocket(SO_SNDBUF, kSenderBuffer) : openSocket(SO_RCVBUF, kReceiverBuffer);
        if (fd < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        // The peer is stored before connecting so that its position in peers_ equals i, the value
        // placed in the epoll event data.
        peers_.push_back(std::make_unique<Peer>(fd));
        const sockaddr_in &to = i > 0 && webPort > 0 ? webAddr : addr;
        // A non-blocking connect normally returns EINPROGRESS, and its completion is learned from
        // EPOLLOUT in the loop below.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0 &&
            errno != EINPROGRESS) {
            error = std::string("connect: ") + std::strerror(errno);
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.u64 = static_cast<std::uint64_t>(i);
        epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
    }
    // done skips later events of a peer that has already finished connecting. Once switched to
    // EPOLLIN, such a peer may report server input while others are still pending, and that input
    // is left in the socket for settle().
    std::size_t pending = peers_.size();
    std::vector<bool> done(peers_.size(), false);
    epoll_event events[128];
    while (pending > 0) {
        int timeout = msUntil(deadlineUs, 100);
        // A zero timeout alone does not end the wait; the clock must also have reached the
        // deadline.
        if (timeout == 0 && nowUs() >= deadlineUs) {
            error = "timeout while connecting: " + std::to_string(pending) + " not connected";
            return false;
        }
        int n = epoll_wait(epfd_, events, 128, timeout);
        for (int k = 0; k < n; ++k) {
            std::size_t i = events[k].data.u64;
            if (done[i])
                continue;
            int soError = 0;
            socklen_t len = sizeof soError;
            // EPOLLOUT is reported for a failed connect as well, so SO_ERROR decides whether this
            // one succeeded.
            getsockopt(peers_[i]->fd(), SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0) {
                error = std::string("connect: ") + std::strerror(soError);
                return false;
            }
            // The upgrade request has to be taken by the socket in one go, because after this
            // point the peer is watched for input only and nothing here would flush the remaining
            // bytes.
            if (i > 0 && webPort > 0) {
                peers_[i]->speakWebSocket(webPort);
                if (!peers_[i]->flush() || peers_[i]->outputLeft() > 0) {
                    error = "the upgrade request was not taken at once";
                    return false;
                }
            }
            done[i] = true;
            --pending;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = static_cast<std::uint64_t>(i);
            // From here on only input is watched, and output interest is turned back on through
            // watchOutput().
            epoll_ctl(epfd_, EPOLL_CTL_MOD, peers_[i]->fd(), &ev);
        }
    }
    return true;
}

bool PeerSet::settle(std::int64_t deadlineUs, std::string &error, std::string &warning)
{
    // Waiting for matching counts is capped at 10 s from now, or at the overall deadline if that
    // comes sooner.
    std::int64_t countDeadline = std::min(deadlineUs, nowUs() + 10'000'000);
    std::vector<Event> events;
    for (;;) {
        // The check requires every peer, the sender included, to have seen at least one count
        // (first >= 0) and all of them to equal it.
        long first = peers_[0]->lastCount;
        bool same = first >= 0;
        for (const auto &p : peers_)
            same = same && p->lastCount == first;
        if (same)
            break;
        // When the overall deadline is under 10 s away, countDeadline equals it, so this path
        // gives an error rather than the warning.
        if (nowUs() >= countDeadline) {
            if (nowUs() >= deadlineUs) {
                error = "timeout while waiting for the participant count";
                return false;
            }
            warning = "participant counts did not settle; relying on the sync line alone";
            break;
        }
        // The epoll set is level-triggered (no EPOLLET), so one recv per event is enough; bytes
        // left in the socket are reported again on the next wait.
        wait(msUntil(countDeadline, 100), events);
        for (const Event &e : events) {
            Peer &p = *peers_[e.index];
            if (p.readSome() == Peer::Read::Closed) {
                error = "server closed a connection while joining";
                return false;
            }
            // Only the last count in each batch is kept, and all other lines are dropped so the
            // buffer keeps draining.
            p.takeLines([&p](const char *line, std::size_t len) {
                long c = BenchLine::readCount(line, len);
                if (c >= 0)
                    p.lastCount = c;
            });
        }
    }
    return syncAll(deadlineUs, error);
}

bool PeerSet::syncAll(std::int64_t deadlineUs, std::string &error)
{
    std::random_device rd;
    // The nonce is masked to BenchLine::kValueMask and drawn fresh on each call, so a marker from
    // an earlier sync cannot be mistaken for this one.
    const long nonce = static_cast<long>(rd() & BenchLine::kValueMask);
    std::string line = BenchLine::composeMarker(static_cast<std::uint32_t>(nonce));
    sender().queue(line.data(), line.size());
    if (!sender().flush()) {
        error = "send failed on the sender";
        return false;
    }
    // Relaying the sync line is given 15 s at most, bounded by the overall deadline.
    std::int64_t syncDeadline = std::min(deadlineUs, nowUs() + 15'000'000);
    std::size_t missing = receiverCount();
    std::vector<Event> events;
    while (missing > 0) {
        if (nowUs() >= syncDeadline) {
            error = "the server did not relay the sync line to " + std::to_string(missing) +
                    " of " + std::to_string(receiverCount()) + " receivers";
            return false;
        }
        wait(msUntil(syncDeadline, 100), events);
        for (const Event &e : events) {
            // Events on the sender keep its output flowing and its input drained.
            if (e.index == 0) {
                if (!serviceSender(e.events)) {
                    error = "server closed the sender's connection";
                    return false;
                }
                continue;
            }
            Peer &p = *peers_[e.index];
            if (p.readSome() == Peer::Read::Closed) {
                error = "server closed a receiver's connection";
                return false;
            }
            p.takeLines([&](const char *l, std::size_t len) {
                long f[6];
                // A receiver is counted once, when the segment's pen field f[5] is the marker pen
                // and f[4] equals this nonce. The synced flag keeps a repeated marker from
                // lowering missing a second time.
                if (!p.synced && BenchLine::readSegment(l, len, f) &&
                    f[5] == BenchLine::kMarkerPen && f[4] == nonce) {
                    p.synced = true;
                    --missing;
                }
            });
        }
    }
    return true;
}

// Returns epoll_wait's result with the events translated to indexes, at most 256 per call. On -1
// the output list stays empty.
int PeerSet::wait(int timeoutMs, std::vector<Event> &out)
{
    out.clear();
    epoll_event events[256];
    int n = epoll_wait(epfd_, events, 256, timeoutMs);
    for (int i = 0; i < n; ++i)
        out.push_back({static_cast<std::size_t>(events[i].data.u64), events[i].events});
    return n;
}

// For the sender the last requested state is cached, so the frequent calls from serviceSender and
// topUp skip the syscall when nothing changes. Receivers are modified on every call, and EPOLLIN
// always stays on.
void PeerSet::watchOutput(std::size_t index, bool on)
{
    if (index == 0) {
        if (senderWatching_ == on)
            return;
        senderWatching_ = on;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.u64 = static_cast<std::uint64_t>(index);
    epoll_ctl(epfd_, EPOLL_CTL_MOD, peers_[index]->fd(), &ev);
}

// The timer is registered under kTimerIndex so its events are told apart from the peers'. Returns
// false if epoll_ctl fails.
bool PeerSet::addTimer(int fd)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<std::uint64_t>(kTimerIndex);
    return epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void PeerSet::removeTimer(int fd)
{
    epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
}

// Pending output is written first, then one read follows on input, error or hangup, with all lines
// dropped so the sender's buffer never fills. Output stays watched exactly while bytes remain.
// Returns false when flush fails or the server closed the connection.
bool PeerSet::serviceSender(std::uint32_t events)
{
    Peer &s = sender();
    if (events & EPOLLOUT) {
        if (!s.flush())
            return false;
    }
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
        if (s.readSome() == Peer::Read::Closed)
            return false;
        s.takeLines([](const char *, std::size_t) {});
    }
    watchOutput(0, s.outputLeft() > 0);
    return true;
}
