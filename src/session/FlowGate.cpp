#include "FlowGate.h"

#include "FlowLimiter.h"
#include "ReceiveDispatcher.h"
#include "net/SocketArray.h"
#include "net/SocketElement.h"

#include <algorithm>

FlowGate::FlowGate(SocketArray &sockets, ReceiveDispatcher &receiver, FlowLimiter &limiter,
                   QObject *parent)
    : QObject(parent), m_slots(sockets), m_receiver(receiver), m_limiter(limiter)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a batch's worth of lines, not a coarse slice more
    connect(&m_timer, &QTimer::timeout, this, &FlowGate::wake);
    connect(&m_receiver, &ReceiveDispatcher::held, this, &FlowGate::hold);
}

void FlowGate::hold(int index)
{
    m_slots[index].PauseReading();
    if (m_limiter.hold(index)) {
        // Told once the current event is over, and only if the same spell still goes on.
        QMetaObject::invokeMethod(
            this,
            [this, index] {
                if (m_limiter.throttled(index))
                    emit throttled(index, true);
            },
            Qt::QueuedConnection);
    }
    arm();
}

void FlowGate::wake()
{
    for (const int index : m_limiter.due()) {
        if (index > m_slots.UBound() || m_slots[index].State() != SocketState::Connected) {
            m_limiter.forget(index); // ended meanwhile: what it had waiting goes with it
            continue;
        }
        if (m_receiver.Continue(index)) {
            m_limiter.release(index);
            m_slots[index].ResumeReading();
        }
    }
    for (const int index : m_limiter.settled())
        emit throttled(index, false);
    arm();
}

void FlowGate::arm()
{
    const qint64 next = m_limiter.nextEvent();
    if (next < 0) {
        m_timer.stop();
        return;
    }
    // Whole milliseconds, rounded up: a timer never fires early, so the slot is due when woken.
    const qint64 ms = std::max<qint64>(0, (next - m_limiter.now() + 999'999) / 1'000'000);
    m_timer.start(int(std::min<qint64>(ms, 3'600'000)));
}
