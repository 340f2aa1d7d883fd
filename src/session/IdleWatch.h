#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

class SocketArray;

// Ends what holds a slot without a word: a server's peer that has sent nothing at all (not even
// the client's keep-alive, every 65.5 s) for the idle timeout is reported. Idle sockets would
// otherwise hold descriptors and --max-clients places forever.
class IdleWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultSeconds = 200;

    explicit IdleWatch(SocketArray &sockets, QObject *parent = nullptr);

    // 0 turns it off.
    void setTimeout(int seconds);
    int timeout() const { return m_seconds; }
    // Watching only makes sense while this copy is a server.
    void setActive(bool active);
    // The slot has just been taken by a peer: its silence counts from now.
    void heardFrom(int index);

signals:
    void idle(int index); // still open when this is emitted

private:
    void check();
    void arm();

    SocketArray &m_sockets;
    QElapsedTimer m_clock;
    QVector<qint64> m_lastHeard; // by slot, milliseconds of m_clock
    QTimer m_timer;
    int m_seconds = DefaultSeconds;
    bool m_active = false;
};
