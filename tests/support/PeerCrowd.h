#pragma once

// Many loopback clients connected at once without waiting for each other: non-blocking
// connects, then everything they receive gathered with one poll over all of them.
#include <QByteArray>
#include <QElapsedTimer>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class PeerCrowd
{
public:
    struct Peer
    {
        int fd = -1;
        QByteArray received;
        bool ended = false; // the server closed or reset it
    };

    // Starts `count` connects at once; a small receive buffer keeps peers that never read
    // cheap for the system.
    PeerCrowd(quint16 port, int count, int receiveBuffer = 0)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peers.resize(size_t(count));
        for (Peer &peer : peers) {
            peer.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (receiveBuffer > 0)
                ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            const int done =
                ::connect(peer.fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            if (done != 0 && errno != EINPROGRESS)
                peer.ended = true;
        }
    }
    ~PeerCrowd() { closeAll(); }
    PeerCrowd(const PeerCrowd &) = delete;
    PeerCrowd &operator=(const PeerCrowd &) = delete;

    // Reads what has come until `done(peer)` holds for every peer or `ms` have passed.
    template <class Done> bool readUntil(Done done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<pollfd> waiting;
        for (;;) {
            waiting.clear();
            for (Peer &peer : peers) {
                if (!done(peer) && !peer.ended && peer.fd >= 0)
                    waiting.push_back({peer.fd, POLLIN, 0});
            }
            bool all = true;
            for (const Peer &peer : peers)
                all = all && done(peer);
            if (all)
                return true;
            if (waiting.empty() || clock.elapsed() > ms)
                return false;
            ::poll(waiting.data(), waiting.size(), 20);
            for (Peer &peer : peers)
                readSome(peer);
        }
    }

    // Reads what has come, without waiting; whether `done(peer)` holds for every peer. For a
    // server in this process, between turns of its event loop.
    template <class Done> bool readNow(Done done)
    {
        bool all = true;
        for (Peer &peer : peers) {
            readSome(peer);
            all = all && done(peer);
        }
        return all;
    }

    void closeAll()
    {
        for (Peer &peer : peers) {
            if (peer.fd >= 0)
                ::close(peer.fd);
            peer.fd = -1;
        }
    }

    std::vector<Peer> peers;

private:
    static void readSome(Peer &peer)
    {
        if (peer.fd < 0 || peer.ended)
            return;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(peer.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                peer.received.append(chunk, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                peer.ended = true;
            return;
        }
    }
};
