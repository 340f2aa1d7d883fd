#include "HttpConnection.h"

#include "BoundedSocket.h"
#include "HttpSite.h"
#include "RequestHead.h"
#include "net/PeerAddress.h"

#include <QTimer>

#include <sys/socket.h>

HttpConnection::HttpConnection(BoundedSocket *socket, const QString &peer, const HttpSite &site,
                               QObject *parent, int headTimeMs)
    : QObject(parent), m_socket(socket), m_peer(peer),
      m_host(PeerAddress::plain(socket->peerAddress())), m_port(socket->peerPort()), m_site(site),
      m_timer(new QTimer(this))
{
    m_socket->setParent(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(m_socket, &QIODevice::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QIODevice::bytesWritten, this, &HttpConnection::sendMore);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpConnection::finish);
    m_timer->start(qBound(1, headTimeMs, HeadTimeoutMs));
    // Bytes may have come with the connection, or it may have ended already.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
                finish();
            else
                onReadyRead();
        },
        Qt::QueuedConnection);
}

void HttpConnection::onReadyRead()
{
    if (m_state == State::Head)
        readHead();
    else if (m_state == State::Lingering)
        discard();
    // While answering, the next request waits in the socket's bounded buffer.
}

void HttpConnection::readHead()
{
    if (m_state != State::Head)
        return;
    const qint64 available = m_socket->QAbstractSocket::bytesAvailable();
    if (available <= 0)
        return;
    if (!m_headBegun) {
        m_headBegun = true;
        m_timer->start(HeadTimeoutMs);
    }
    // Read within a transaction, so that the head can be given back unread to whoever reads
    // it next (the WebSocket handshake).
    if (!m_socket->isTransactionStarted()) {
        m_head.clear();
        m_socket->startTransaction();
    }
    const qint64 room = RequestHead::HeadLimit + 1 - m_head.size();
    m_head += m_socket->read(qMin(available, room));
    const RequestHead::Scan scan = RequestHead::scan(m_head);
    if (scan.status) {
        refuse(
            PageAnswer::text(scan.status, PageAnswer::reason(scan.status).toLower() + '\n', true),
            scan.why);
        return;
    }
    if (scan.length == 0) {
        m_socket->resumeReading(); // more is needed, whatever the buffer held
        return;
    }
    m_socket->rollbackTransaction();
    const RequestHead request = RequestHead::parse(QByteArrayView(m_head).first(scan.length));
    m_head.clear();
    if (request.status()) {
        refuse(PageAnswer::text(request.status(),
                                PageAnswer::reason(request.status()).toLower() + '\n', true),
               request.why());
        return;
    }
    if (request.asksForWebSocket()) {
        upgrade(request, scan.length);
        return;
    }
    m_socket->skip(scan.length);
    PageAnswer answer = m_site.answer(request);
    answer.close = !request.keepsAlive();
    send(answer);
}

void HttpConnection::upgrade(const RequestHead &request, qsizetype headLength)
{
    const HttpSite::Upgrade allowed = m_site.upgrade(request, m_host, m_port);
    if (allowed.status) {
        refuse(m_site.refusalAnswer(allowed), allowed.why, allowed.origin.name);
        return;
    }
    m_state = State::Done;
    m_timer->stop();
    m_socket->skip(headLength);
    disconnect(m_socket, nullptr, this, nullptr);
    BoundedSocket *socket = m_socket;
    m_socket = nullptr;
    socket->setParent(nullptr);
    emit upgradeReady(socket, allowed.origin, allowed.protocol, request.field("sec-websocket-key"));
    deleteLater();
}

void HttpConnection::refuse(const PageAnswer &answer, const QString &why, const QString &peer)
{
    if (m_socket->isTransactionStarted())
        m_socket->rollbackTransaction();
    m_head.clear();
    emit turnedAway(peer.isEmpty() ? m_peer : peer, answer.status, why);
    send(answer);
}

void HttpConnection::send(const PageAnswer &answer)
{
    m_state = State::Answering;
    m_timer->stop();
    m_answer = answer;
    m_sent = 0;
    m_socket->write(m_answer.head());
    sendMore();
}

void HttpConnection::sendMore()
{
    if (m_state != State::Answering)
        return;
    const qsizetype total = m_answer.bodyToSend();
    while (m_sent < total && m_socket->bytesToWrite() < SendChunk) {
        const qsizetype slice = qMin<qsizetype>(SendChunk, total - m_sent);
        if (m_socket->write(m_answer.body.constData() + m_sent, slice) != slice)
            return; // the connection has failed; its end comes as disconnected()
        m_sent += slice;
    }
    if (m_sent == total && m_socket->bytesToWrite() == 0)
        answered();
}

void HttpConnection::answered()
{
    if (m_answer.close) {
        linger();
        return;
    }
    m_answer = PageAnswer();
    m_state = State::Head;
    m_headBegun = false;
    m_timer->start(IdleTimeoutMs);
    // A pipelined request may be waiting already; it is read after this call returns.
    QMetaObject::invokeMethod(this, &HttpConnection::readHead, Qt::QueuedConnection);
}

void HttpConnection::onTimeout()
{
    if (m_state == State::Lingering) {
        finish();
        return;
    }
    if (m_state != State::Head)
        return;
    // A connection that has sent nothing of a request is idle (or a browser's spare one) and
    // ends quietly; one that began a head and did not finish it is told so.
    if (m_head.isEmpty() && m_socket->QAbstractSocket::bytesAvailable() == 0) {
        finish();
        return;
    }
    refuse(PageAnswer::text(408, "request timeout\n", true),
           QStringLiteral("no whole request within %1 s").arg(HeadTimeoutMs / 1000));
}

void HttpConnection::linger()
{
    m_state = State::Lingering;
    m_answer = PageAnswer();
    // The answer is out: the peer sees the end now, and what it still sends is dropped until it
    // closes too, or the time is up.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_timer->start(LingerMs);
    discard();
}

void HttpConnection::discard()
{
    const qint64 available = m_socket->QAbstractSocket::bytesAvailable();
    if (available > 0)
        m_socket->skip(available);
}

void HttpConnection::finish()
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_timer->stop();
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    deleteLater();
}
