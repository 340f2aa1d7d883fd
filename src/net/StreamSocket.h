#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QSocketNotifier;

// One connected stream descriptor (a TCP connection, or one end of a socket pair) that is
// read and written directly: one receive call per readiness, into bytes of exactly the size
// received, with no size query and no second buffer to copy out of. Reading pauses while
// received bytes wait to be taken, so at most one read's worth is ever held. The descriptor is
// ours: it is closed when the object goes.
class StreamSocket : public QObject
{
    Q_OBJECT
public:
    explicit StreamSocket(int descriptor, QObject *parent = nullptr);
    ~StreamSocket() override;

    // The descriptor, or -1 once closed.
    int descriptor() const { return m_fd; }
    // Neither ended by the peer nor closed by us.
    bool isOpen() const { return m_fd >= 0 && !m_ended; }

    qsizetype bytesAvailable() const { return m_received.size(); }
    // The bytes received so far; reading goes on unless it is paused.
    QByteArray takeReceived();

    // Reading stops until resumed: the system's buffer fills and the peer's sends wait, nothing
    // is lost. Both only switch the read notifier, so neither ever delivers anything from
    // inside the call; what comes after a resume arrives from the event loop. The end of the
    // connection is seen only once reading goes on.
    void pauseReading();
    void resumeReading();
    bool readingPaused() const { return m_paused; }

    // writable() is emitted while watched and the system takes more bytes.
    void watchWritable(bool on);
    // The peer's name as the log shows it ("127.0.0.1:5555"), or the one given here.
    QString peerName() const;
    void setPeerName(const QString &name) { m_peerName = name; }
    // The peer's address and port as the system has them (IPv4-mapped ones as IPv4); false
    // for a socket pair or a closed socket.
    bool peerAddress(QHostAddress *host, quint16 *port) const;
    bool lowDelay() const;
    void setLowDelay();

    // An orderly end once the system has sent what it holds: our side is shut, what the peer
    // still sends is read and dropped (closing with unread bytes would reset the connection)
    // until it closes too, and then the socket deletes itself.
    void closeOrderly();
    // Closes the descriptor now: the system still sends what it holds, then the end.
    void close();
    // Ends at once: what is unsent is dropped and the peer gets a reset.
    void reset();

signals:
    void readyRead();
    void writable();
    // The peer closed the connection (orderly true, also for a reset) or it failed.
    void ended(bool orderly, const QString &description);

private:
    void onReadable();
    void end(bool orderly, const QString &description);
    void closeDescriptor();

    int m_fd = -1;
    QSocketNotifier *m_reader = nullptr;
    QSocketNotifier *m_writer = nullptr;
    QByteArray m_received;
    QString m_peerName;
    bool m_ended = false;
    bool m_closing = false; // closeOrderly: reading only to drop what comes
    bool m_paused = false;  // pauseReading: not read until resumed
};
