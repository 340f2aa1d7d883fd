#include "SlotSender.h"

#include "NewcomerReplay.h"
#include "RelayRun.h"
#include "SocketArray.h"
#include "SocketElement.h"
#include "WebSocketFrame.h"

#include <algorithm>

SlotSender::SlotSender(SocketArray &sockets, QObject *parent) : QObject(parent), m_slots(sockets) {}

int SlotSender::SockSend(const QByteArray &line, RingPlace place)
{
    int sent = 0;
    BeginBatch();
    if (!isServer()) {
        // Not connected (connecting or closed): dropped, nothing queued for later.
        if (m_slots[0].State() == SocketState::Connected)
            sent += SendTo(0, line);
    } else {
        // Browsers share one frame of the line, as the others share the line.
        QByteArray frame;
        const int upper = m_slots.UBound();
        for (int i = 1; i <= upper && i <= m_slots.UBound(); ++i) {
            SocketElement &element = m_slots[i];
            if (element.State() != SocketState::Connected)
                continue;
            if (!element.SpeaksWebSocket()) {
                sent += sendBytes(i, line, 0, line.size());
                continue;
            }
            if (frame.isEmpty())
                frame = WebSocketFrame::text(line);
            sent += sendBytes(i, frame, 0, frame.size());
        }
        record(line, place);
    }
    EndBatch();
    return sent;
}

void SlotSender::record(const QByteArray &line, RingPlace place)
{
    forgetFramedReplay();
    if (place == RingPlace::ReplaceNewest)
        m_history.replaceNewest(line);
    else
        m_history.record(line);
}

int SlotSender::SockRelay(const RelayRun &run, int from)
{
    if (!isServer() || run.isEmpty())
        return 0;
    int sent = 0;
    BeginBatch();
    // The run is framed once, when the first browser needs it; every browser shares that
    // frame as the TCP peers share the run.
    QByteArray frame;
    const int upper = m_slots.UBound();
    for (int i = 1; i <= upper && i <= m_slots.UBound(); ++i) {
        SocketElement &element = m_slots[i];
        if (i == from || element.State() != SocketState::Connected)
            continue;
        if (!element.SpeaksWebSocket()) {
            sent += sendBytes(i, run.textBuffer(), run.textOffset(), run.text().size());
            continue;
        }
        if (frame.isEmpty())
            frame = WebSocketFrame::text(run.text());
        sent += sendBytes(i, frame, 0, frame.size());
    }
    forgetFramedReplay();
    m_history.record(run);
    EndBatch();
    return sent;
}

qint64 SlotSender::HistorySend(int slot)
{
    if (!isServer() || slot < 1 || slot > m_slots.UBound())
        return 0;
    // A newcomer that has already gone gets nothing.
    if (m_slots[slot].State() != SocketState::Connected)
        return 0;
    const auto bytesOf = [](const QList<QByteArray> &parts) {
        qint64 bytes = 0;
        for (const QByteArray &part : parts)
            bytes += part.size();
        return bytes;
    };
    // A browser gets each part as a text frame: the parts stay shared, only small headers
    // are its own.
    const auto framed = [this, slot](const QList<QByteArray> &parts) {
        return m_slots[slot].SpeaksWebSocket() ? WebSocketFrame::textParts(parts) : parts;
    };
    if (m_replay) {
        // Shared by every newcomer while it is unchanged; it ends with the count the ring
        // would have ended with.
        const QList<QByteArray> parts = framed(m_replay->replayParts());
        BeginBatch();
        const bool sent = m_slots[slot].SendReplay(parts, false);
        if (sent)
            noteWritten(slot);
        EndBatch();
        return sent ? bytesOf(parts) : 0;
    }
    // The ring's own lines, shared by every newcomer; they leave at once, in one system call.
    const QList<QByteArray> parts =
        m_slots[slot].SpeaksWebSocket() ? framedReplay() : m_history.replayParts();
    if (parts.isEmpty())
        return 0;
    BeginBatch();
    const bool sent = m_slots[slot].SendReplay(parts, true);
    if (sent)
        noteWritten(slot);
    EndBatch();
    return sent ? bytesOf(parts) : 0;
}

