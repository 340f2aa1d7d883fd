#include "SendQueue.h"

#include "StreamSocket.h"

#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace {

// A rest smaller than this is copied (joining the queue's last copy) rather than shared.
constexpr qsizetype ShareFrom = 4096;
// Most pieces of the queue handed to the system in one call.
constexpr int GatherMax = 1024; // IOV_MAX: a whole ring in one call

// Hands the pieces to the system in one call without waiting; the bytes it took, 0 when it
// took none, -1 when the connection failed.
ssize_t sendGathered(int descriptor, iovec *pieces, int count)
{
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = size_t(count);
    for (;;) {
        const ssize_t n = ::sendmsg(descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

} // namespace

SendQueue::SendQueue(StreamSocket &socket) : QObject(&socket), m_socket(socket)
{
    connect(&socket, &StreamSocket::writable, this, &SendQueue::pump);
}

void SendQueue::send(QByteArrayView data, bool now)
{
    const qsizetype sent = now && idle() ? sendNow(data.constData(), data.size()) : 0;
    if (sent == data.size())
        return;
    const qsizetype rest = data.size() - sent;
    if (!m_chunks.empty() && m_chunks.back().kind == Kind::Copy) {
        m_chunks.back().data.append(data.constData() + sent, rest);
        m_chunks.back().to += rest;
        m_queued += rest;
    } else {
        const QByteArray copy(data.constData() + sent, rest);
        append(copy, 0, rest, Kind::Copy);
    }
    if (now)
        pump();
}

void SendQueue::sendShared(const QByteArray &buffer, qsizetype from, qsizetype length, Kind kind,
                           bool now)
{
    // Bytes the buffer does not own (raw data) are never kept: they are copied. A small rest
    // sent now is copied too; one that waits for the next pump is shared until then, and
    // copied only if the system leaves some of it (copySmallShares()).
    if ((length < ShareFrom && kind != Kind::Replay && now) || buffer.capacity() == 0) {
        send(QByteArrayView(buffer.constData() + from, length), now);
        return;
    }
    const qsizetype sent = now && idle() ? sendNow(buffer.constData() + from, length) : 0;
    if (sent == length)
        return;
    append(buffer, from + sent, length - sent, kind);
    if (now)
        pump();
}

void SendQueue::sendParts(const QList<QByteArray> &parts, bool now)
{
    // Nothing queued ahead: the system takes what it can straight from the shared parts, so
    // a burst of newcomers does not hold a queue entry per line for each of them.
    qsizetype sent = 0;
    if (now && idle() && !parts.isEmpty()) {
        iovec pieces[GatherMax];
        int count = 0;
        for (const QByteArray &part : parts) {
            if (count == GatherMax)
                break;
            pieces[count].iov_base = const_cast<char *>(part.constData());
            pieces[count++].iov_len = size_t(part.size());
        }
        sent = std::max<qsizetype>(0, sendGathered(m_socket.descriptor(), pieces, count));
    }
    for (const QByteArray &part : parts) {
        const qsizetype skip = std::min(sent, part.size());
        sent -= skip;
        if (skip == part.size())
            continue;
        if (part.capacity() == 0)
            append(QByteArray(part.constData() + skip, part.size() - skip), 0, part.size() - skip,
                   Kind::Replay);
        else
            append(part, skip, part.size() - skip, Kind::Replay);
    }
    if (now)
        pump();
}

void SendQueue::setStallLimit(int ms)
{
    m_stallMs = ms;
}

void SendQueue::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_stallTimer)
        checkStall();
}

void SendQueue::checkStall()
{
    stopStallCheck();
    if (m_chunks.empty() || m_closing)
        return;
    const qint64 quiet = m_lastTaken.elapsed();
    if (quiet < m_stallMs) {
        m_stallTimer = startTimer(int(m_stallMs - quiet));
        return;
    }
    emit stalled();
}

void SendQueue::watchStall()
{
    m_lastTaken.start();
    m_stallTimer = startTimer(m_stallMs);
}

void SendQueue::stopStallCheck()
{
    if (m_stallTimer)
        killTimer(m_stallTimer);
    m_stallTimer = 0;
}

