#pragma once

#include "Waits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <functional>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback client on a raw non-blocking socket, so an attack can do what Qt would not:
// never read, shrink its window, reset mid-line, come from another address of this machine
// (`from`, an IPv4 address such as 127.0.0.2, bound before the connect).
class RawPeer
{
public:
    explicit RawPeer(quint16 port, int receiveBuffer = 0, const char *from = nullptr)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                ::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
                ::close(fd);
                fd = -1;
                return;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawPeer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool ok() const { return fd >= 0; }

    // Reads what is there; false once the server has ended the connection.
    bool drain()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                received.append(chunk, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    // Sends everything unless the connection breaks or the server stops taking bytes (none
    // taken for WaitMs, or ProgressCapMs in all); `between` runs whenever the server is not
    // taking bytes (to let readers read meanwhile).
    bool send(const QByteArray &data, const std::function<void()> &between = {})
    {
        QElapsedTimer clock, stalled;
        clock.start();
        stalled.start();
        qsizetype done = 0;
        while (done < data.size() && stalled.elapsed() < WaitMs &&
               clock.elapsed() < ProgressCapMs) {
            const ssize_t n =
                ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
                stalled.restart();
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 5);
                if (between)
                    between();
            } else {
                return false;
            }
        }
        return done == data.size();
    }

    // Waits until `text` has been received as a whole line of its own; `quietMs` is how long
    // nothing may arrive meanwhile.
    bool waitForLine(const QByteArray &text, int quietMs = WaitMs)
    {
        return waitUntil(
            [&] { return received.startsWith(text) || received.contains("\n" + text); }, quietMs);
    }

    // As waitForLine, but gives up at once when the server ends the connection first (a peer
    // turned away).
    bool waitForLineOrEnd(const QByteArray &text)
    {
        const auto arrived = [&] {
            return received.startsWith(text) || received.contains("\n" + text);
        };
        bool ended = false;
        waitUntil([&] { return arrived() || (ended = !drain()); });
        return arrived();
    }

    // Waits (reading meanwhile) until `done` holds; false when it does not within the wait.
    bool waitFor(const std::function<bool()> &done) { return waitUntil(done); }

    // Waits until the server has ended the connection.
    bool waitForEnd()
    {
        bool ended = false;
        waitUntil([&] { return ended = !drain(); });
        return ended;
    }

    // Closes with a reset instead of an orderly close.
    void reset()
    {
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        fd = -1;
    }

    int fd = -1;
    QByteArray received;

private:
    // Reads until `done` holds. A server that keeps sending is at work, however slowly a
    // loaded machine lets it: the wait ends when nothing has arrived for `quietMs`, or after
    // ProgressCapMs in all.
    bool waitUntil(const std::function<bool()> &done, int quietMs = WaitMs)
    {
        QElapsedTimer clock, stalled;
        clock.start();
        stalled.start();
        while (stalled.elapsed() < quietMs && clock.elapsed() < ProgressCapMs) {
            const qsizetype before = received.size();
            drain();
            if (done())
                return true;
            if (received.size() > before)
                stalled.restart();
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        drain();
        return done();
    }
};
