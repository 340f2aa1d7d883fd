#include "SlotSender.h"

#include "NetContext.h"
#include "RelayRun.h"
#include "SocketElement.h"
#include "canvas/PictureReplay.h"
#include "protocol/MessageComposer.h"

#include <algorithm>

SlotSender::SlotSender(NetContext &context, QObject *parent) : QObject(parent), m_context(context)
{
}

void SlotSender::SockSend(const QByteArray &line)
{
    BeginBatch();
    if (!m_context.isServer()) {
        // Not connected (connecting or closed): dropped, nothing queued for later.
        if (m_context.Winsock[0].State() == SocketElement::Connected)
            SendTo(0, line);
    } else {
        const int upper = m_context.Winsock.UBound();
        for (int i = 1; i <= upper && i <= m_context.Winsock.UBound(); ++i) {
            if (m_context.Winsock[i].State() == SocketElement::Connected)
                SendTo(i, line);
        }
        m_context.History.record(line);
    }
    EndBatch();
}

void SlotSender::SockRelay(const QByteArray &line, int from)
{
    if (!m_context.isServer())
        return;
    BeginBatch();
    const int upper = m_context.Winsock.UBound();
    for (int i = 1; i <= upper && i <= m_context.Winsock.UBound(); ++i) {
        if (i != from && m_context.Winsock[i].State() == SocketElement::Connected)
            SendTo(i, line); // the same shared bytes for every recipient
    }
    m_context.History.record(line);
    EndBatch();
}

void SlotSender::SockRelay(const RelayRun &run, int from)
{
    if (!m_context.isServer() || run.isEmpty())
        return;
    BeginBatch();
    const int upper = m_context.Winsock.UBound();
    for (int i = 1; i <= upper && i <= m_context.Winsock.UBound(); ++i) {
        if (i != from && m_context.Winsock[i].State() == SocketElement::Connected)
            SendTo(i, run.text());
    }
    m_context.History.record(run);
    EndBatch();
}

void SlotSender::HistorySend(int slot)
{
    if (!m_context.isServer() || slot < 1 || slot > m_context.Winsock.UBound())
        return;
    if (m_afterReplay.size() <= size_t(slot))
        m_afterReplay.resize(size_t(slot) + 1, -1);
    m_afterReplay[size_t(slot)] = -1; // whatever the slot held before is gone
    // A newcomer that has already gone gets nothing.
    if (m_context.Winsock[slot].State() != SocketElement::Connected)
        return;
    if (m_picture) {
        // The picture so far, then the count the ring would have ended with.
        BeginBatch();
        SendTo(slot, m_picture->text());
        SendTo(slot, Protocol::ComposeCount(m_context.ConnCount));
        m_afterReplay[size_t(slot)] = 0;
        EndBatch();
        return;
    }
    const QByteArray text = m_context.History.replay();
    if (text.isEmpty())
        return;
    BeginBatch();
    SendTo(slot, text); // the whole ring in one send
    m_afterReplay[size_t(slot)] = 0;
    EndBatch();
}

void SlotSender::HistoryClear()
{
    m_context.History.clear();
}

void SlotSender::SendTo(int slot, QByteArrayView data)
{
    if (slot < 0 || slot > m_context.Winsock.UBound())
        return;
    BeginBatch();
    if (m_context.Winsock[slot].SendData(data)) {
        if (m_isWritten.size() <= size_t(slot))
            m_isWritten.resize(size_t(slot) + 1, 0);
        if (!m_isWritten[size_t(slot)]) {
            m_isWritten[size_t(slot)] = 1;
            m_written.push_back(slot);
        }
        if (size_t(slot) < m_afterReplay.size() && m_afterReplay[size_t(slot)] >= 0)
            m_afterReplay[size_t(slot)] += data.size();
    }
    EndBatch();
}

void SlotSender::EndBatch()
{
    if (--m_batchDepth == 0)
        flushWritten();
}

void SlotSender::flushWritten()
{
    // Flushing now, rather than leaving it to the event loop (which writes one block per
    // turn), keeps the backlog of a client that reads near zero; what stays queued after a
    // flush is what the client has not taken.
    ++m_batchDepth; // an overflow handler's own sends join this flush
    for (size_t n = 0; n < m_written.size(); ++n) {
        const int slot = m_written[n];
        m_isWritten[size_t(slot)] = 0;
        if (slot > m_context.Winsock.UBound())
            continue;
        SocketElement &element = m_context.Winsock[slot];
        element.Flush();
        if (m_context.isServer() && slot > 0 && backlog(slot) > m_context.OutputLimit)
            emit outputOverflow(slot);
    }
    m_written.clear();
    --m_batchDepth;
}

qint64 SlotSender::backlog(int slot)
{
    const qint64 unsent = m_context.Winsock[slot].BytesToWrite();
    if (size_t(slot) >= m_afterReplay.size() || m_afterReplay[size_t(slot)] < 0)
        return unsent;
    // Bytes leave in the order they were queued: unsent bytes beyond those queued after the
    // replay are the replay's rest.
    const qint64 after = m_afterReplay[size_t(slot)];
    if (unsent <= after)
        m_afterReplay[size_t(slot)] = -1; // the replay is out
    return std::min(unsent, after);
}
