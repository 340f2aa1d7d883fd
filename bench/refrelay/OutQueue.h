#pragma once

#include <cstddef>
#include <vector>

// Bytes waiting to be written to one socket. The owner bounds its size; the queue only
// keeps the bytes contiguous so that one write() call can take all of them.
class OutQueue
{
public:
    void append(const char *data, std::size_t len);
    std::size_t size() const { return buf_.size() - head_; }
    bool empty() const { return size() == 0; }
    // One write() of everything queued. Returns the bytes written, 0 when the socket would
    // block, or -1 on a socket error.
    long writeTo(int fd);

private:
    std::vector<char> buf_;
    std::size_t head_ = 0;
};
