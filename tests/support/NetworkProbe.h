#pragma once

#include "net/KeepAlive.h"
#include "net/NetContext.h"
#include "net/Network.h"
#include "net/ReceiveDispatcher.h"
#include "net/SlotSender.h"
#include "net/SocketElement.h"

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

    void timerPing_Timer() { m_net.m_keepAlive->timerPing_Timer(); }
    const QTimer &timerPing() const { return m_net.m_keepAlive->timerPing(); }
    void setPingInterval(int ms) { m_net.m_keepAlive->setInterval(ms); }

    int HistPos() const { return context().History.HistPos(); }
    QByteArray History(int index) const { return context().History.entry(index); } // 0..500
    QByteArray historyReplay() const { return context().History.replay(); }        // for a newcomer

    int UBound() const { return context().Winsock.UBound(); } // highest loaded slot
    // 0 closed, 2 listening, 6 connecting, 7 connected; -1 no such slot.
    qint16 SlotState(int index) const
    {
        if (index < 0 || index > UBound())
            return -1;
        return context().Winsock[index].State();
    }
    int RecvBufCount() const { return int(context().RecvBuf.size()); }
    QByteArray RecvBuf(int index) const { return context().RecvBuf.value(index); }

    // Unsent bytes beyond which a client slot is ended.
    qint64 outputLimit() const { return context().OutputLimit; }
    void setOutputLimit(qint64 bytes) { m_net.m_context->OutputLimit = bytes; }
    int lineLimit() const { return context().LineLimit; }

private:
    const NetContext &context() const { return *m_net.m_context; }

    Network &m_net;
};
