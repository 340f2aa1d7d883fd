#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <deque>

class StreamSocket;

// The bytes of one connection that the system has not taken yet, in order. Large texts are
// held shared rather than copied: a newcomer's replay is the ring's own lines, shared by every
// newcomer, each queue only holding its position in them. Bytes go to the system straight from the
// queue whenever it takes them; while it does not, the socket is watched until it does. The queue
// is a child of its socket and ends with it.
class SendQueue : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        Copy,   // held by this queue alone
        Shared, // a buffer others may hold too
        Replay  // a shared newcomer's replay, outside the per-connection bound
    };

    explicit SendQueue(StreamSocket &socket);

    // Sends what the system takes now; the rest is queued, copied. With `now` false all of
    // it is queued, to go out with the next pump.
    void send(QByteArrayView data, bool now = true);
    // As send, but a large rest is queued as a share of `buffer` ([from, from + length)).
    void sendShared(const QByteArray &buffer, qsizetype from, qsizetype length, Kind kind,
                    bool now = true);
    // Queues every part, shared, as a replay; with `now` the system gets what it takes.
    void sendParts(const QList<QByteArray> &parts, bool now = true);
    // Hands the system as much of the queue as it takes now.
    void pump();
    // Small shares that are still queued become copies of their own (pump() does it too).
    void copySmallShares();
    // Forgets everything queued (the connection is being reset).
    void clear();
    // Everything goes out, then the connection is closed; after graceMs it is reset instead.
    // The socket and the queue delete themselves once done.
    void closeWhenSent(int graceMs);

    // From now on, bytes that wait `ms` without the system taking any of them bring
    // stalled(): the peer has stopped reading.
    void setStallLimit(int ms);

    // Unsent bytes.
    qint64 unsent() const { return m_queued; }
    // Unsent bytes of replays.
    qint64 replayUnsent() const { return m_replay; }

signals:
    // Everything queued has gone to the system (emitted from inside pump()).
    void drained();
    // Bytes have waited the stall limit without the system taking any.
    void stalled();

private:
    struct Chunk
    {
        QByteArray data;
        qsizetype from;
        qsizetype to;
        Kind kind;
    };

    bool idle() const;
    qsizetype sendNow(const char *data, qsizetype size);
    void append(const QByteArray &buffer, qsizetype from, qsizetype length, Kind kind);
    void consume(qsizetype bytes);
    void finishClose();
    void checkStall();
    void watchStall();
    void stopStallCheck();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    StreamSocket &m_socket;
    std::deque<Chunk> m_chunks;
    qint64 m_queued = 0; // bytes in m_chunks
    qint64 m_replay = 0; // of which in Replay chunks
    bool m_closing = false;
    size_t m_appended = 0; // chunks appended since copySmallShares() last looked
    int m_stallMs = 0;     // 0: no stall limit
    int m_stallTimer = 0;  // the stall check's, only while bytes wait (no timer object per queue)
    QElapsedTimer m_lastTaken; // since the system last took bytes, or since bytes began to wait
};
