/*
 * A single-threaded epoll relay. listenOn registers a nonblocking IPv4 listener with a null data
 * pointer. Each round of run marks clients readable or unblocked from edge-triggered events, reads
 * one chunk per readable client, flushes queued output and removes dead clients. Input is cut at
 * newlines: "600" lines get a pong, overlong lines are discarded, and every other line is recorded
 * in the ring and relayed in runs through sendTo, which writes at once or queues into the client's
 * out buffer. drop closes a client and marks it dead, but its object stays in clients_ until reap
 * at the end of the round, so references taken during a round stay valid.
 */
#include "RelayServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only the first three characters of code are compared, and lines shorter than three never match;
// for example "600\r\n" with len 5 matches "600".
bool startsWith(const char *line, std::size_t len, const char *code)
{
    return len >= 3 && line[0] == code[0] && line[1] == code[1] && line[2] == code[2];
}

} // namespace

// readBuf_ holds the carried unfinished line plus one full recv chunk. handleInput keeps partial
// under kMaxLine, so the copy in readOnce always fits.
RelayServer::RelayServer()
    : epfd_(epoll_create1(EPOLL_CLOEXEC)), readBuf_(RelayClient::kReadChunk + RelayClient::kMaxLine)
{
}

RelayServer::~RelayServer()
{
    // Client objects go first, while the epoll descriptor they were registered with is still open.
    clients_.clear();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (epfd_ >= 0)
        ::close(epfd_);
}

bool RelayServer::listenOn(const std::string &host, int port, std::string &error)
{
    // A failed epoll_create1 in the constructor is only reported here.
    if (epfd_ < 0) {
        error = std::string("epoll_create1: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the system choose; getsockname below reads the chosen port back.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + host;
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    // The chain stops at the first failing step, so errno in the message comes from that step. A
    // socket made before the failure stays in listenFd_ and is closed by the destructor.
    if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
        bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
        ::listen(listenFd_, SOMAXCONN) < 0) {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    socklen_t alen = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &alen);
    // boundPort reports this value, which is the real port even when 0 was asked for.
    port_ = ntohs(addr.sin_port);
    epoll_event ev{};
    // The listener is not edge-triggered. acceptAll still accepts until accept4 fails.
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr; // the listening socket
    if (epoll_ctl(epfd_, EPOLL_CTL_ADD, listenFd_, &ev) < 0) {
        error = std::string("epoll_ctl: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int RelayServer::run(const volatile bool &stop)
{
    epoll_event events[256];
    while (!stop) {
        bool pending = false;
        for (const auto &c : clients_)
            pending = pending || (c->readable && !c->dead);
        // Clients still holding unread input are served round-robin without sleeping.
        int n = epoll_wait(epfd_, events, 256, pending ? 0 : 500);
        if (n < 0) {
            // A signal interrupts the wait, and the loop condition then sees the flag set by the
            // handler.
            if (errno == EINTR)
                continue;
            // Any other epoll failure ends run with 1.
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            auto *c = static_cast<RelayClient *>(events[i].data.ptr);
            // A null pointer marks the listening socket, as registered in listenOn.
            if (!c) {
                acceptAll();
                continue;
            }
            // Dropped clients are reaped only at the end of the round, so their objects are still
            // alive here and their stale events are ignored.
            if (c->dead)
                continue;
            // Errors and hangups are treated as input. The next recv then returns 0 or an error,
            // and readOnce drops the client.
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))
                c->readable = true;
            // An EPOLLOUT edge means the socket takes writes again; flushAll then sends the queued
            // output.
            if (events[i].events & EPOLLOUT)
                c->blocked = false;
        }
        // Each readable client gets one read per round, so a flooding client cannot starve the
        // others. The ones left readable keep the next wait at timeout 0.
        for (std::size_t i = 0; i < clients_.size(); ++i)
            if (clients_[i]->readable && !clients_[i]->dead)
                readOnce(*clients_[i]);
        // Output queued during the round, including everything acceptAll batched, is written here.
        // reap comes last, so no reference from this round outlives its object.
        flushAll();
        reap();
    }
    return 0;
}

void RelayServer::acceptAll()
{
    // A burst of joiners sends every earlier client one count line per joiner: those are
    // only queued here and leave with one write per client at the end of the round.
    batching_ = true;
    for (;;) {
        // Accepts until accept4 fails, so a burst of joiners is handled in one call.
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break; // EAGAIN, or out of descriptors: the rest wait in the backlog
        int one = 1;
        // TCP_NODELAY stops Nagle's algorithm from holding back short protocol lines.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto client = std::make_unique<RelayClient>(fd);
        epoll_event ev{};
        // The registration is edge-triggered, including EPOLLOUT, which clears blocked. EPOLLRDHUP
        // makes a peer's half-close show up as input.
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.ptr = client.get();
        if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) < 0)
            continue; // the client closes with its object
        // The reference is taken before the move. The object stays at the same address because
        // only the unique_ptr moves.
        RelayClient &newcomer = *client;
        clients_.push_back(std::move(client));
        // The newcomer is already in clients_, so it is counted and gets the count line too. The
        // line is also recorded in the ring before the replay is taken.
        broadcastCount();
        scratch_.clear();
        ring_.appendReplay(scratch_);
        // A queued send can already have dropped the newcomer for exceeding kMaxQueue.
        if (!scratch_.empty() && !newcomer.dead)
            sendTo(newcomer, scratch_.data(), scratch_.size());
    }
    batching_ = false;
}

