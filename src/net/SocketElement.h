#pragma once

#include "SocketState.h"
#include "WebSocketDecoder.h"
#include "WebSocketLink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Listener;
class QTcpSocket;
class SendQueue;
class StreamSocket;

// One TCP endpoint of the socket array: either a listening socket that reports connection
// requests, or one connection (made by Connect or taken over by Accept). Events are signals;
// nothing here blocks or runs a nested event loop.
class SocketElement : public QObject
{
    Q_OBJECT
public:
    explicit SocketElement(QObject *parent = nullptr);
    ~SocketElement() override;

    SocketState State() const { return m_state; }

    int LocalPort = 0;                            // port Listen binds to; 0 picks a free one
    QHostAddress LocalAddress{QHostAddress::Any}; // address Listen binds to
    QString RemoteHost;                           // host Connect goes to
    int RemotePort = 0;                           // port Connect goes to

    // Listens on LocalAddress (every IPv4 and IPv6 address unless set otherwise). A failure comes
    // back at once with a one-line reason ("cannot listen on port 1300: address in use") and leaves
    // the element closed.
    bool Listen(QString *reason = nullptr);
    // The port actually listened on (LocalPort, or the one picked for 0); 0 when not listening.
    quint16 ListeningPort() const;
    // Starts connecting and returns at once: the outcome arrives as connected() or error().
    void Connect();
    // Takes over the pending request requestId of the listening element; connected on success.
    bool Accept(SocketElement &listener, qint32 requestId);
    // Sends bytes in call order; false when not connected. What the system does not take at
    // once is queued (copied) and goes out as the connection drains. With `now` false
    // everything waits for the next Flush, so many sends leave in one system call.
    bool SendData(QByteArrayView data, bool now = true);
    // As SendData, but a large rest is queued as a share of `buffer`, not copied.
    bool SendShared(const QByteArray &buffer, qsizetype from, qsizetype length, bool now = true);
    // A newcomer's replay: the parts are shared, never copied, and stay outside Backlog.
    bool SendReplay(const QList<QByteArray> &parts, bool now = true);
    // Hands as much of the queue to the system as it takes now, without waiting.
    void Flush();
    // All bytes received and not yet fetched.
    QByteArray GetData();
    // The connection is not read until resumed (its peer's sends wait in the system's
    // buffers); no event comes from inside either call. A new connection starts read.
    void PauseReading();
    void ResumeReading();
    bool ReadingPaused() const;
    // Bytes queued by SendData that have not reached the system yet.
    qint64 BytesToWrite() const;
    // Of those, the ones queued after a replay (what a peer that does not read piles up).
    qint64 Backlog() const;
    // Ends the connection or listening; State is 0 afterwards and no more events come. Bytes
    // already queued still go out, within a grace time, also when the element is unloaded.
    void Close();
    // As Close, but queued bytes are thrown away and the connection is reset.
    void Abort();

    // A connected stream descriptor from elsewhere (a browser's connection, upgraded to a
    // WebSocket by the web port), offered exactly as the listener offers one it has just
    // accepted: reported as a connection request, taken or refused there. The descriptor is
    // ours from here on; `peer` names it wherever an address would ("web 127.0.0.1:5555").
    // With `link` the connection speaks WebSocket frames: the slot that takes it reads client
    // frames (WebSocketDecoder) and sends what it is given as it is, framed by the caller. A
    // refused one gets link->refusal before it is closed. True when a slot took it; false
    // when refused or when this element is not listening.
    bool Adopt(int descriptor, const QString &peer, const WebSocketLink *link = nullptr);

    // The connection speaks WebSocket frames: GetData gives the lines of its text messages
    // (each with CR LF), and what is sent must be frames already.
    bool SpeaksWebSocket() const { return m_webSocket; }
    // A message whose line would be this long or longer ends a WebSocket connection.
    void SetLineLimit(qsizetype limit);
    // The close code a WebSocket connection ends with when this side closes it.
    void SetWebSocketEndCode(quint16 code) { m_endCode = code; }
    // How long queued bytes of a WebSocket connection may wait without the peer taking any.
    static constexpr int WebSocketStallMs = 20000;

