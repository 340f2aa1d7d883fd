#include "SocketElement.h"

#include "Listener.h"
#include "SendQueue.h"
#include "StreamSocket.h"
#include "WebSocketFrame.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <limits>
#include <unistd.h>
#include <utility>

namespace {

// How long a closed connection may still deliver what was queued before it is reset.
constexpr int CloseGraceMs = 3000;
// Unsent bytes of a WebSocket connection past which its pings are left unread: a peer that
// pings without reading the pongs has its frames wait, and so holds a bounded amount.
constexpr qint64 PongRoom = 64 * 1024;

// A connection no slot takes is told why (a WebSocket's close frame), then closed in order:
// it lives on by itself for the grace time at most.
void farewell(StreamSocket *socket, const QByteArray &refusal)
{
    socket->setParent(QCoreApplication::instance());
    auto *queue = new SendQueue(*socket);
    queue->send(refusal);
    queue->closeWhenSent(CloseGraceMs);
}

qint32 nextRequestId()
{
    static qint32 last = 0;
    last = last == std::numeric_limits<qint32>::max() ? 1 : last + 1;
    return last;
}

} // namespace

SocketElement::SocketElement(QObject *parent) : QObject(parent) {}

SocketElement::~SocketElement() = default; // sockets and server are children

bool SocketElement::Listen(QString *reason)
{
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = QStringLiteral("cannot listen on port %1: %2").arg(LocalPort).arg(why);
        return false;
    };
    if (m_state != SocketState::Closed)
        return fail(QStringLiteral("socket is not closed"));
    if (LocalPort < 0 || LocalPort > 65535)
        return fail(QStringLiteral("port out of range"));

    auto *listener = new Listener(this);
    QString why;
    if (!listener->listen(LocalAddress, quint16(LocalPort), &why)) {
        delete listener;
        return fail(why);
    }
    // Accept failures (out of descriptors, a peer that gave up) are passing: the listener
    // turns away what it cannot take and goes on, so they never end this element.
    m_listener = listener;
    connect(listener, &Listener::ready, this, &SocketElement::onNewConnection);
    connect(listener, &Listener::turnedAway, this, &SocketElement::turnedAway);
    setState(SocketState::Listening);
    return true;
}

quint16 SocketElement::ListeningPort() const
{
    return m_listener ? m_listener->port() : 0;
}

void SocketElement::Connect()
{
    if (m_state != SocketState::Closed)
        release(true);
    // Qt finds the host and connects; the connection, once made, is read and written as
    // every other one.
    m_connector = new QTcpSocket(this);
    connect(m_connector, &QTcpSocket::connected, this, &SocketElement::onConnectorConnected);
    connect(m_connector, &QTcpSocket::errorOccurred, this, &SocketElement::onConnectorError);
    setState(SocketState::Connecting);
    const bool inCall = std::exchange(m_inCall, true);
    if (RemotePort < 1 || RemotePort > 65535) {
        setState(SocketState::Failed);
        const QString description = QStringLiteral("invalid port %1").arg(RemotePort);
        raise(SocketState::Failed, [this, description] { emit error(description); });
    } else {
        // A lookup or a loopback connect may finish inside connectToHost; the caller still
        // sees the outcome only as a later event.
        m_connector->connectToHost(RemoteHost, quint16(RemotePort));
    }
    m_inCall = inCall;
}