void RelayServer::readOnce(RelayClient &c)
{
    // One read buffer for everybody: a client keeps only its unfinished line between reads.
    const std::size_t carried = c.partial.size();
    // The unfinished line from the last read is put in front, so a line split across reads is seen
    // whole.
    std::memcpy(readBuf_.data(), c.partial.data(), carried);
    ssize_t n = ::recv(c.fd(), readBuf_.data() + carried, RelayClient::kReadChunk, 0);
    if (n > 0) {
        // A short read drained the socket; new data raises a new edge.
        c.readable = static_cast<std::size_t>(n) == RelayClient::kReadChunk;
        handleInput(c, readBuf_.data(), carried + static_cast<std::size_t>(n));
    } else if (n == 0) {
        drop(c);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        c.readable = false;
    } else if (errno != EINTR) {
        drop(c);
    }
}

void RelayServer::handleInput(RelayClient &c, const char *data, std::size_t end)
{
    std::size_t lineStart = 0;
    // After an overlong line, input is discarded up to and including the next newline.
    if (c.skipping) {
        const void *lf = std::memchr(data, '\n', end);
        // With no newline anywhere, the whole chunk is discarded, including the carried part at
        // its start.
        if (!lf) {
            c.partial.clear();
            return;
        }
        lineStart = static_cast<std::size_t>(static_cast<const char *>(lf) - data) + 1;
        c.skipping = false;
    }
    // Consecutive relayed lines go out as one run: one append per other client.
    std::size_t runStart = lineStart;
    while (lineStart < end) {
        const void *lf = std::memchr(data + lineStart, '\n', end - lineStart);
        if (!lf)
            break;
        std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char *>(lf) - data) + 1;
        const char *line = data + lineStart;
        std::size_t len = lineEnd - lineStart;
        // Ping lines and overlong lines break the run. The run before them is relayed first to
        // keep the order, and neither line is relayed or recorded.
        if (startsWith(line, len, "600") || len > RelayClient::kMaxLine) {
            relay(c, data + runStart, lineStart - runStart);
            // Only pings are answered; an overlong line gets nothing.
            if (len <= RelayClient::kMaxLine)
                sendTo(c, "610 Pong\r\n", 10);
            runStart = lineEnd;
            // Sending the pong can drop this client.
            if (c.dead)
                return;
        } else {
            // A "100" line empties the ring first, so the ring then begins with that line.
            if (startsWith(line, len, "100"))
                ring_.clear();
            ring_.record(line, len);
            // The ring has already recorded the true line; only the relay is altered.
            if (fault_ != Fault::None)
                runStart = misrelay(c, data, runStart, lineStart, lineEnd);
        }
        lineStart = lineEnd;
    }
    // The remaining run goes out as one append per other client.
    relay(c, data + runStart, lineStart - runStart);
    std::size_t rest = end - lineStart;
    // A tail of kMaxLine or more can no longer become an acceptable line, so it is discarded and
    // input is skipped to the next newline.
    if (rest >= RelayClient::kMaxLine) {
        c.skipping = true;
        c.partial.clear();
        return;
    }
    // The shorter tail is kept for the next read. It is copied out of readBuf_ before the shared
    // buffer is reused.
    c.partial.assign(data + lineStart, rest);
}

