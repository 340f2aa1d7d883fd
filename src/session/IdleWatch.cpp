#include "IdleWatch.h"

#include "net/SocketArray.h"
#include "net/SocketElement.h"

#include <algorithm>

IdleWatch::IdleWatch(SocketArray &sockets, QObject *parent) : QObject(parent), m_sockets(sockets)
{
    m_clock.start();
    connect(&m_sockets, &SocketArray::dataArrival, this,
            [this](int index, qint64) { heardFrom(index); });
    connect(&m_timer, &QTimer::timeout, this, &IdleWatch::check);
}

void IdleWatch::setTimeout(int seconds)
{
    m_seconds = std::max(0, seconds);
    arm();
}

void IdleWatch::setActive(bool active)
{
    m_active = active;
    arm();
}

void IdleWatch::heardFrom(int index)
{
    if (index < 0)
        return;
    if (m_lastHeard.size() <= index)
        m_lastHeard.resize(index + 1);
    m_lastHeard[index] = m_clock.elapsed();
}

void IdleWatch::arm()
{
    if (!m_active || m_seconds == 0) {
        m_timer.stop();
        return;
    }
    // A peer is ended between the timeout and a quarter of it later (at most 5 s later).
    m_timer.start(std::clamp(m_seconds * 1000 / 4, 250, 5000));
}

void IdleWatch::check()
{
    const qint64 now = m_clock.elapsed();
    const qint64 limit = qint64(m_seconds) * 1000;
    for (int i = 1; i <= m_sockets.UBound(); ++i) {
        if (m_sockets[i].State() != SocketState::Connected)
            continue;
        // A slot the server does not read (its flow is held back) is silent by our doing.
        if (m_lastHeard.size() <= i || m_sockets[i].ReadingPaused())
            heardFrom(i); // connected before anyone heard of it, or held: count from now
        if (now - m_lastHeard[i] >= limit) {
            heardFrom(i); // reported once; the slot is ended by whoever hears this
            emit idle(i);
        }
    }
}
