#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <vector>

class PictureReplay;
class RelayRun;
struct NetContext;

// Every line that leaves this copy: own lines to the peers (SockSend), received lines to the
// other clients (SockRelay), the ring to a newcomer (HistorySend), and the pong answer. The
// server records what it sends and relays. Sends are queued by the sockets and handed to the
// system once a batch of them is done, so nothing here waits or yields; a slot whose unsent
// bytes then pass the output limit is reported, never waited for. What is left of a
// newcomer's replay does not count: the ring bounds it, and it may well exceed the limit.
// Replays and large relays are shared between slots, not copied; all unsent bytes together
// are held to the output budget, by reporting the slots that hold the most.
class SlotSender : public QObject
{
    Q_OBJECT
public:
    explicit SlotSender(NetContext &context, QObject *parent = nullptr);

    void SockSend(const QByteArray &line);
    void SockRelay(const QByteArray &line, int from);
    // SockRelay for every line of the run: one write per client, the same bytes and order.
    void SockRelay(const RelayRun &run, int from);
    void HistorySend(int slot);
    // With a picture, a newcomer gets that picture's replay (bounded by its size, like the
    // ring) and the current count in place of the ring; null (the default) replays the ring.
    void setPictureReplay(PictureReplay *picture) { m_picture = picture; }
    void HistoryClear();
    // Sends straight to one slot: not recorded, not to the others.
    void SendTo(int slot, QByteArrayView data);
    // As SendTo, sharing `buffer` for a large rest instead of copying it.
    void SendTo(int slot, const QByteArray &buffer, qsizetype from, qsizetype length);

    // Sends between BeginBatch and the matching EndBatch go out together at its end (one
    // system call per slot instead of one per line).
    void BeginBatch() { ++m_batchDepth; }
    void EndBatch();

signals:
    // Slot's unsent bytes passed the output limit; it is still open when this is emitted.
    void outputOverflow(int slot);
    // All unsent bytes together passed the output budget; the slot is one of those holding
    // the most, and is still open when this is emitted.
    void budgetExceeded(int slot);

private:
    void flushWritten();
    void noteWritten(int slot);
    void checkBudget();

    NetContext &m_context;
    int m_batchDepth = 0;
    PictureReplay *m_picture = nullptr;
    bool m_queued = false;         // some slot of this batch kept unsent bytes
    std::vector<int> m_written;    // slots sent to in this batch
    std::vector<char> m_isWritten; // by slot: listed in m_written
};
