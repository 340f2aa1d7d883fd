#pragma once

#include <QObject>
#include <QTimer>

class SlotSender;

// The client's keep-alive: every 65,535 ms a connected client sends "600 Ping" to the
// server. The timer runs in both roles; the server's ticks do nothing.
class KeepAlive : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 65535;

    explicit KeepAlive(SlotSender &sender, QObject *parent = nullptr);

    // timerPing_Timer: one tick.
    void timerPing_Timer();

private:
    friend class NetworkProbe; // tests read the timer and shorten it

    SlotSender &m_sender;
    QTimer m_timerPing;
};
