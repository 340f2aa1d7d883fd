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
// Output is written at once and queued only when the socket is full; reading never stops
// for a slow client, which is ended instead once it owes too much, as Quibbo's server does.
class RelayServer
{
public:
    // A client with more unsent bytes than this has stopped reading: it is ended.
    static constexpr std::size_t kMaxQueue = 8 * 1024 * 1024;

    // A deliberate relay fault for checking the load generator's checks: the line relayed
    // `at`-th is dropped, sent twice, or swapped with the line after it.
    enum class Fault
    {
        None,
        Drop,
        Duplicate,
        Swap
    };

    RelayServer();
    ~RelayServer();
    RelayServer(const RelayServer &) = delete;
    RelayServer &operator=(const RelayServer &) = delete;

    // Listens on host:port (IPv4 text form). Returns false with a reason in `error`.
    bool listenOn(const std::string &host, int port, std::string &error);
    int boundPort() const { return port_; }
    void setFault(Fault fault, unsigned long at)
    {
        fault_ = fault;
        faultAt_ = at;
    }
    // Serves until `stop` becomes true (checked between rounds) or epoll fails.
    int run(const volatile bool &stop);

private:
    void acceptAll();
    void readOnce(RelayClient &c);
    void handleInput(RelayClient &c, const char *data, std::size_t len);
    void relay(const RelayClient &from, const char *data, std::size_t len);
    std::size_t misrelay(const RelayClient &from, const char *data, std::size_t runStart,
                         std::size_t lineStart, std::size_t lineEnd);
    void broadcastCount();
    void sendTo(RelayClient &c, const char *data, std::size_t len);
    void drop(RelayClient &c);
    void flushAll();
    void reap();

    int epfd_ = -1;
    int listenFd_ = -1;
    int port_ = 0;
    std::vector<std::unique_ptr<RelayClient>> clients_;
    HistoryRing ring_;
    bool anyDead_ = false;
    bool batching_ = false; // queue only; flushAll() writes at the end of the round
    std::string scratch_;
    std::vector<char> readBuf_;
    Fault fault_ = Fault::None;
    unsigned long faultAt_ = 0;
    unsigned long relayedLines_ = 0;
    std::string held_;
};
