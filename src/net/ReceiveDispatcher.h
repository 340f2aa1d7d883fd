#pragma once

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <vector>

class Canvas;
class RelayRun;
class SlotSender;
struct NetContext;

// Turns what arrives on each slot into message lines and acts on each: draw, clear, show the
// count, answer a ping; then hands it to the relay. Lines of one slot are handled once each,
// in arrival order; a bad line never stops the next one. The complete lines of a delivery are
// relayed, and on their way to the other clients, before the canvas gets them: drawing,
// however long, never holds up the relay.
class ReceiveDispatcher : public QObject
{
    Q_OBJECT
public:
    ReceiveDispatcher(NetContext &context, SlotSender &sender, Canvas &canvas,
                      QObject *parent = nullptr);

    // Winsock_DataArrival: fetch the slot's bytes and handle every complete line.
    void DataArrival(int index);
    // Handles bytes as if they had just arrived on the slot (DataArrival after the fetch), so
    // tests and fuzzers can feed the receive path without a socket.
    void Receive(int index, QByteArray data);

signals:
    void statusChanged(const QString &text);
    // The slot holds a line of LineLimit characters or more; it must be ended.
    void lineTooLong(int index);

private:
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

    NetContext &m_context;
    SlotSender &m_sender;
    Canvas &m_canvas;
    bool m_running = false;
    QVector<int> m_waiting; // slots that received data while a run was active
    // The texts of this run's deliveries (shared, not copied) and their lines for the canvas;
    // both are emptied, keeping their capacity, once the canvas has them.
    std::vector<QByteArray> m_delivered;
    std::vector<CanvasLine> m_forCanvas;
};
