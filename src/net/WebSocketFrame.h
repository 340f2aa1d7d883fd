#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The frames a server writes on a WebSocket connection (never masked). A text frame's payload
// must be UTF-8: bytes that are not (a hostile TCP peer's) are replaced as a browser would
// show them, so one bad line never costs a browser its connection.
namespace WebSocketFrame {

enum Opcode : quint8
{
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xa
};

// Close codes this side sends.
enum CloseCode : quint16
{
    Normal = 1000,
    GoingAway = 1001,
    ProtocolError = 1002,
    UnsupportedData = 1003,
    InvalidPayload = 1007,
    TooBig = 1009
};

// The header of a final, unmasked frame with `length` payload bytes (2, 4 or 10 bytes).
QByteArray header(quint8 opcode, quint64 length);
// One text frame holding `payload`: header and payload in one buffer, to be shared by every
// connection it goes to.
QByteArray text(QByteArrayView payload);
// The parts as text frames, each part a message of its own; a valid part is shared, not
// copied (its frame is a small header part, then the part itself).
QList<QByteArray> textParts(const QList<QByteArray> &parts);
// A close frame with `code` and a short reason (cut to fit a control frame).
QByteArray close(quint16 code, QByteArrayView reason = {});
// The answer to a ping with `payload` (at most 125 bytes).
QByteArray pong(QByteArrayView payload);
// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool isUtf8(QByteArrayView bytes);

} // namespace WebSocketFrame
