#pragma once

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <vector>

#include "Refusal.h"
#include "RoomStatus.h"

class Canvas;
class PeerTable;
class FlowLimiter;
class Journal;
class RelayRun;
class RoomCounters;
class SlotSender;
class SocketArray;

// Turns what arrives on each slot into message lines and acts on each: draw, clear, show the
// count, answer a ping; then hands it to the relay. Lines of one slot are handled once each,
// in arrival order; a bad line never stops the next one. The complete lines of a delivery are
// relayed, and on their way to the other clients, before the canvas gets them: drawing,
// however long, never holds up the relay. On a server, a line the room's rules do not take
// from its peer (a viewer's, or one that is no drawing line under --peer-lines drawing) is
// dropped right where it is cut: not acted on, relayed, drawn or recorded; and a flow limiter
// may make a peer's lines wait: the rest of its buffer is kept, in order, until Continue.
class ReceiveDispatcher : public QObject
{
    Q_OBJECT
public:
    ReceiveDispatcher(SocketArray &sockets, SlotSender &sender, Canvas &canvas, PeerTable &peers,
                      RoomCounters &counters, QObject *parent = nullptr);

    // Winsock_DataArrival: fetch the slot's bytes and handle every complete line.
    void DataArrival(int index);
    // Handles bytes as if they had just arrived on the slot (DataArrival after the fetch), so
    // tests and fuzzers can feed the receive path without a socket.
    void Receive(int index, QByteArray data);

    // Each peer's line is admitted by the limiter first (a server's peers only; none: all go).
    void setFlowLimiter(FlowLimiter *limiter) { m_flow = limiter; }
    // Handles the lines the slot had waiting, as far as the limiter lets them go now; true
    // when none is left waiting.
    bool Continue(int index);
    // A server's journal gets every line the room takes, as it is taken (none: no journal).
    void setJournal(Journal *journal) { m_journal = journal; }

    // The slot's received text not yet cut into lines starts empty: for a slot just taken
    // or ended, and for every slot when the array is cut back to slot 0.
    void clearBuffer(int index);
    void resetBuffers();
    // A line this long or longer ends its slot.
    int lineLimit() const { return m_lineLimit; }
    // Lines received on the slot since it was taken, the keep-alive's aside.
    qint64 linesFrom(int index) const
    {
        return index >= 0 && index < m_lines.size() ? m_lines[index] : 0;
    }

signals:
    // A "300" line was received.
    void statusChanged(const RoomStatus &status);
    // The slot holds a line of LineLimit characters or more; it must be ended.
    void lineTooLong(int index);
    // A line of the slot was dropped by the room's rules; `code` is its first three bytes.
    void lineRefused(int index, LineRefusal reason, const QByteArray &code);
    // A server received a Clear all from the slot (once per "100" line, as it is handled).
    void clearedBy(int index);
    // The canvas is about to be cleared by a received "100" (what it shows is still there),
    // and has been.
    void aboutToClear();
    void canvasCleared();
    // A line of the slot waits for the limiter, and those after it: the slot is not to be
    // read until they have gone (Continue).
    void held(int index);

private:
    friend class NetworkProbe; // tests read the buffers through it

    // False when the slot held a line too long and was reported.
    bool drain(int index);
    // Acts on one line; true when it is to be relayed.
    bool handleLine(int index, const QByteArray &line, RelayRun &run);
    // Gives the canvas the clears and drawing lines of the deliveries just relayed, in order.
    void paint();

    // A clear or drawing line for the canvas: where it lies in one of m_delivered.
    struct CanvasLine
    {
        size_t delivery;
        qsizetype from;
        qsizetype length;
    };

    SocketArray &m_slots;
    SlotSender &m_sender;
    QVector<QByteArray> m_buffers{{}}; // one per slot: received text not yet cut into lines
    QVector<qint64> m_lines{0};        // one per slot: lines received since it was taken
    int m_lineLimit = 32767;
    Canvas &m_canvas;
    PeerTable &m_peers;
    RoomCounters &m_counters;
    bool m_running = false;
    QVector<int> m_waiting; // slots that received data while a run was active
    FlowLimiter *m_flow = nullptr;
    Journal *m_journal = nullptr;
    std::vector<char> m_held; // by slot: a line waits for the limiter
    // The texts of this run's deliveries (shared, not copied) and their lines for the canvas;
    // both are emptied, keeping their capacity, once the canvas has them.
    std::vector<QByteArray> m_delivered;
    std::vector<CanvasLine> m_forCanvas;
};
