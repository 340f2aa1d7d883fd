#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The frames a browser sends on one WebSocket connection, read strictly and within bounds:
// masked frames only, text messages in one frame or several, pings, pongs and the close. Each
// whole text message becomes one line (its bytes and CR LF); one that would reach the line
// limit with them, that holds CR or LF, or that is not UTF-8 ends the connection, as does any
// frame the protocol forbids. At most one frame (bounded by the limit) and one receive are held.
// The first close or fault ends the decoding: nothing after it is read.
class WebSocketDecoder
{
public:
    // Why a connection was ended for what it sent.
    enum class Fault
    {
        None,
        Unmasked,        // a client frame without its mask
        ReservedBits,    // RSV1..3 set: no extension was agreed
        Binary,          // a binary message: lines are text
        UnknownOpcode,   // an opcode the protocol does not define
        BadControl,      // a control frame in pieces or longer than 125 bytes
        BadLength,       // a length not in its shortest form, or past 2^63
        BadContinuation, // a continuation without a message, or a message inside one
        TooLong,         // the message would reach the line limit
        LineBreak,       // CR or LF inside a message
        NotUtf8,         // a text message or close reason that is not UTF-8
        BadClose         // a close frame with a code no endpoint may send
    };

    explicit WebSocketDecoder(qsizetype lineLimit = 32767) : m_lineLimit(lineLimit) {}

    // A message whose line (with CR LF) would be this long or longer ends the connection.
    void setLineLimit(qsizetype limit) { m_lineLimit = limit; }

    // Reads `bytes` after what is held: whole messages go to `lines`, ping payloads to
    // `pings`, in order. Stops for good at a close or a fault. With `pingRoom` pings taken, a
    // further ping and what follows it stay held (waiting() is then true) until the next feed.
    void feed(QByteArrayView bytes, QByteArray &lines, QList<QByteArray> &pings,
              int pingRoom = 1 << 30);
    // A ping is held for want of room: feed again (with no bytes) once there is.
    bool waiting() const { return m_waiting; }

    // A close came or a fault was found: nothing more is read.
    bool ended() const { return m_ended; }
    Fault fault() const { return m_fault; }
    // The close code to send: the peer's own (an echo), or the one its fault calls for.
    quint16 closeCode() const { return m_closeCode; }
    // Bytes held: an unfinished frame, and the message it belongs to.
    qsizetype held() const { return m_buffer.size() + m_message.size(); }

    // The close code a fault calls for.
    static quint16 codeOf(Fault fault);

private:
    void fail(Fault fault);
    // Reads one frame at m_buffer[at]; its size, or 0 when it is not all there (or ended).
    qsizetype frame(qsizetype at, QByteArray &lines, QList<QByteArray> &pings, int pingRoom);
    void finishMessage(QByteArray &lines);
    void readClose(QByteArrayView payload);

    qsizetype m_lineLimit;
    QByteArray m_buffer;  // received bytes not yet decoded
    QByteArray m_message; // the text of a message whose last frame has not come
    bool m_inMessage = false;
    bool m_ended = false;
    bool m_waiting = false;
    Fault m_fault = Fault::None;
    quint16 m_closeCode = 1000;
};
