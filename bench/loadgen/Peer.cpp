#include "Peer.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

Peer::Peer(int fd, std::size_t bufSize) : fd_(fd), in_(bufSize) {}

Peer::~Peer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Peer::Read Peer::readSome()
{
    ssize_t n = ::recv(fd_, in_.data() + inLen_, in_.size() - inLen_, 0);
    if (n > 0) {
        inLen_ += static_cast<std::size_t>(n);
        return Read::Data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Read::Drained;
    return Read::Closed;
}

void Peer::consume(std::size_t n)
{
    if (n < inLen_)
        std::memmove(in_.data(), in_.data() + n, inLen_ - n);
    inLen_ -= n;
}

void Peer::queue(const char *data, std::size_t len)
{
    // Drop the written front first, so a sender that never quite drains does not grow.
    if (outPos_ == out_.size() || outPos_ >= 1024 * 1024) {
        out_.erase(0, outPos_);
        outPos_ = 0;
    }
    out_.append(data, len);
}

void Peer::setOutput(std::string &&bytes)
{
    out_ = std::move(bytes);
    outPos_ = 0;
}

bool Peer::flush()
{
    while (outPos_ < out_.size()) {
        ssize_t n =
            ::send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        outPos_ += static_cast<std::size_t>(n);
    }
    return true;
}
