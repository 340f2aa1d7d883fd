#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWebSocketProtocol>
#include <memory>

class BoundedSocket;
class QSocketNotifier;
class QTimer;
class QWebSocket;

// Joins one browser's WebSocket to its server slot through one end of a socket pair (the slot
// holds the other end like any accepted TCP connection). A text message becomes its bytes and
// CR LF; the slot's bytes are cut at LF and leave as one text message per line, without CR LF.
// Every buffer is bounded: while the browser has more than a bound unsent, the pair is not
// read, so the slot's own queue fills and its bounds end it. While more than HoldBytes wait for
// the pair (the server reads this slot slowly, or not at all while it holds its flow back), no
// further message is read from the browser: its connection fills and its sends wait, so a
// held peer costs a bounded amount and loses nothing. A binary message, one with CR or LF inside,
// or one of the line limit or longer ends the peer, as a line too long ends a TCP peer. When either
// side ends, so does the other; the bridge then deletes itself.
class WebBridge : public QObject
{
    Q_OBJECT
public:
    // Unsent bytes of the browser above which the pair is left unread.
    static constexpr qint64 SocketBacklog = 1024 * 1024;
    // A message this long or longer (in bytes, without CR LF) ends the peer.
    static constexpr qint64 MessageLimit = 32767;
    // Bytes for the slot that the pair has not taken yet: past HoldBytes the browser is not
    // read until half of that is left; past PendingLimit (which reading only a message more
    // than HoldBytes never reaches) the peer is ended.
    static constexpr qint64 HoldBytes = 64 * 1024;
    static constexpr qint64 PendingLimit = 1024 * 1024;

    // Takes the socket and the descriptor (this end of the pair). `peer` names it in the log.
    WebBridge(std::unique_ptr<QWebSocket> socket, int descriptor, const QString &peer,
              QObject *parent = nullptr);
    ~WebBridge() override;

    QString peer() const { return m_peer; }

    // The slot never took the peer: the pair is closed and the browser told why.
    void turnAway(QWebSocketProtocol::CloseCode code, const QString &reason);
    // The server is stopping: when the slot ends, the browser hears it is going away.
    void goingAway() { m_endCode = QWebSocketProtocol::CloseCodeGoingAway; }

signals:
    // The bridge ended the peer for what it sent, for the log.
    void peerEnded(const QString &peer, const QString &why);

private:
    void onText(const QString &message);
    void onBinary();
    void onSocketGone();
    void onPairReadable();
    void onPairWritable();
    void onBytesWritten();
    void writePair();
    // Leaves the pair unread while the browser has too much unsent, watching only for its end.
    void pause();
    void checkHangup();
    void endPeer(QWebSocketProtocol::CloseCode code, const QString &why);
    // The pair is done: the slot has ended (or the bridge ends it).
    void closePair();
    void closeSocket(QWebSocketProtocol::CloseCode code, const QString &reason);
    void finishIfDone();

    std::unique_ptr<QWebSocket> m_socket;
    BoundedSocket *m_connection = nullptr; // the QWebSocket's own connection
    int m_fd = -1;
    QString m_peer;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    QTimer *m_grace = nullptr;
    QTimer *m_hangupCheck = nullptr;
    QByteArray m_toSlot;  // for the pair, not taken yet
    QByteArray m_partial; // an unfinished line from the slot
    bool m_socketGone = false;
    bool m_socketClosing = false;
    bool m_refusing = false; // ended: further messages are ignored
    // What the browser is told when the slot ends.
    QWebSocketProtocol::CloseCode m_endCode = QWebSocketProtocol::CloseCodeNormal;
};