std::size_t RelayServer::misrelay(const RelayClient &from, const char *data, std::size_t runStart,
                                  std::size_t lineStart, std::size_t lineEnd)
{
    ++relayedLines_;
    const bool first = relayedLines_ == faultAt_;
    const bool second = relayedLines_ == faultAt_ + 1 && fault_ == Fault::Swap;
    if (!first && !second)
        return runStart;
    // The run before the faulty line is relayed first, so earlier lines keep their order.
    relay(from, data + runStart, lineStart - runStart);
    const char *line = data + lineStart;
    const std::size_t len = lineEnd - lineStart;
    if (first && fault_ == Fault::Duplicate) {
        relay(from, line, len);
        relay(from, line, len);
    } else if (first && fault_ == Fault::Swap) {
        held_.assign(line, len); // goes out after the next line
    } else if (second) {
        relay(from, line, len);
        relay(from, held_.data(), held_.size());
    }
    // The returned run start excludes the handled line, so it is not relayed twice; for Drop it is
    // not relayed at all.
    return lineEnd; // a dropped line is simply not relayed
}

void RelayServer::relay(const RelayClient &from, const char *data, std::size_t len)
{
    // Empty runs, such as a run cut by two consecutive pings, send nothing. The sender never gets
    // its own lines back.
    if (len == 0)
        return;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        RelayClient &c = *clients_[i];
        if (&c != &from && !c.dead)
            sendTo(c, data, len);
    }
}

void RelayServer::broadcastCount()
{
    // Counts the live clients plus one: two live clients give "300 3\r\n".
    long count = 1;
    for (const auto &c : clients_)
        count += c->dead ? 0 : 1;
    std::string line = "300 " + std::to_string(count) + "\r\n";
    for (std::size_t i = 0; i < clients_.size(); ++i)
        if (!clients_[i]->dead)
            sendTo(*clients_[i], line.data(), line.size());
    ring_.record(line.data(), line.size());
}

void RelayServer::sendTo(RelayClient &c, const char *data, std::size_t len)
{
    // Straight to the socket while nothing waits before it; the rest waits for the
    // writable edge.
    if (!batching_ && c.out.empty() && !c.blocked) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
        ssize_t n = ::send(c.fd(), data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            drop(c);
            return;
        }
        // EAGAIN counts as 0 bytes sent, so the whole message is queued.
        const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        data += sent;
        len -= sent;
        if (len == 0)
            return;
        // The flag stays set until the next EPOLLOUT edge, so later sends queue behind this
        // remainder.
        c.blocked = true;
    }
    // Output is queued while batching, behind earlier output, or while blocked, so bytes keep
    // their order.
    c.out.append(data, len);
    // Past 8 MiB unsent, the client is ended.
    if (c.out.size() > kMaxQueue)
        drop(c); // it stopped reading
}

void RelayServer::drop(RelayClient &c)
{
    // A second drop of the same client does nothing. This stops the recursion through
    // broadcastCount and sendTo from ending a client twice.
    if (c.dead)
        return;
    // The client is removed from epoll before its descriptor is closed.
    epoll_ctl(epfd_, EPOLL_CTL_DEL, c.fd(), nullptr);
    c.closeSocket();
    c.dead = true;
    anyDead_ = true;
    // The dropped client is already dead, so the new count leaves it out. With nobody left, no
    // line is sent or recorded.
    bool anyLeft = std::any_of(clients_.begin(), clients_.end(),
                               [](const std::unique_ptr<RelayClient> &o) { return !o->dead; });
    if (anyLeft)
        broadcastCount();
}

void RelayServer::flushAll()
{
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        RelayClient &c = *clients_[i];
        if (c.dead || c.blocked || c.out.empty())
            continue;
        // A write error ends the client. A partial write leaves the rest queued and marks the
        // client blocked.
        if (c.out.writeTo(c.fd()) < 0)
            drop(c);
        else if (!c.out.empty())
            c.blocked = true; // the socket is full: wait for its writable edge
    }
}

void RelayServer::reap()
{
    if (!anyDead_)
        return;
    // Runs only when a drop happened this round, and deletes the dead objects.
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [](const std::unique_ptr<RelayClient> &c) { return c->dead; }),
                   clients_.end());
    anyDead_ = false;
}
