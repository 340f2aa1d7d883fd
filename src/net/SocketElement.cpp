#include "SocketElement.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <limits>
#include <sys/socket.h>
#include <utility>

namespace {

// How long a closed connection may still deliver what was queued before it is reset.
constexpr int CloseGraceMs = 3000;
// Most bytes taken in from one connection per delivery. A bounded delivery means a bounded
// burst of relayed output, so the sockets get their turn to flush between deliveries and a
// client that reads keeps its backlog small.
constexpr qint64 ReadChunk = 64 * 1024;

qint32 nextRequestId()
{
    static qint32 last = 0;
    last = last == std::numeric_limits<qint32>::max() ? 1 : last + 1;
    return last;
}

QString listenFailure(const QTcpServer &server)
{
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("address in use");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("permission denied");
    default:
        return server.errorString();
    }
}

QString peerText(const QTcpSocket *socket)
{
    if (!socket)
        return QString();
    QHostAddress address = socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4); // a dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(socket->peerPort());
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
    if (m_state != Closed)
        return fail(QStringLiteral("socket is not closed"));
    if (LocalPort < 0 || LocalPort > 65535)
        return fail(QStringLiteral("port out of range"));

    auto *server = new QTcpServer(this);
    if (!server->listen(LocalAddress, quint16(LocalPort))) {
        const QString why = listenFailure(*server);
        delete server;
        return fail(why);
    }
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &SocketElement::onNewConnection);
    connect(server, &QTcpServer::acceptError, this, [this] {
        // The listening socket itself failed (for instance out of descriptors).
        if (m_state != Listening)
            return;
        m_state = Failed;
        emit error(m_server->errorString());
    });
    m_state = Listening;
    return true;
}

quint16 SocketElement::ListeningPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

void SocketElement::Connect()
{
    if (m_state != Closed)
        release(true);
    attach(new QTcpSocket(this));
    m_state = Connecting;
    const bool inCall = std::exchange(m_inCall, true);
    if (RemotePort < 1 || RemotePort > 65535) {
        m_state = Failed;
        const QString description = QStringLiteral("invalid port %1").arg(RemotePort);
        raise(Failed, [this, description] { emit error(description); });
    } else {
        // A lookup or a loopback connect may finish inside connectToHost; the caller still
        // sees the outcome only as a later event.
        m_socket->connectToHost(RemoteHost, quint16(RemotePort));
    }
    m_inCall = inCall;
}

bool SocketElement::Accept(SocketElement &listener, qint32 requestId)
{
    QTcpSocket *socket = listener.takePending(requestId);
    if (!socket)
        return false;
    if (m_state != Closed)
        release(true);
    attach(socket);
    m_state = Connected;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (socket->bytesAvailable() > 0) {
        // Bytes that came before the takeover are reported like any later ones.
        const quint32 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation && m_socket && m_socket->bytesAvailable() > 0)
                    emit dataArrival(m_socket->bytesAvailable());
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool SocketElement::SendData(QByteArrayView data)
{
    if (!m_socket || m_state != Connected)
        return false;
    qsizetype sent = 0;
    if (m_socket->bytesToWrite() == 0) {
        // Nothing is queued ahead: the system takes the bytes at once, without a copy into
        // the socket's own buffer and a later flush. What it does not take now (a full send
        // buffer, or an error that Qt then reports as usual) is queued behind, in order.
        const ssize_t n = ::send(int(m_socket->socketDescriptor()), data.constData(),
                                 size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        sent = n > 0 ? qsizetype(n) : 0;
    }
    if (sent == data.size())
        return true;
    const qint64 rest = data.size() - sent;
    return m_socket->write(data.constData() + sent, rest) == rest;
}

void SocketElement::Flush()
{
    if (!m_socket || m_state != Connected)
        return;
    // A failed write found here is reported after the flush, never inside a send loop.
    const bool inCall = std::exchange(m_inCall, true);
    m_socket->flush();
    m_inCall = inCall;
}

QByteArray SocketElement::GetData()
{
    return m_socket ? m_socket->readAll() : QByteArray();
}

qint64 SocketElement::BytesToWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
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
    return peerText(m_socket);
}

QString SocketElement::RequestHostIP(qint32 requestId) const
{
    return peerText(m_pending.value(requestId));
}

bool SocketElement::LowDelay() const
{
    return m_socket && m_state == Connected &&
           m_socket->socketOption(QAbstractSocket::LowDelayOption).toInt() != 0;
}

void SocketElement::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this);
        const qint32 id = nextRequestId();
        m_pending.insert(id, socket);
        const quint32 generation = m_generation;
        emit connectionRequest(id);
        // A request that was not accepted while it was being reported is refused, so
        // unanswered connections never pile up.
        if (QTcpSocket *left = m_pending.take(id)) {
            left->abort();
            left->deleteLater();
        }
        if (generation != m_generation)
            break;
    }
}

void SocketElement::onSocketConnected()
{
    if (m_state != Connecting)
        return;
    m_state = Connected;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    raise(Connected, [this] { emit connected(); });
}

void SocketElement::onSocketError(QAbstractSocket::SocketError socketError)
{
    if (m_state != Connecting && m_state != Connected)
        return; // already reported, or closed by us
    if (socketError == QAbstractSocket::RemoteHostClosedError && m_state == Connected) {
        m_state = Closing;
        raise(Closing, [this] { emit closed(); });
        return;
    }
    m_state = Failed;
    const QString description = m_socket->errorString();
    raise(Failed, [this, description] { emit error(description); });
}

void SocketElement::onSocketDisconnected()
{
    if (m_state != Connected)
        return;
    m_state = Closing;
    raise(Closing, [this] { emit closed(); });
}

void SocketElement::attach(QTcpSocket *socket)
{
    socket->setParent(this);
    socket->setReadBufferSize(ReadChunk);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &SocketElement::onSocketConnected);
    connect(socket, &QTcpSocket::readyRead, this,
            [this] { emit dataArrival(m_socket ? m_socket->bytesAvailable() : 0); });
    connect(socket, &QTcpSocket::errorOccurred, this, &SocketElement::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &SocketElement::onSocketDisconnected);
}

void SocketElement::release(bool abortNow)
{
    ++m_generation;
    m_state = Closed;
    if (m_server) {
        disconnect(m_server, nullptr, this, nullptr);
        m_server->close();
        m_server->deleteLater(); // may be inside its own signal
        m_server = nullptr;
    }
    for (QTcpSocket *socket : std::as_const(m_pending)) {
        socket->abort();
        socket->deleteLater();
    }
    m_pending.clear();
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    if (abortNow || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Let what was queued reach the peer, but never wait for a peer that does not read.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(CloseGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

void SocketElement::raise(qint16 state, const std::function<void()> &event)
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

QTcpSocket *SocketElement::takePending(qint32 requestId)
{
    return m_pending.take(requestId);
}
