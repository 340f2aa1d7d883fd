#pragma once

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <vector>

#include "RoomStatus.h"

class Canvas;
class RelayRun;
class RoomCounters;
class SlotSender;
class SocketArray;

// Turns what arrives on each slot into message lines and acts on each: draw, clear, show the
// count, answer a ping; then hands it to the relay. Lines of one slot are handled once each,
// in arrival order; a bad line never stops the next one. The complete lines of a delivery are
// relayed, and on their way to the other clients, before the canvas gets them: drawing,
// however long, never holds up the relay.
class ReceiveDispatcher : public QObject
{
    Q_OBJECT
public:
    ReceiveDispatcher(SocketArray &sockets, SlotSender &sender, Canvas &canvas,
                      RoomCounters &counters, QObject *parent = nullptr);

    // Winsock_DataArrival: fetch the slot's bytes and handle every complete line.
    void DataArrival(int index);
    // Handles bytes as if they had just arrived on the slot (DataArrival after the fetch), so
    // tests and fuzzers can feed the receive path without a socket.
    void Receive(int index, QByteArray data);

    // The slot's received text not yet cut into lines starts empty: for a slot just taken
    // or ended, and for every slot when the array is cut back to slot 0.
    void clearBuffer(int index);
    void resetBuffers();
    // A line this long or longer ends its slot.
    int lineLimit() const { return m_lineLimit; }

signals:
    // A "300" line was received.
    void statusChanged(const RoomStatus &status);
    // The slot holds a line of LineLimit characters or more; it must be ended.
    void lineTooLong(int index);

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
    int m_lineLimit = 32767;
    Canvas &m_canvas;
    RoomCounters &m_counters;
    bool m_running = false;
    QVector<int> m_waiting; // slots that received data while a run was active
    // The texts of this run's deliveries (shared, not copied) and their lines for the canvas;
    // both are emptied, keeping their capacity, once the canvas has them.
    std::vector<QByteArray> m_delivered;
    std::vector<CanvasLine> m_forCanvas;
};