bool SocketElement::Accept(SocketElement &listener, qint32 requestId)
{
    const auto link = listener.m_pendingLinks.constFind(requestId);
    const bool webSocket = link != listener.m_pendingLinks.constEnd();
    const QByteArray received = webSocket ? link->received : QByteArray();
    StreamSocket *socket = listener.takePending(requestId);
    if (!socket)
        return false;
    listener.m_pendingLinks.remove(requestId);
    if (m_state != SocketState::Closed)
        release(true);
    attach(socket);
    if (webSocket) {
        m_webSocket = true;
        m_decoder = std::make_unique<WebSocketDecoder>(m_lineLimit);
        m_undecoded = received;
        m_queue->setStallLimit(WebSocketStallMs);
        connect(m_queue, &SendQueue::drained, this, &SocketElement::onDrained,
                Qt::QueuedConnection);
        // A peer that takes nothing for so long cannot be told goodbye: it is reset.
        connect(m_queue, &SendQueue::stalled, this, [this] {
            if (m_state == SocketState::Connected)
                emit webSocketFault(WebSocketDecoder::Fault::None);
        });
    }
    setState(SocketState::Connected);
    socket->setLowDelay();
    if (socket->bytesAvailable() > 0 || !m_undecoded.isEmpty()) {
        // Bytes that came before the takeover are reported like any later ones.
        const quint32 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation != m_generation || !m_socket)
                    return;
                const qint64 waiting = m_socket->bytesAvailable() + m_undecoded.size();
                if (waiting > 0)
                    emit dataArrival(waiting);
            },
            Qt::QueuedConnection);
    }
    return true;
}

void SocketElement::SetLineLimit(qsizetype limit)
{
    m_lineLimit = limit;
    if (m_decoder)
        m_decoder->setLineLimit(limit);
}

bool SocketElement::SendData(QByteArrayView data, bool now)
{
    if (!m_socket || m_state != SocketState::Connected || m_closeQueued)
        return false;
    m_queue->send(data, now);
    return true;
}

bool SocketElement::SendShared(const QByteArray &buffer, qsizetype from, qsizetype length, bool now)
{
    if (!m_socket || m_state != SocketState::Connected || m_closeQueued)
        return false;
    m_queue->sendShared(buffer, from, length, SendQueue::Kind::Shared, now);
    return true;
}

bool SocketElement::SendReplay(const QList<QByteArray> &parts, bool now)
{
    if (!m_socket || m_state != SocketState::Connected || m_closeQueued)
        return false;
    m_queue->sendParts(parts, now);
    return true;
}

void SocketElement::Flush()
{
    if (!m_socket || m_state != SocketState::Connected)
        return;
    m_queue->pump();
}

QByteArray SocketElement::GetData()
{
    if (!m_socket)
        return QByteArray();
    QByteArray received = m_socket->takeReceived();
    if (!m_webSocket)
        return received;
    QByteArray lines = std::exchange(m_ready, QByteArray());
    lines += decode(std::move(received));
    return lines;
}

QByteArray SocketElement::decode(QByteArray received)
{
    if (!m_decoder || m_closeQueued)
        return QByteArray();
    if (!m_undecoded.isEmpty())
        received.prepend(std::exchange(m_undecoded, QByteArray()));
    QByteArray lines;
    QList<QByteArray> pings;
    m_decoder->feed(received, lines, pings, m_queue->unsent() > PongRoom ? 0 : 1 << 30);
    for (const QByteArray &ping : std::as_const(pings))
        m_queue->send(WebSocketFrame::pong(ping));
    if (m_decoder->ended()) {
        const WebSocketDecoder::Fault fault = m_decoder->fault();
        endWebSocket(m_decoder->closeCode(), fault != WebSocketDecoder::Fault::None, fault);
    } else if (m_decoder->waiting()) {
        m_socket->pauseReading(); // until its pongs have gone (onDrained)
    }
    return lines;
}

void SocketElement::endWebSocket(quint16 code, bool fault, WebSocketDecoder::Fault why)
{
    // What it sent before the close or the fault is still delivered; nothing after it is read,
    // and nothing is sent after the close frame.
    m_queue->send(WebSocketFrame::close(code));
    m_closeQueued = true;
    m_socket->pauseReading();
    const quint32 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, fault, why] {
            if (generation != m_generation || m_state != SocketState::Connected)
                return;
            if (fault) {
                emit webSocketFault(why);
                return;
            }
            setState(SocketState::Closing);
            emit closed();
        },
        Qt::QueuedConnection);
}

void SocketElement::onDrained()
{
    if (!m_webSocket || !m_socket || m_state != SocketState::Connected || m_closeQueued ||
        !m_decoder->waiting())
        return;
    m_ready += decode(QByteArray());
    if (!m_decoder->waiting() && !m_closeQueued && !m_heldByCaller)
        m_socket->resumeReading();
    if (!m_ready.isEmpty())
        emit dataArrival(m_ready.size());
}

