#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One client connection of the load generator: a non-blocking socket, the received text
// not yet cut into lines (bounded) and the bytes still to be written. The public fields
// are the per-phase bookkeeping that the phases reset and fill.
class Peer
{
public:
    static constexpr std::size_t kBufSize = 256 * 1024;

    explicit Peer(int fd, std::size_t bufSize = kBufSize);
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    int fd() const { return fd_; }

    enum class Read
    {
        Data,
        Drained,
        Closed
    };
    // One recv() into the buffer.
    Read readSome();
    // From now on the connection is a browser's: the upgrade request is queued (flush() sends
    // it), the answer's head is skipped and the server's text frames are taken apart, so the
    // buffer holds the lines they carry as a TCP peer's would.
    void speakWebSocket(int port);
    bool webSocket() const { return web_; }

    // Calls onLine(ptr, len) for every complete line (LF included) and keeps the rest.
    template <typename F> void takeLines(F &&onLine)
    {
        char *buf = in_.data();
        std::size_t start = 0;
        while (start < inLen_) {
            const void *lf = std::memchr(buf + start, '\n', inLen_ - start);
            if (!lf)
                break;
            std::size_t end = static_cast<std::size_t>(static_cast<const char *>(lf) - buf) + 1;
            onLine(buf + start, end - start);
            start = end;
        }
        std::size_t rest = inLen_ - start;
        if (rest == in_.size()) {
            rest = 0; // a line longer than the buffer: nothing this program sends
            ++overlongLines;
        }
        if (start > 0 && rest > 0)
            std::memmove(buf, buf + start, rest);
        inLen_ = rest;
    }

    // The received bytes not taken yet, and taking the first `n` of them.
    const char *input() const { return in_.data(); }
    std::size_t inputSize() const { return inLen_; }
    bool inputFull() const { return inLen_ == in_.size(); }
    void consume(std::size_t n);

    void queue(const char *data, std::size_t len);
    void setOutput(std::string &&bytes);
    std::size_t outputLeft() const { return out_.size() - outPos_; }
    // Writes until everything is out or the socket is full; false on a socket error.
    bool flush();

    long lastCount = -1;
    bool synced = false;
    std::uint64_t lines = 0;
    std::uint64_t checked = 0; // bytes of the expected stream received and found equal
    std::uint64_t overlongLines = 0;
    std::int64_t doneUs = 0;

private:
    // Takes the frames out of `n` received bytes at `data` into the buffer; false when the
    // server closed the WebSocket or sent what it never sends.
    bool unframe(const char *data, std::size_t n);

    bool web_ = false;
    bool headDone_ = false;
    std::string head_;             // the upgrade answer's head, until its empty line
    unsigned char frameHead_[10];  // the header of the frame being read
    std::size_t frameHeadLen_ = 0; // bytes of it so far
    std::uint64_t payloadLeft_ = 0;
    std::vector<char> raw_; // one receive, before its frames are taken apart
    int fd_;
    std::vector<char> in_;
    std::size_t inLen_ = 0;
    std::string out_;
    std::size_t outPos_ = 0;
};
