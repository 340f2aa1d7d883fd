/*
 * Keeps queued bytes in one vector with a write offset. append drops the written front once it
 * reaches half the buffer, and writeTo sends from that offset.
 */
#include "OutQueue.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

void OutQueue::append(const char *data, std::size_t len)
{
    // Drop the written front before growing, so the buffer does not creep upwards.
    if (head_ > 0 && head_ >= buf_.size() / 2) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(head_));
        head_ = 0;
    }
    buf_.insert(buf_.end(), data, data + len);
}

long OutQueue::writeTo(int fd)
{
    if (empty())
        return 0;
    ssize_t n = ::send(fd, buf_.data() + head_, size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    head_ += static_cast<std::size_t>(n);
    // A fully written buffer is reset, so the next append starts at offset 0.
    if (head_ == buf_.size()) {
        buf_.clear();
        head_ = 0;
    }
    return n;
}
