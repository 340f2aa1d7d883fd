#pragma once

#include "PageAnswer.h"
#include "session/PeerKind.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class BoundedSocket;
class HttpSite;
class QTimer;
class RequestHead;

// One HTTP connection of the web port, from its opening until it ends or becomes a WebSocket.
// Requests are read one at a time, each head within RequestHead's limits and within
// HeadTimeoutMs of its first byte (of the opening, for the first request); the next request is
// read only once the answer before it has left entirely, so pipelined requests are answered in
// order and never pile up. Between requests a connection may wait IdleTimeoutMs. A refusal is
// answered and ends the connection: what the peer still sends is read and dropped for at most
// LingerMs, so that a reset does not destroy the answer. An allowed WebSocket upgrade is handed
// on with its request read (what follows it still in the socket), with who the peer is.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int HeadTimeoutMs = 10000;
    static constexpr int IdleTimeoutMs = 60000;
    static constexpr int LingerMs = 2000;
    // An answer is handed to the socket this much at a time, as the peer takes it.
    static constexpr qint64 SendChunk = 64 * 1024;

    // Takes the socket; `site` answers and must outlive the connection. `headTimeMs`: what is
    // left of the first head's time (less than HeadTimeoutMs when the connection was opened
    // earlier and watched until then).
    HttpConnection(BoundedSocket *socket, const QString &peer, const HttpSite &site,
                   QObject *parent = nullptr, int headTimeMs = HeadTimeoutMs);

signals:
    // A request refused with `status`, for the log.
    void turnedAway(const QString &peer, int status, const QString &why);
    // An allowed upgrade: the socket, its request read, belongs to the receiver now; the
    // connection deletes itself. `protocol`: the subprotocol to answer with, if any; `key`:
    // the request's Sec-WebSocket-Key.
    void upgradeReady(BoundedSocket *socket, const PeerOrigin &origin, const QByteArray &protocol,
                      const QByteArray &key);

private:
    enum class State
    {
        Head,
        Answering,
        Lingering,
        Done
    };

    void onReadyRead();
    void readHead();
    void upgrade(const RequestHead &request, qsizetype headLength);
    // Answers and ends the connection; `peer` names it in the log (the connection's own name
    // unless given).
    void refuse(const PageAnswer &answer, const QString &why, const QString &peer = QString());
    void send(const PageAnswer &answer);
    void sendMore();
    void answered();
    void onTimeout();
    void linger();
    void discard();
    void finish();

    BoundedSocket *m_socket;
    QString m_peer;
    QHostAddress m_host; // the connection's peer, plain
    quint16 m_port = 0;
    const HttpSite &m_site;
    QTimer *m_timer; // the head, idle or linger deadline, as the state says
    State m_state = State::Head;
    bool m_headBegun = true; // the head's deadline runs (from the opening, for the first)
    QByteArray m_head;       // the head read so far, within a transaction of the socket
    PageAnswer m_answer;
    qsizetype m_sent = 0; // bytes of the answer's body handed to the socket
};
