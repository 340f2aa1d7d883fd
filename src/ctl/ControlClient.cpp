/*
 * Sends one request over a Unix stream socket and collects everything the server writes back until
 * it closes its side. The socket is non-blocking throughout, and every wait goes through await
 * against one clock started before the socket is made, so connecting, sending and receiving share
 * a single time limit. Any failure returns an Answer whose received stays false and whose why
 * holds one line. The descriptor is closed by a scope guard on every return.
 */
#include "ControlClient.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ControlClient {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Waits until the descriptor is ready for `events` or the time is up; false when it is up.
bool await(int fd, short events, const QElapsedTimer &clock, int timeoutMs)
{
    for (;;) {
        // left is what remains of the whole budget: with a 10000 ms limit and 9400 ms already
        // spent, poll waits at most 600 ms.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, int(left));
        if (ready > 0)
            return true;
        // A signal that interrupts poll only loops to recompute the time left; any other poll
        // error counts as not ready, the same as the time running out.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

Answer ask(const QString &path, const QByteArray &request, int timeoutMs)
{
    Answer answer;
    const auto fail = [&](const QString &why) {
        answer.why = why;
        return answer;
    };
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // sun_path must keep a terminating zero, so a path as long as sun_path itself is refused; the
    // zeroed address supplies that last byte.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return fail(QStringLiteral("no server at %1 (a socket's path has 1 to %2 bytes)")
                        .arg(path)
                        .arg(sizeof address.sun_path - 1));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));

    QElapsedTimer clock;
    clock.start();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(systemError(errno));
    struct Closer
    {
        int fd;
        // Runs on every return from here on, so a failed connect, send or recv never leaves the
        // descriptor open.
        ~Closer() { ::close(fd); }
    } closer{fd};

    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        if (error != EAGAIN && error != EINPROGRESS)
            return fail(QStringLiteral("no server at %1 (%2)").arg(path, systemError(error)));
        // A full backlog: wait for room.
        int pending = 0;
        socklen_t length = sizeof pending;
        // Writability alone does not mean the connection was made; SO_ERROR holds the outcome and
        // is zero only on success.
        if (!await(fd, POLLOUT, clock, timeoutMs) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0)
            return fail(QStringLiteral("the server at %1 does not answer").arg(path));
    }

    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t n =
            ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!await(fd, POLLOUT, clock, timeoutMs))
                return fail(QStringLiteral("the server at %1 does not answer").arg(path));
        } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            break; // it answered (turned this connection away) before the request was in
        } else {
            return fail(QStringLiteral("the server at %1 ended the connection (%2)")
                            .arg(path, systemError(errno)));
        }
    }

    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            // Checked before appending, so reply never grows past MaxReply: with MaxReply minus
            // 100 bytes held, a further 65536-byte read fails.
            if (answer.reply.size() + n > MaxReply)
                return fail(QStringLiteral("the reply is longer than %1 bytes").arg(MaxReply));
            answer.reply.append(chunk, qsizetype(n));
        } else if (n == 0) {
            // Zero from recv is the server closing its side, which is what marks the end of the
            // reply.
            break;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!await(fd, POLLIN, clock, timeoutMs))
                return fail(QStringLiteral("the server at %1 did not answer within %2 s")
                                .arg(path)
                                .arg(timeoutMs / 1000));
        } else if (errno == ECONNRESET && !answer.reply.isEmpty()) {
            break; // what came before the reset is read; the decoder tells if it is whole
        } else if (errno == ECONNRESET) {
            return fail(QStringLiteral("the server at %1 ended the connection without an answer")
                            .arg(path));
        } else {
            return fail(QStringLiteral("the server at %1 ended the connection (%2)")
                            .arg(path, systemError(errno)));
        }
    }
    // This means only that the connection ended without error; whether the bytes make a whole
    // reply is left to the caller.
    answer.received = true;
    return answer;
}

} // namespace ControlClient