    // Requests reported by connectionRequest and not yet accepted (dropped once the report
    // has been handled).
    int PendingRequests() const { return m_pending.size(); }
    // The peer of the connection as "address:port"; empty when there is none.
    QString RemoteHostIP() const;
    // The peer of a pending request, in the same form.
    QString RequestHostIP(qint32 requestId) const;
    // The address and port of a pending request's peer; false when it has none (a descriptor
    // adopted from a socket pair) or the request has gone.
    bool RequestAddress(qint32 requestId, QHostAddress *host, quint16 *port) const;
    // Whether the connection has TCP_NODELAY set (false when not connected).
    bool LowDelay() const;

signals:
    void connected();
    void connectionRequest(qint32 requestId);
    // Around the requests of one readiness of the listener (true before, false after).
    void requestBurst(bool starting);
    void dataArrival(qint64 bytesTotal);
    void closed(); // the peer closed the connection
    void error(const QString &description);
    // A connection the listener could not take was closed at once.
    void turnedAway(const QString &address, const QString &why);
    // State changed (at once, also inside our own calls): for bookkeeping only, never for
    // anything that sends or closes.
    void stateChanged(SocketState from, SocketState to);
    // A WebSocket connection sent what the protocol forbids, or stopped taking what it is
    // sent (Fault::None, after WebSocketStallMs): its close frame is queued, and it has to
    // be closed (Close) by whoever hears this. Reported once the current call has returned.
    void webSocketFault(WebSocketDecoder::Fault fault);

private:
    void setState(SocketState state);
    void onNewConnection();
    // Reports one new connection as a request; true when it was accepted meanwhile.
    bool offer(int descriptor, const QString &peer, const WebSocketLink *link = nullptr);
    // Decodes a WebSocket connection's frames: the lines of its messages.
    QByteArray decode(QByteArray received);
    // A WebSocket connection ends: its close frame is queued, nothing more is read or sent,
    // and the event (a fault or the peer's close) comes once the current call has returned.
    void endWebSocket(quint16 code, bool fault, WebSocketDecoder::Fault why);
    void onDrained();
    void forgetWebSocket();
    void onConnectorConnected();
    void onConnectorError();
    void onEnded(bool orderly, const QString &description);
    void attach(StreamSocket *socket);
    void release(bool abortNow);
    // Emits an event now, or once the current call of ours has returned (when the element is
    // then still in state).
    void raise(SocketState state, const std::function<void()> &event);
    StreamSocket *takePending(qint32 requestId);

    Listener *m_listener = nullptr;
    QTcpSocket *m_connector = nullptr; // only while connecting; connected, it hands over
    StreamSocket *m_socket = nullptr;
    SendQueue *m_queue = nullptr; // child of m_socket
    QHash<qint32, StreamSocket *> m_pending;
    QHash<qint32, WebSocketLink> m_pendingLinks; // of pending requests that are WebSockets
    SocketState m_state = SocketState::Closed;
    quint32 m_generation = 0; // bumped on every close, so late reports of old sockets are void
    bool m_inCall = false;    // inside Connect or Flush: events wait until it has returned
    // A WebSocket connection: its decoder, the bytes received with its handshake, and whether
    // its close frame is queued (nothing may follow it).
    bool m_webSocket = false;
    std::unique_ptr<WebSocketDecoder> m_decoder;
    QByteArray m_undecoded;
    QByteArray m_ready; // lines decoded while nobody asked (after pongs went out)
    bool m_closeQueued = false;
    bool m_heldByCaller = false; // PauseReading

    qsizetype m_lineLimit = 32767;
    quint16 m_endCode = 1000;
};