void SlotSender::SendReplayToAll(const QList<QByteArray> &parts)
{
    if (!isServer())
        return;
    BeginBatch();
    QList<QByteArray> frames; // for browsers, made once
    const int upper = m_slots.UBound();
    for (int i = 1; i <= upper && i <= m_slots.UBound(); ++i) {
        SocketElement &element = m_slots[i];
        if (element.State() != SocketState::Connected)
            continue;
        if (element.SpeaksWebSocket() && frames.isEmpty())
            frames = WebSocketFrame::textParts(parts);
        if (element.SendReplay(element.SpeaksWebSocket() ? frames : parts, false))
            noteWritten(i);
    }
    EndBatch();
}

QList<QByteArray> SlotSender::framedReplay()
{
    if (m_framedReplay.isEmpty() || m_framedVersion != m_history.version()) {
        m_framedReplay = WebSocketFrame::textParts(m_history.replayParts());
        m_framedVersion = m_history.version();
    }
    return m_framedReplay;
}

void SlotSender::HistoryClear()
{
    forgetFramedReplay();
    m_history.clear();
}

bool SlotSender::SendTo(int slot, QByteArrayView data)
{
    if (slot < 0 || slot > m_slots.UBound())
        return false;
    if (m_slots[slot].SpeaksWebSocket()) {
        const QByteArray frame = WebSocketFrame::text(data);
        return sendBytes(slot, frame, 0, frame.size());
    }
    BeginBatch();
    const bool sent = m_slots[slot].SendData(data, false); // out with the batch
    if (sent)
        noteWritten(slot);
    EndBatch();
    return sent;
}

bool SlotSender::SendTo(int slot, const QByteArray &buffer, qsizetype from, qsizetype length)
{
    if (slot < 0 || slot > m_slots.UBound())
        return false;
    if (m_slots[slot].SpeaksWebSocket()) {
        const QByteArray frame = WebSocketFrame::text(QByteArrayView(buffer).sliced(from, length));
        return sendBytes(slot, frame, 0, frame.size());
    }
    return sendBytes(slot, buffer, from, length);
}

bool SlotSender::sendBytes(int slot, const QByteArray &buffer, qsizetype from, qsizetype length)
{
    if (slot < 0 || slot > m_slots.UBound())
        return false;
    BeginBatch();
    const bool sent = m_slots[slot].SendShared(buffer, from, length, false);
    if (sent)
        noteWritten(slot);
    EndBatch();
    return sent;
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
        if (slot > m_slots.UBound())
            continue;
        SocketElement &element = m_slots[slot];
        element.Flush();
        if (!isServer() || slot == 0 || element.BytesToWrite() == 0)
            continue;
        m_queued = true;
        if (element.Backlog() > m_outputLimit)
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
    qint64 retired = m_history.retiredBytes();
    qint64 total = retired;
    SocketArray &winsock = m_slots;
    for (int i = 1; i <= winsock.UBound(); ++i) {
        const SocketElement &element = winsock[i];
        if (element.State() != SocketState::Connected || element.BytesToWrite() == 0)
            continue;
        holders.push_back({i, element.BytesToWrite()});
        total += element.Backlog();
    }
    if (total <= m_outputBudget)
        return;
    std::stable_sort(holders.begin(), holders.end(),
                     [](const Holder &a, const Holder &b) { return a.unsent > b.unsent; });
    for (const Holder &holder : holders) {
        if (total <= m_outputBudget)
            break;
        const SocketElement &element = winsock[holder.slot];
        if (element.State() != SocketState::Connected)
            continue;
        total -= element.Backlog();
        emit budgetExceeded(holder.slot); // reset at once: its share of the ring is let go
        const qint64 left = m_history.retiredBytes();
        total -= retired - left;
        retired = left;
    }
}
