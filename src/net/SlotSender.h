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

    // Sends between BeginBatch and the matching EndBatch go out together at its end (one
    // system call per slot instead of one per line).
    void BeginBatch() { ++m_batchDepth; }
    void EndBatch();

signals:
    // Slot's unsent bytes passed the output limit; it is still open when this is emitted.
    void outputOverflow(int slot);

private:
    void flushWritten();
    // Unsent bytes of a slot that count against the output limit.
    qint64 backlog(int slot);

    NetContext &m_context;
    int m_batchDepth = 0;
    PictureReplay *m_picture = nullptr;
    // By slot: bytes queued since the newcomer's replay, or -1 when no replay is on its way.
    std::vector<qint64> m_afterReplay;
    std::vector<int> m_written;    // slots sent to in this batch
    std::vector<char> m_isWritten; // by slot: listed in m_written
};
