#pragma once

#include <QObject>
#include <QTimer>

class FlowLimiter;
class ReceiveDispatcher;
class SocketArray;

// Holds back the peers the flow limiter stops: a held slot is not read (its peer's own socket
// fills and its sends wait), and once its time has come a timer hands its waiting lines to the
// dispatcher again; when none is left waiting, reading goes on. Nothing is dropped or
// reordered, and no loop is nested: everything runs from the timer or the dispatcher.
class FlowGate : public QObject
{
    Q_OBJECT
public:
    FlowGate(SocketArray &sockets, ReceiveDispatcher &receiver, FlowLimiter &limiter,
             QObject *parent = nullptr);

signals:
    // A throttled spell of the slot began or ended. Never emitted from inside the handling of
    // a line, so a receiver may end the slot.
    void throttled(int index, bool started);

private:
    // The dispatcher left a line of the slot waiting.
    void hold(int index);
    void wake();
    void arm();

    SocketArray &m_slots;
    ReceiveDispatcher &m_receiver;
    FlowLimiter &m_limiter;
    QTimer m_timer;
};