void SendQueue::clear()
{
    stopStallCheck();
    m_chunks.clear();
    m_appended = 0;
    m_queued = m_replay = 0;
}

void SendQueue::pump()
{
    if (m_socket.descriptor() < 0)
        return;
    const bool had = !m_chunks.empty();
    while (!m_chunks.empty()) {
        iovec pieces[GatherMax];
        int count = 0;
        qsizetype offered = 0;
        for (auto it = m_chunks.begin(); it != m_chunks.end() && count < GatherMax; ++it) {
            pieces[count].iov_base = const_cast<char *>(it->data.constData() + it->from);
            pieces[count].iov_len = size_t(it->to - it->from);
            offered += it->to - it->from;
            ++count;
        }
        const ssize_t n = sendGathered(m_socket.descriptor(), pieces, count);
        if (n < 0) {
            // Failed: its reading side reports it; a failed socket would be writable forever.
            m_socket.watchWritable(false);
            return;
        }
        if (n == 0)
            break; // full
        consume(n);
        if (n < offered)
            break;
    }
    m_socket.watchWritable(!m_chunks.empty()); // brings us back once the system takes more
    // Bytes the system has not taken are watched from now on; a queue that drains at once (a
    // relay's batch, every line) never touches a timer, and an idle connection holds none.
    if (m_chunks.empty())
        stopStallCheck();
    else if (m_stallMs > 0 && !m_stallTimer)
        watchStall();
    if (m_chunks.empty() && m_closing)
        finishClose();
    copySmallShares();
    if (had && m_chunks.empty())
        emit drained();
}

void SendQueue::copySmallShares()
{
    // Only chunks appended since the last look can be small shares.
    const size_t fresh = std::min(m_appended, m_chunks.size());
    m_appended = 0;
    for (auto it = m_chunks.end() - qsizetype(fresh); it != m_chunks.end(); ++it) {
        const qsizetype length = it->to - it->from;
        if (it->kind != Kind::Shared || length >= ShareFrom)
            continue;
        // A few bytes must not hold a whole received delivery in memory.
        it->data = QByteArray(it->data.constData() + it->from, length);
        it->from = 0;
        it->to = length;
        it->kind = Kind::Copy;
    }
}

void SendQueue::closeWhenSent(int graceMs)
{
    m_closing = true;
    StreamSocket *socket = &m_socket;
    const auto letGo = [socket] {
        socket->close();
        socket->deleteLater();
    };
    // Never wait for a peer that does not read, or does not close its side; a peer that has
    // ended the connection takes nothing more.
    QTimer::singleShot(graceMs, socket, letGo);
    connect(socket, &StreamSocket::ended, socket, letGo);
    if (!socket->isOpen()) {
        letGo();
        return;
    }
    if (m_chunks.empty())
        finishClose();
    else
        pump();
}

bool SendQueue::idle() const
{
    return m_chunks.empty() && m_socket.isOpen();
}

qsizetype SendQueue::sendNow(const char *data, qsizetype size)
{
    // Nothing is queued ahead: the system takes the bytes at once, without a copy. What it
    // does not take (a full send buffer, or an error the socket then reports) is queued.
    const ssize_t n =
        ::send(m_socket.descriptor(), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? qsizetype(n) : 0;
}

void SendQueue::append(const QByteArray &buffer, qsizetype from, qsizetype length, Kind kind)
{
    m_chunks.push_back({buffer, from, from + length, kind});
    ++m_appended;
    m_queued += length;
    if (kind == Kind::Replay)
        m_replay += length;
}

void SendQueue::consume(qsizetype bytes)
{
    const bool took = bytes > 0;
    while (bytes > 0 && !m_chunks.empty()) {
        Chunk &front = m_chunks.front();
        const qsizetype take = std::min(bytes, front.to - front.from);
        front.from += take;
        bytes -= take;
        m_queued -= take;
        if (front.kind == Kind::Replay)
            m_replay -= take;
        if (front.from == front.to)
            m_chunks.pop_front();
    }
    // Only a wait that goes on needs the time (the stall check's).
    if (took && m_stallTimer && !m_chunks.empty())
        m_lastTaken.start();
}

void SendQueue::finishClose()
{
    m_closing = false;
    m_socket.closeOrderly(); // the system sends what it holds, then the end
}
