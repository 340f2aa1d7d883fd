#pragma once

#include <QObject>
#include <QTimer>

class SlotSender;
struct NetContext;

// The client's keep-alive: every 65,535 ms a connected client sends "600 Ping" to the
// server. The timer runs in both roles; the server's ticks do nothing.
class KeepAlive : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 65535;

    KeepAlive(NetContext &context, SlotSender &sender, QObject *parent = nullptr);

    // timerPing_Timer: one tick.
    void timerPing_Timer();
    const QTimer &timerPing() const { return m_timerPing; }
    // Restarts the timer with another interval (tests shorten it).
    void setInterval(int ms);

private:
    NetContext &m_context;
    SlotSender &m_sender;
    QTimer m_timerPing;
};