void SocketElement::PauseReading()
{
    m_heldByCaller = true;
    if (m_socket && m_state == SocketState::Connected)
        m_socket->pauseReading();
}

void SocketElement::ResumeReading()
{
    m_heldByCaller = false;
    if (m_socket && !m_closeQueued && !(m_decoder && m_decoder->waiting()))
        m_socket->resumeReading();
}

bool SocketElement::ReadingPaused() const
{
    return m_socket && m_state == SocketState::Connected && m_socket->readingPaused();
}

qint64 SocketElement::BytesToWrite() const
{
    return m_queue ? m_queue->unsent() : 0;
}

qint64 SocketElement::Backlog() const
{
    return m_queue ? m_queue->unsent() - m_queue->replayUnsent() : 0;
}

void SocketElement::Close()
{
    release(false);
}

void SocketElement::Abort()
{
    release(true);
}

QString SocketElement::RemoteHostIP() const
{
    return m_socket ? m_socket->peerName() : QString();
}

QString SocketElement::RequestHostIP(qint32 requestId) const
{
    const StreamSocket *socket = m_pending.value(requestId);
    return socket ? socket->peerName() : QString();
}

bool SocketElement::RequestAddress(qint32 requestId, QHostAddress *host, quint16 *port) const
{
    const StreamSocket *socket = m_pending.value(requestId);
    return socket && socket->peerAddress(host, port);
}

bool SocketElement::LowDelay() const
{
    return m_socket && m_state == SocketState::Connected && m_socket->lowDelay();
}

void SocketElement::onNewConnection()
{
    // Every pending connection at once: a burst of joiners never waits in the backlog.
    const quint32 generation = m_generation;
    emit requestBurst(true);
    while (m_listener && generation == m_generation) {
        const int fd = m_listener->acceptOne();
        if (fd < 0)
            break;
        offer(fd, QString());
    }
    emit requestBurst(false);
}

bool SocketElement::Adopt(int descriptor, const QString &peer, const WebSocketLink *link)
{
    if (m_state != SocketState::Listening || !m_listener) {
        if (link && !link->refusal.isEmpty())
            farewell(new StreamSocket(descriptor), link->refusal);
        else
            ::close(descriptor);
        return false;
    }
    emit requestBurst(true);
    const bool taken = offer(descriptor, peer, link);
    emit requestBurst(false);
    return taken;
}

bool SocketElement::offer(int descriptor, const QString &peer, const WebSocketLink *link)
{
    auto *socket = new StreamSocket(descriptor, this);
    if (!peer.isEmpty())
        socket->setPeerName(peer);
    const qint32 id = nextRequestId();
    m_pending.insert(id, socket);
    if (link)
        m_pendingLinks.insert(id, *link);
    emit connectionRequest(id);
    m_pendingLinks.remove(id);
    // A request that was not accepted while it was being reported is refused, so
    // unanswered connections never pile up.
    if (StreamSocket *left = m_pending.take(id)) {
        if (link && !link->refusal.isEmpty() && left->isOpen()) {
            farewell(left, link->refusal);
            return false;
        }
        left->close();
        left->deleteLater();
        return false;
    }
    return true;
}

void SocketElement::onConnectorConnected()
{
    if (m_state != SocketState::Connecting || !m_connector)
        return;
    QTcpSocket *connector = std::exchange(m_connector, nullptr);
    disconnect(connector, nullptr, this, nullptr);
    // Ours from here on: a duplicate of the descriptor, and Qt's socket let go without a
    // word to the peer (closing one of two descriptors ends nothing). Qt reads only once it
    // has reported the connection, so nothing received waits in its buffer.
    const int descriptor = ::dup(int(connector->socketDescriptor()));
    connector->abort();
    connector->deleteLater();
    if (descriptor < 0) {
        setState(SocketState::Failed);
        raise(SocketState::Failed, [this] { emit error(QStringLiteral("out of descriptors")); });
        return;
    }
    auto *socket = new StreamSocket(descriptor, this);
    attach(socket);
    setState(SocketState::Connected);
    socket->setLowDelay();
    raise(SocketState::Connected, [this] { emit connected(); });
}

