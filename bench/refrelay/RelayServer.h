#pragma once

#include "HistoryRing.h"
#include "RelayClient.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The least a server of the drawing protocol must do: accept, tell everybody the count,
// replay the ring to newcomers, cut lines, answer pings and relay every other line to all
// other clients, recording it in the ring. No drawing. One thread, epoll, edge-triggered.
class RelayServer
{
public:
    // Output queued for one client beyond which reading stops until every queue is below
    // kResumeQueue again; a client past kMaxQueue (it stopped reading) is dropped.
    static constexpr std::size_t kPauseQueue = 4 * 1024 * 1024;
    static constexpr std::size_t kResumeQueue = 1024 * 1024;
    static constexpr std::size_t kMaxQueue = 64 * 1024 * 1024;
    // A client that keeps the relay paused this long has stopped reading: it is dropped so
    // that the others go on.
    static constexpr long long kStallUs = 10'000'000;

    RelayServer();
    ~RelayServer();
    RelayServer(const RelayServer &) = delete;
    RelayServer &operator=(const RelayServer &) = delete;

    // Listens on host:port (IPv4 text form). Returns false with a reason in `error`.
    bool listenOn(const std::string &host, int port, std::string &error);
    int boundPort() const { return port_; }
    // Serves until `stop` becomes true (checked between rounds) or epoll fails.
    int run(const volatile bool &stop);

private:
    void acceptAll();
    void readOnce(RelayClient &c);
    void handleInput(RelayClient &c, const char *data, std::size_t len);
    void relay(const RelayClient &from, const char *data, std::size_t len);
    void broadcastCount();
    void queueTo(RelayClient &c, const char *data, std::size_t len);
    void drop(RelayClient &c);
    void flushAll();
    void reap();
    void updatePause();

    int epfd_ = -1;
    int listenFd_ = -1;
    int port_ = 0;
    std::vector<std::unique_ptr<RelayClient>> clients_;
    HistoryRing ring_;
    bool paused_ = false;
    bool anyDead_ = false;
    std::string scratch_;
};
