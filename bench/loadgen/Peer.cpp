/*
 * Wraps one nonblocking socket with a fixed-size input buffer and a growing output string.
 * readSome appends received bytes to in_, either directly or, after speakWebSocket, through
 * unframe, which checks the HTTP 101 reply and copies only frame payloads. consume drops bytes
 * from the front of the input. queue and setOutput fill out_, and flush writes from outPos_ until
 * the kernel would block.
 */
#include "Peer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

// Takes ownership of fd; the destructor closes it.
Peer::Peer(int fd, std::size_t bufSize) : fd_(fd), in_(bufSize) {}

Peer::~Peer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Peer::speakWebSocket(int port)
{
    web_ = true;
    // raw_ holds undecoded bytes and is as large as in_, so that each recv can be limited to the
    // space still free in in_.
    raw_.resize(in_.size());
    const std::string request =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Origin: http://127.0.0.1:" +
        std::to_string(port) + "\r\n\r\n";
    // The request is only queued; it goes out on a later flush.
    queue(request.data(), request.size());
}

bool Peer::unframe(const char *data, std::size_t n)
{
    std::size_t at = 0;
    if (!headDone_) {
        // Takes the response head one byte at a time up to the blank line, so bytes after it in
        // the same read go on to frame parsing.
        while (at < n && !headDone_) {
            head_ += data[at++];
            headDone_ = head_.size() >= 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0;
            // A head longer than 4096 bytes counts as a failure.
            if (head_.size() > 4096)
                return false;
        }
        // Only a "101" upgrade reply lets the stream continue.
        if (headDone_ && head_.compare(0, 12, "HTTP/1.1 101") != 0)
            return false;
    }
    while (at < n) {
        // Payload bytes go straight into in_, after any lines not yet consumed.
        if (payloadLeft_ > 0) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, n - at));
            std::memcpy(in_.data() + inLen_, data + at, take);
            inLen_ += take;
            at += take;
            payloadLeft_ -= take;
            continue;
        }
        // A frame header may be split across reads, so its bytes collect in frameHead_ from one
        // call to the next.
        frameHead_[frameHeadLen_++] = static_cast<unsigned char>(data[at++]);
        if (frameHeadLen_ < 2)
            continue;
        const unsigned char opcode = frameHead_[0] & 0x0f;
        const unsigned length7 = frameHead_[1] & 0x7f;
        // A length field of 126 means a 2-byte extended length and 127 an 8-byte one. Example:
        // bytes 0x81 0x7E 0x01 0x00 give a text frame of 256 bytes.
        const std::size_t need = length7 == 126 ? 4 : length7 == 127 ? 10 : 2;
        if (frameHeadLen_ < need)
            continue;
        std::uint64_t length = length7;
        if (need > 2) {
            length = 0;
            for (std::size_t i = 2; i < need; ++i)
                length = (length << 8) | frameHead_[i];
        }
        frameHeadLen_ = 0;
        // Fails on a frame with mask bit 0x80 set, and on any opcode other than text (1) or
        // continuation (0).
        if ((frameHead_[1] & 0x80) || (opcode != 0x1 && opcode != 0x0))
            return false; // a close (or anything but text) ends the run
        // A zero-length frame leaves payloadLeft_ at 0, so the next byte starts a new header.
        payloadLeft_ = length;
    }
    return true;
}

Peer::Read Peer::readSome()
{
    if (web_) {
        // Frames only shrink what they carry, so what fits raw fits taken apart.
        const ssize_t n = ::recv(fd_, raw_.data(), in_.size() - inLen_, 0);
        if (n > 0)
            return unframe(raw_.data(), static_cast<std::size_t>(n)) ? Read::Data : Read::Closed;
        // Would-block and interruption mean there is nothing more to read for now.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return Read::Drained;
        // recv returning 0 is an orderly close by the server; any other error is treated the same.
        return Read::Closed;
    }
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
    // Moves unconsumed bytes to the front of the buffer so the next recv can append after them.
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
    // Replaces all pending output, discarding anything not yet sent.
    out_ = std::move(bytes);
    outPos_ = 0;
}

bool Peer::flush()
{
    while (outPos_ < out_.size()) {
        ssize_t n =
            ::send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Would-block and interruption return true and keep the rest for the next flush; other
        // errors return false. MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        outPos_ += static_cast<std::size_t>(n);
    }
    return true;
}