void SocketElement::onConnectorError()
{
    if (m_state != SocketState::Connecting || !m_connector)
        return;
    setState(SocketState::Failed);
    const QString description = m_connector->errorString();
    raise(SocketState::Failed, [this, description] { emit error(description); });
}

void SocketElement::onEnded(bool orderly, const QString &description)
{
    if (m_state != SocketState::Connected)
        return; // already reported, or closed by us
    if (orderly) {
        setState(SocketState::Closing);
        raise(SocketState::Closing, [this] { emit closed(); });
        return;
    }
    setState(SocketState::Failed);
    raise(SocketState::Failed, [this, description] { emit error(description); });
}

void SocketElement::attach(StreamSocket *socket)
{
    socket->setParent(this);
    m_socket = socket;
    m_queue = new SendQueue(*socket);
    connect(socket, &StreamSocket::readyRead, this,
            [this] { emit dataArrival(m_socket ? m_socket->bytesAvailable() : 0); });
    connect(socket, &StreamSocket::ended, this, &SocketElement::onEnded);
}

void SocketElement::forgetWebSocket()
{
    m_webSocket = false;
    m_decoder.reset();
    m_undecoded.clear();
    m_ready.clear();
    m_closeQueued = false;
    m_endCode = WebSocketFrame::Normal;
}

void SocketElement::release(bool abortNow)
{
    ++m_generation;
    const bool wasConnected = m_state == SocketState::Connected;
    m_heldByCaller = false;
    setState(SocketState::Closed);
    if (m_listener) {
        disconnect(m_listener, nullptr, this, nullptr);
        m_listener->close();
        m_listener->deleteLater(); // may be inside its own signal
        m_listener = nullptr;
    }
    for (StreamSocket *socket : std::as_const(m_pending)) {
        socket->close();
        socket->deleteLater();
    }
    m_pending.clear();
    m_pendingLinks.clear();
    if (QTcpSocket *connector = std::exchange(m_connector, nullptr)) {
        disconnect(connector, nullptr, this, nullptr);
        connector->abort();
        connector->deleteLater();
    }
    if (!m_socket) {
        forgetWebSocket();
        return;
    }
    StreamSocket *socket = std::exchange(m_socket, nullptr);
    SendQueue *queue = std::exchange(m_queue, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    disconnect(queue, nullptr, this, nullptr);
    if (m_webSocket && wasConnected && !m_closeQueued && socket->isOpen() &&
        (!abortNow || queue->unsent() == 0)) {
        // A browser hears the end as a close frame with its code (a reset would look like a
        // server gone). Only after whole frames: a reset cuts one that is half sent.
        queue->send(WebSocketFrame::close(m_endCode), false);
        abortNow = false;
    }
    forgetWebSocket();
    if (abortNow || !socket->isOpen()) {
        // A reset: the peer learns at once that it was cut off, and the system lets go of
        // what it still buffered for it. A connection the peer has ended just closes.
        queue->clear(); // shared replay lines are let go at once
        if (abortNow)
            socket->reset();
        else
            socket->close();
        socket->deleteLater();
        return;
    }
    // What was queued still reaches the peer, even when this element is unloaded meanwhile:
    // the connection lives on by itself until it is sent or its grace time is over.
    socket->setParent(QCoreApplication::instance());
    queue->closeWhenSent(CloseGraceMs);
}

void SocketElement::setState(SocketState state)
{
    const SocketState from = std::exchange(m_state, state);
    if (from != state)
        emit stateChanged(from, state);
}

void SocketElement::raise(SocketState state, const std::function<void()> &event)
{
    if (!m_inCall) {
        event();
        return;
    }
    // Inside one of our own calls: the caller sees the event only once it has returned, and
    // only if nothing has changed the element meanwhile.
    const quint32 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, state, event] {
            if (generation == m_generation && m_state == state)
                event();
        },
        Qt::QueuedConnection);
}

StreamSocket *SocketElement::takePending(qint32 requestId)
{
    return m_pending.take(requestId);
}
