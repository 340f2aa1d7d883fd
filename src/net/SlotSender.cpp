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
                SendTo(i, line, 0, line.size());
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
            SendTo(i, line, 0, line.size()); // the same shared bytes for every recipient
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
            SendTo(i, run.textBuffer(), run.textOffset(), run.text().size());
    }
    m_context.History.record(run);
    EndBatch();
}

void SlotSender::HistorySend(int slot)
{
    if (!m_context.isServer() || slot < 1 || slot > m_context.Winsock.UBound())
        return;
    // A newcomer that has already gone gets nothing.
    if (m_context.Winsock[slot].State() != SocketElement::Connected)
        return;
    if (m_picture) {
        // The picture so far, shared by every newcomer while it is unchanged, then the count
        // the ring would have ended with.
        BeginBatch();
        if (m_context.Winsock[slot].SendReplay(
                {m_picture->text(), Protocol::ComposeCount(m_context.ConnCount)}, false))
            noteWritten(slot);
        EndBatch();
        return;
    }
    // The ring's own lines, shared by every newcomer; they leave at once, in one system call.
    const QList<QByteArray> parts = m_context.History.replayParts();
    if (parts.isEmpty())
        return;
    BeginBatch();
    if (m_context.Winsock[slot].SendReplay(parts, true))
        noteWritten(slot);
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
    if (m_context.Winsock[slot].SendData(data, false)) // out with the batch
        noteWritten(slot);
    EndBatch();
}

void SlotSender::SendTo(int slot, const QByteArray &buffer, qsizetype from, qsizetype length)
{
    if (slot < 0 || slot > m_context.Winsock.UBound())
        return;
    BeginBatch();
    if (m_context.Winsock[slot].SendShared(buffer, from, length, false))
        noteWritten(slot);
    EndBatch();
}

void SlotSender::noteWritten(int slot)
{
    if (m_isWritten.size() <= size_t(slot))
        m_isWritten.resize(size_t(slot) + 1, 0);
    if (!m_isWritten[size_t(slot)]) {
        m_isWritten[size_t(slot)] = 1;
        m_written.push_back(slot);
    }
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
        if (!m_context.isServer() || slot == 0 || element.BytesToWrite() == 0)
            continue;
        m_queued = true;
        if (element.Backlog() > m_context.OutputLimit)
            emit outputOverflow(slot);
    }
    m_written.clear();
    if (std::exchange(m_queued, false))
        checkBudget();
    --m_batchDepth;
}

void SlotSender::checkBudget()
{
    // All unsent bytes together: what the slots queued after their replays, and the lines
    // that are gone from the ring but still owed to a newcomer (the ring's current lines are
    // the ring's own, however many newcomers share them).
    struct Holder
    {
        int slot;
        qint64 unsent;
    };
    std::vector<Holder> holders;
    qint64 retired = m_context.History.retiredBytes();
    qint64 total = retired;
    SocketArray &winsock = m_context.Winsock;
    for (int i = 1; i <= winsock.UBound(); ++i) {
        const SocketElement &element = winsock[i];
        if (element.State() != SocketElement::Connected || element.BytesToWrite() == 0)
            continue;
        holders.push_back({i, element.BytesToWrite()});
        total += element.Backlog();
    }
    if (total <= m_context.OutputBudget)
        return;
    std::stable_sort(holders.begin(), holders.end(),
                     [](const Holder &a, const Holder &b) { return a.unsent > b.unsent; });
    for (const Holder &holder : holders) {
        if (total <= m_context.OutputBudget)
            break;
        const SocketElement &element = winsock[holder.slot];
        if (element.State() != SocketElement::Connected)
            continue;
        total -= element.Backlog();
        emit budgetExceeded(holder.slot); // reset at once: its share of the ring is let go
        const qint64 left = m_context.History.retiredBytes();
        total -= retired - left;
        retired = left;
    }
}
