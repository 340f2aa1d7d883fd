#pragma once

#include "Peer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

// The sender (index 0) and the receivers (1..N) on one epoll set, plus an optional timer.
// connect() and settle() bring them to the point where every receiver has seen a fresh
// sync line: all count lines and replays of the joins lie behind it.
class PeerSet
{
public:
    static constexpr std::size_t kTimerIndex = static_cast<std::size_t>(-1);

    struct Event
    {
        std::size_t index; // 0 sender, 1..N receivers, kTimerIndex the timer
        std::uint32_t events;
    };

    PeerSet();
    ~PeerSet();
    PeerSet(const PeerSet &) = delete;
    PeerSet &operator=(const PeerSet &) = delete;

    // With `webPort` the receivers are browsers: WebSockets of the web port on that address.
    bool connect(const sockaddr_in &addr, int receivers, std::int64_t deadlineUs,
                 std::string &error, int webPort = 0);
    // Waits until every peer shows the same participant count (skipped with a warning when
    // the server sends none within 10 s), then sends a sync line and waits for it everywhere.
    bool settle(std::int64_t deadlineUs, std::string &error, std::string &warning);

    Peer &peer(std::size_t index) { return *peers_[index]; }
    Peer &sender() { return *peers_[0]; }
    std::size_t receiverCount() const { return peers_.size() - 1; }

    int wait(int timeoutMs, std::vector<Event> &out);
    void watchOutput(std::size_t index, bool on);
    bool addTimer(int fd);
    void removeTimer(int fd);
    // Handles an event of the sender: writes pending output, reads and drops its input.
    // False when the connection failed.
    bool serviceSender(std::uint32_t events);

private:
    bool syncAll(std::int64_t deadlineUs, std::string &error);

    int epfd_;
    std::vector<std::unique_ptr<Peer>> peers_;
    bool senderWatching_ = false;
};
