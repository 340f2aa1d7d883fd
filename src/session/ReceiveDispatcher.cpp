#include "ReceiveDispatcher.h"

#include "FlowLimiter.h"
#include "Journal.h"
#include "PeerTable.h"
#include "RoomCounters.h"
#include "canvas/Canvas.h"
#include "net/RelayRun.h"
#include "net/SlotSender.h"
#include "net/SocketArray.h"
#include "net/SocketElement.h"
#include "protocol/MessageComposer.h"

#include <cstring>

namespace {

bool hasCode(QByteArrayView line, const char *code)
{
    const size_t length = std::strlen(code);
    return size_t(line.size()) >= length && std::memcmp(line.data(), code, length) == 0;
}

// The count of a "300" line as received: from the fifth character up to the first blank or
// CR, or to the end of the line.
QByteArray countText(const QByteArray &line)
{
    qsizetype end = 4;
    while (end < line.size() && line[end] != ' ' && line[end] != '\r')
        ++end;
    return end > 4 ? line.mid(4, end - 4) : QByteArray();
}

} // namespace

ReceiveDispatcher::ReceiveDispatcher(SocketArray &sockets, SlotSender &sender, Canvas &canvas,
                                     PeerTable &peers, RoomCounters &counters, QObject *parent)
    : QObject(parent), m_slots(sockets), m_sender(sender), m_canvas(canvas), m_peers(peers),
      m_counters(counters)
{
    connect(&m_slots, &SocketArray::dataArrival, this,
            [this](int index, qint64) { DataArrival(index); });
}

void ReceiveDispatcher::clearBuffer(int index)
{
    if (index < 0)
        return;
    if (m_buffers.size() < index + 1)
        m_buffers.resize(index + 1);
    if (m_lines.size() < index + 1)
        m_lines.resize(index + 1);
    m_buffers[index].clear();
    m_lines[index] = 0;
    if (size_t(index) < m_held.size())
        m_held[size_t(index)] = false;
}

void ReceiveDispatcher::resetBuffers()
{
    m_buffers = QVector<QByteArray>(1);
    m_lines = QVector<qint64>(1);
    m_held.clear();
}

bool ReceiveDispatcher::Continue(int index)
{
    if (index < 0 || index > m_slots.UBound() || index >= m_buffers.size())
        return true;
    if (m_running)
        return false; // never from inside a run; the gate asks again at its next wake-up
    Receive(index, QByteArray());
    return size_t(index) >= m_held.size() || !m_held[size_t(index)];
}

void ReceiveDispatcher::DataArrival(int index)
{
    if (index < 0 || index > m_slots.UBound())
        return;
    Receive(index, m_slots[index].GetData());
}

void ReceiveDispatcher::Receive(int index, QByteArray data)
{
    if (index < 0 || index > m_slots.UBound())
        return;
    if (index >= m_buffers.size())
        return; // no buffer for this slot: the bytes are dropped
    QByteArray &buffer = m_buffers[index];
    bool restWaits = false; // data holds the delivery after the line that ends the buffer's
    if (buffer.isEmpty()) {
        buffer = std::move(data); // shared, not copied
    } else if (const qsizetype lf = m_running ? -1 : data.indexOf('\n'); lf >= 0) {
        // Only the first line finishes the unfinished one; the rest of the delivery is
        // handled where it arrived rather than copied behind it.
        buffer.append(data.constData(), lf + 1);
        data.remove(0, lf + 1); // moves no bytes while the delivery is ours alone
        restWaits = !data.isEmpty();
    } else {
        buffer.append(data);
    }

    // Nothing below yields, but should a handler ever reach the event loop, a nested arrival
    // only queues its slot: lines stay in order and each is handled once.
    if (m_running) {
        if (!m_waiting.contains(index))
            m_waiting.append(index);
        return;
    }
    m_running = true;
    m_sender.BeginBatch(); // what this delivery makes us send goes out in one go
    if (drain(index) && restWaits && index < m_buffers.size()) {
        QByteArray &rest = m_buffers[index];
        if (rest.isEmpty())
            rest = std::move(data);
        else
            rest.append(data);
        drain(index);
    }
    while (!m_waiting.isEmpty())
        drain(m_waiting.takeFirst());
    m_sender.EndBatch(); // relayed: handed to the system for every other client
    paint();
    m_running = false;
}

