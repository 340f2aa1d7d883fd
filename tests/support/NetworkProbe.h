#pragma once

#include "net/RelayRun.h"
#include "net/SlotSender.h"
#include "net/SocketArray.h"
#include "net/SocketElement.h"
#include "session/ConnectionControl.h"
#include "session/KeepAlive.h"
#include "session/Network.h"
#include "session/ReceiveDispatcher.h"

#include <QByteArray>
#include <QTimer>

// What tests and tools see inside a Network beyond what the window uses: the slots, the
// receive buffers, the history ring, the keep-alive timer and the steps the events drive.
class NetworkProbe
{
public:
    explicit NetworkProbe(Network &net) : m_net(net) {}

    // As if the bytes arrived on the slot.
    void Receive(int index, const QByteArray &data) { m_net.m_dispatcher->Receive(index, data); }
    void HistorySend(int slot) { m_net.m_sender->HistorySend(slot); }
    // The run to every client, as if it came from no slot; the clients it went to.
    int Relay(const RelayRun &run) { return m_net.m_sender->SockRelay(run, 0); }
    // Unsent bytes of a slot.
    qint64 BytesToWrite(int index) const { return (*m_net.m_slots)[index].BytesToWrite(); }

    void timerPing_Timer() { m_net.m_keepAlive->timerPing_Timer(); }
    const QTimer &timerPing() const { return m_net.m_keepAlive->m_timerPing; }
    void setPingInterval(int ms) { m_net.m_keepAlive->m_timerPing.start(ms); }

    int HistPos() const { return ring().HistPos(); }
    QByteArray History(int index) const { return ring().entry(index); } // 0..500
    QByteArray historyReplay() const { return ring().replay(); }        // for a newcomer

    int UBound() const { return m_net.m_slots->UBound(); } // highest loaded slot
    // 0 closed, 2 listening, 6 connecting, 7 connected; -1 no such slot.
    qint16 SlotState(int index) const
    {
        if (index < 0 || index > UBound())
            return -1;
        return qint16((*m_net.m_slots)[index].State());
    }
    int RecvBufCount() const { return int(m_net.m_dispatcher->m_buffers.size()); }
    QByteArray RecvBuf(int index) const { return m_net.m_dispatcher->m_buffers.value(index); }

    // Unsent bytes beyond which a client slot is ended.
    qint64 outputLimit() const { return m_net.m_sender->outputLimit(); }
    void setOutputLimit(qint64 bytes) { m_net.m_sender->setOutputLimit(bytes); }
    int lineLimit() const { return m_net.m_dispatcher->lineLimit(); }

private:
    const HistoryRing &ring() const { return m_net.m_sender->history(); }

    Network &m_net;
};
