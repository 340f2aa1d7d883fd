#include "StreamSocket.h"

#include "PeerAddress.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Most bytes taken in per receive. A bounded delivery means a bounded burst of relayed
// output, so the sockets get their turn to flush between deliveries.
constexpr size_t ReadChunk = 64 * 1024;

// One scratch buffer for every socket: all run on one thread, and a receive is copied out
// of it at its own size at once.
char *scratch()
{
    static char buffer[ReadChunk];
    return buffer;
}

} // namespace

StreamSocket::StreamSocket(int descriptor, QObject *parent) : QObject(parent), m_fd(descriptor)
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    m_reader = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_reader, &QSocketNotifier::activated, this, &StreamSocket::onReadable);
    m_writer = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writer->setEnabled(false);
    connect(m_writer, &QSocketNotifier::activated, this, &StreamSocket::writable);
}

StreamSocket::~StreamSocket()
{
    closeDescriptor();
}

QByteArray StreamSocket::takeReceived()
{
    if (m_reader && m_fd >= 0 && !m_ended && !m_paused)
        m_reader->setEnabled(true);
    return std::exchange(m_received, QByteArray());
}

void StreamSocket::pauseReading()
{
    m_paused = true;
    if (m_reader && !m_closing)
        m_reader->setEnabled(false);
}

void StreamSocket::resumeReading()
{
    m_paused = false;
    // Bytes still waiting to be taken keep it paused, as after any delivery.
    if (m_reader && m_fd >= 0 && !m_ended && m_received.isEmpty())
        m_reader->setEnabled(true);
}

void StreamSocket::watchWritable(bool on)
{
    if (m_writer && m_fd >= 0 && !m_ended)
        m_writer->setEnabled(on);
}

QString StreamSocket::peerName() const
{
    if (!m_peerName.isEmpty() || m_fd < 0)
        return m_peerName;
    QHostAddress host;
    quint16 port = 0;
    return peerAddress(&host, &port) ? PeerAddress::text(host, port) : QString();
}

bool StreamSocket::peerAddress(QHostAddress *host, quint16 *port) const
{
    return PeerAddress::ofDescriptor(m_fd, host, port);
}

bool StreamSocket::lowDelay() const
{
    int on = 0;
    socklen_t length = sizeof on;
    return m_fd >= 0 && ::getsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

void StreamSocket::setLowDelay()
{
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // not TCP: nothing to do
}

void StreamSocket::closeOrderly()
{
    if (m_fd < 0)
        return;
    if (m_ended) {
        closeDescriptor();
        deleteLater();
        return;
    }
    m_closing = true;
    m_paused = false; // what still comes is only dropped
    m_received.clear();
    m_writer->setEnabled(false);
    m_reader->setEnabled(true);
    ::shutdown(m_fd, SHUT_WR);
}

void StreamSocket::close()
{
    closeDescriptor();
}

void StreamSocket::reset()
{
    if (m_fd >= 0 && !m_ended) {
        const linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    closeDescriptor();
}

void StreamSocket::onReadable()
{
    if (m_paused) { // an activation that was already on its way
        m_reader->setEnabled(false);
        return;
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, scratch(), ReadChunk, 0);
        if (n > 0) {
            if (m_closing)
                return; // dropped; one receive per readiness, however much the peer sends
            // Exactly its size; none are left from before, as reading waits while any are.
            m_received = QByteArray(scratch(), n);
            const QPointer<StreamSocket> alive(this); // a handler may delete its connection
            emit readyRead();
            if (!alive)
                return;
            // Bytes left waiting pause reading until they are taken. (Taken at once, as the
            // relay does, the notifier is never touched: each change costs the event loop a
            // wake-up.)
            if ((!m_received.isEmpty() || m_paused) && m_reader)
                m_reader->setEnabled(false);
            return;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n == 0 || errno == ECONNRESET || errno == EPIPE)
            end(true, QStringLiteral("The remote host closed the connection"));
        else
            end(false, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
}

void StreamSocket::end(bool orderly, const QString &description)
{
    m_ended = true;
    m_reader->setEnabled(false);
    m_writer->setEnabled(false);
    if (m_closing) {
        closeDescriptor();
        deleteLater();
        return;
    }
    emit ended(orderly, description);
}

void StreamSocket::closeDescriptor()
{
    if (m_fd < 0)
        return;
    // Notifiers go before their descriptor does.
    delete m_reader;
    delete m_writer;
    m_reader = m_writer = nullptr;
    ::close(m_fd);
    m_fd = -1;
}