bool ReceiveDispatcher::drain(int index)
{
    if (index >= m_buffers.size())
        return false;
    // Work on the buffer taken out of the table, cutting with an offset, so a delivery of
    // many lines costs one pass and one final shift.
    QByteArray buffer = std::move(m_buffers[index]);
    m_buffers[index].clear();
    const qsizetype limit = m_lineLimit;
    qsizetype from = 0;
    bool tooLong = false;
    qint64 received = 0; // complete lines, added to the figures once per delivery
    const size_t delivery = m_delivered.size();
    bool kept = false;                           // the buffer is in m_delivered
    const bool drawn = m_canvas.drawsReceived(); // else its picture stays blank: nothing to give
    const bool server = m_sender.isServer();
    qint64 lines = 0; // the peer's own lines, the keep-alive's aside
    const bool ruled = server && m_peers.mayRefuseLines(index); // the room may refuse lines
    // Only a server holds its peers to a flow; a client takes all its server sends.
    FlowLimiter *const flow = m_flow && m_flow->active() && index > 0 && server ? m_flow : nullptr;
    bool waits = false;
    // The lines of one delivery arrived together: one look at the clock for all of them.
    const qint64 arrival = m_journal && server ? m_journal->now() : 0;
    qint64 history = 0; // relayed lines the journal keeps
    {
        // Relayed once the delivery is handled: one write per other client. It shares the
        // buffer only until then, so the final shift below copies nothing more.
        RelayRun run(buffer);
        const char *const text = buffer.constData(); // nothing changes the buffer meanwhile
        const qsizetype size = buffer.size();
        for (;;) {
            const void *end = std::memchr(text + from, '\n', size_t(size - from));
            const qsizetype lf = end ? static_cast<const char *>(end) - text : -1;
            if (lf < 0) {
                tooLong = buffer.size() - from >= limit;
                break;
            }
            const qsizetype length = lf + 1 - from;
            if (length >= limit) {
                tooLong = true;
                break;
            }
            // A view into the buffer; what keeps a line copies it.
            const QByteArray line = QByteArray::fromRawData(text + from, length);
            // Every line a peer sends passes its flow first, a viewer's too: what the room
            // will not take still costs the server to read.
            if (flow && !flow->admit(index, line)) {
                waits = true; // this line and the rest stay in the buffer, in order
                break;
            }
            ++received;
            if (ruled) {
                if (const std::optional<LineRefusal> refusal = m_peers.lineRefusal(index, line)) {
                    // Only the first of a peer's is reported: its log line must not grow
                    // with what the peer sends.
                    if (m_peers.firstLineRefusal(index))
                        emit lineRefused(index, *refusal,
                                         QByteArray(text + from, qMin<qsizetype>(length, 3)));
                    from = lf + 1;
                    continue;
                }
            }
            if (handleLine(index, line, run)) {
                ++lines; // the keep-alive is answered, not counted
                if (server) {
                    run.add(from, length); // a client relays nothing
                    if (m_journal && JournalRecord::isHistory(line))
                        ++history;
                }
            }
            if (drawn && hasCode(line, "1")) {
                if (!kept) {
                    m_delivered.push_back(buffer); // shared: the final shift copies the rest
                    kept = true;
                }
                m_forCanvas.push_back({delivery, from, length});
            }
            from = lf + 1;
        }
        // The journal takes what is relayed as one run, in the order it is relayed.
        if (history > 0)
            m_journal->lines(index, run.text(), history, arrival);
        const int recipients = m_sender.SockRelay(run, index);
        m_counters.received(received);
        if (recipients > 0)
            m_counters.delivered(run.count(), run.text().size(), recipients);
    }
    if (index < m_lines.size())
        m_lines[index] += lines;
    if (index >= m_buffers.size())
        return false;
    if (m_held.size() <= size_t(index))
        m_held.resize(size_t(index) + 1);
    m_held[size_t(index)] = waits;
    if (tooLong) {
        m_buffers[index].clear();
        emit lineTooLong(index);
        return false;
    }
    // Bytes that arrived while the lines were handled belong after the unfinished rest.
    buffer.remove(0, from);
    QByteArray &slotBuffer = m_buffers[index];
    if (slotBuffer.isEmpty())
        slotBuffer = std::move(buffer);
    else
        slotBuffer.prepend(buffer);
    if (waits)
        emit held(index);
    return true;
}

void ReceiveDispatcher::paint()
{
    for (const CanvasLine &entry : m_forCanvas) {
        const QByteArray &text = m_delivered[entry.delivery];
        const QByteArrayView line(text.constData() + entry.from, entry.length);
        if (hasCode(line, "100")) {
            emit aboutToClear();
            m_canvas.clear(); // also drops what the canvas still had pending
            emit canvasCleared();
        } else {
            m_canvas.receive(line); // queued, drawn when the event loop is idle
        }
    }
    m_forCanvas.clear();
    m_delivered.clear();
}

bool ReceiveDispatcher::handleLine(int index, const QByteArray &line, RelayRun &run)
{
    const bool server = m_sender.isServer();
    // Clears and drawing lines reach the canvas once the delivery is relayed (paint()).
    if (hasCode(line, "100")) {
        if (server) {
            m_sender.HistoryClear();
            run.forgetRecorded();
            emit clearedBy(index);
            m_counters.cleared();
        }
    } else if (hasCode(line, "300")) {
        emit statusChanged(RoomStatus::counted(countText(line)));
    } else if (hasCode(line, "600")) {
        // Answered straight to the sender, never relayed or recorded. The lines after it in
        // the buffer are handled now rather than left waiting for the next delivery.
        if (server) {
            static const QByteArray pong = Protocol::ComposePong();
            if (m_sender.SendTo(index, pong))
                m_counters.sent(pong.size());
        }
        return false;
    }
    return true;
}
