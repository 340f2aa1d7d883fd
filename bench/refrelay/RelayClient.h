#pragma once

#include "OutQueue.h"

#include <cstddef>
#include <string>

// One accepted connection: its socket, the received text not yet cut into lines and the
// bytes waiting to be written to it.
class RelayClient
{
public:
    // Longest line kept, LF included; the text of a longer one is dropped up to its LF.
    static constexpr std::size_t kMaxLine = 32766;
    static constexpr std::size_t kReadChunk = 64 * 1024;

    explicit RelayClient(int fd);
    ~RelayClient();
    RelayClient(const RelayClient &) = delete;
    RelayClient &operator=(const RelayClient &) = delete;

    int fd() const { return fd_; }
    // Closes the socket now; the object itself may live on until the round ends.
    void closeSocket();

    std::string partial;   // the received start of a line whose LF has not come yet
    bool skipping = false; // dropping the rest of an over-long line
    OutQueue out;
    bool readable = false; // epoll reported input not read yet (edge-triggered)
    bool blocked = false;  // last write was short: wait for the writable edge
    bool dead = false;     // closed; freed after the current round

private:
    int fd_;
};
