#include "KeepAlive.h"

#include "net/SlotSender.h"
#include "protocol/MessageComposer.h"

KeepAlive::KeepAlive(SlotSender &sender, QObject *parent) : QObject(parent), m_sender(sender)
{
    // A coarse timer of 20 s or more is rounded to whole seconds (66 s here); the interval
    // is meant to the millisecond.
    m_timerPing.setTimerType(Qt::PreciseTimer);
    m_timerPing.setInterval(IntervalMs);
    connect(&m_timerPing, &QTimer::timeout, this, &KeepAlive::timerPing_Timer);
    m_timerPing.start();
}

void KeepAlive::timerPing_Timer()
{
    if (m_sender.isServer())
        return;
    m_sender.SockSend(Protocol::ComposePing()); // dropped unless slot 0 is connected
}
