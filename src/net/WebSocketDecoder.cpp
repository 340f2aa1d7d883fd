/*
 * Turns the bytes a WebSocket client sends, fed in pieces of any size, into the lines of its text
 * messages, each followed by CR LF, and collects the payloads of pings so they can be answered.
 * feed appends to one buffer and calls frame at a growing offset until a call consumes nothing,
 * because the frame is incomplete, a ping must wait, or the decoder has ended. A fault goes
 * through fail, which records it with its close code and throws away everything buffered. A valid
 * close frame also ends the decoder, with the peer's own code, and after either end feed ignores
 * its input.
 */
#include "WebSocketDecoder.h"

#include "WebSocketFrame.h"

#include <cstring>

namespace {

// A close code a peer may send: the protocol's own, registered ones and the applications'.
bool sendable(quint16 code)
{
    // The codes 1004 to 1006 and 1015 fall outside these ranges, so a close frame carrying 1006
    // fails as BadClose.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

} // namespace

quint16 WebSocketDecoder::codeOf(Fault fault)
{
    // Fault::None maps to a normal close. The text faults get InvalidPayload, and every fault not
    // named here gets ProtocolError.
    switch (fault) {
    case Fault::None:
        return WebSocketFrame::Normal;
    case Fault::Binary:
        return WebSocketFrame::UnsupportedData;
    case Fault::TooLong:
        return WebSocketFrame::TooBig;
    case Fault::LineBreak:
    case Fault::NotUtf8:
        return WebSocketFrame::InvalidPayload;
    default:
        return WebSocketFrame::ProtocolError;
    }
}

void WebSocketDecoder::fail(Fault fault)
{
    m_ended = true;
    m_fault = fault;
    m_closeCode = codeOf(fault);
    m_buffer.clear();
    m_message.clear();
}

void WebSocketDecoder::feed(QByteArrayView bytes, QByteArray &lines, QList<QByteArray> &pings,
                            int pingRoom)
{
    if (m_ended)
        return;
    // Cleared on each feed and set again only when a ping still finds no room for its pong.
    m_waiting = false;
    m_buffer.append(bytes.constData(), bytes.size());
    qsizetype at = 0;
    // Frames are consumed by offset, and the buffer is trimmed once at the end rather than once
    // per frame.
    while (!m_ended) {
        const qsizetype used = frame(at, lines, pings, pingRoom);
        if (used == 0)
            break;
        at += used;
    }
    // After an end, even the bytes following a close frame are dropped.
    if (m_ended)
        m_buffer.clear();
    else if (at > 0)
        m_buffer.remove(0, at);
}

qsizetype WebSocketDecoder::frame(qsizetype at, QByteArray &lines, QList<QByteArray> &pings,
                                  int pingRoom)
{
    const qsizetype available = m_buffer.size() - at;
    // Two bytes hold the flags, the opcode and the 7-bit length.
    if (available < 2)
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(m_buffer.constData() + at);
    const bool final = p[0] & 0x80;
    const quint8 opcode = p[0] & 0x0f;
    const quint8 length7 = p[1] & 0x7f;
    // What the first two bytes say is judged at once, before any payload is held.
    if (p[0] & 0x70)
        return fail(Fault::ReservedBits), 0;
    // A frame from a client must be masked.
    if (!(p[1] & 0x80))
        return fail(Fault::Unmasked), 0;
    const bool control = opcode >= 0x8;
    if (opcode == WebSocketFrame::Binary)
        return fail(Fault::Binary), 0;
    if (opcode != WebSocketFrame::Continuation && opcode != WebSocketFrame::Text &&
        opcode != WebSocketFrame::Close && opcode != WebSocketFrame::Ping &&
        opcode != WebSocketFrame::Pong)
        return fail(Fault::UnknownOpcode), 0;
    // A control frame must be unfragmented and carry at most 125 bytes.
    if (control && (!final || length7 > 125))
        return fail(Fault::BadControl), 0;
    // A continuation is only valid inside a message and a text frame only outside one. Control
    // frames may come between the fragments.
    if ((opcode == WebSocketFrame::Continuation) != m_inMessage && !control)
        return fail(Fault::BadContinuation), 0;

    qsizetype head = 2;
    quint64 length = length7;
    if (length7 == 126) {
        if (available < 4)
            return 0;
        length = (quint64(p[2]) << 8) | p[3];
        // A length must use its shortest form, so 100 written in the 16-bit form fails.
        if (length < 126)
            return fail(Fault::BadLength), 0;
        head = 4;
    } else if (length7 == 127) {
        if (available < 10)
            return 0;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | p[2 + i];
        // The 64-bit form must be at least 65536 with its top bit clear.
        if (length < 0x10000 || (length >> 63))
            return fail(Fault::BadLength), 0;
        head = 10;
    }
    // CR LF makes the line two bytes longer than its message.
    if (!control && quint64(m_message.size()) + length + 2 >= quint64(m_lineLimit))
        return fail(Fault::TooLong), 0;
    // Header, 4-byte mask key and payload: a 5-byte text frame with a 7-bit length takes 2+4+5 =
    // 11 bytes. The length limit above is checked before the whole payload has arrived. With a
    // limit of 32767, a 32765-byte message fails (32765+2 ≥ 32767), so 32764 bytes is the longest
    // message accepted.
    const qsizetype size = head + 4 + qsizetype(length);
    if (available < size)
        return 0;
    // Nothing is consumed, so the ping is decoded again on a later feed once there is room.
    if (opcode == WebSocketFrame::Ping && pings.size() >= pingRoom) {
        m_waiting = true; // its pong would find no room: the ping and the rest wait
        return 0;
    }

    const unsigned char *key = p + head;
    const unsigned char *masked = key + 4;
    QByteArray payload;
    // Control payloads go to a separate buffer, so a ping between fragments does not mix into the
    // message.
    QByteArray &target = control ? payload : m_message;
    const qsizetype start = target.size();
    target.resize(start + qsizetype(length));
    char *out = target.data() + start;
    // Each payload byte is XORed with the mask key byte at its position modulo 4.
    for (qsizetype i = 0; i < qsizetype(length); ++i)
        out[i] = char(masked[i] ^ key[i & 3]);

    switch (opcode) {
    case WebSocketFrame::Continuation:
    case WebSocketFrame::Text:
        m_inMessage = !final;
        if (final)
            finishMessage(lines);
        break;
    case WebSocketFrame::Ping:
        pings << payload;
        break;
    case WebSocketFrame::Close:
        readClose(payload);
        break;
    default: // a pong: nothing was asked
        break;
    }
    return size;
}

void WebSocketDecoder::finishMessage(QByteArray &lines)
{
    const QByteArrayView text(m_message);
    // CR and LF are refused because the output separates lines with CR LF. UTF-8 is checked only
    // on the whole message, since fragments may split a character.
    if (std::memchr(text.constData(), '\r', size_t(text.size())) ||
        std::memchr(text.constData(), '\n', size_t(text.size()))) {
        fail(Fault::LineBreak);
        return;
    }
    if (!WebSocketFrame::isUtf8(text)) {
        fail(Fault::NotUtf8);
        return;
    }
    lines += m_message;
    lines += "\r\n";
    m_message.clear();
}

void WebSocketDecoder::readClose(QByteArrayView payload)
{
    // An empty close payload means a normal close, while a single byte cannot hold a code.
    if (payload.size() == 1) {
        fail(Fault::BadClose);
        return;
    }
    quint16 code = WebSocketFrame::Normal;
    if (payload.size() >= 2) {
        code = quint16((quint8(payload[0]) << 8) | quint8(payload[1]));
        if (!sendable(code)) {
            fail(Fault::BadClose);
            return;
        }
        // Any reason text after the code must be UTF-8.
        if (!WebSocketFrame::isUtf8(payload.sliced(2))) {
            fail(Fault::NotUtf8);
            return;
        }
    }
    m_ended = true;
    m_closeCode = code;
    m_message.clear();
}
