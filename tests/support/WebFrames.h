#pragma once

// What a browser puts on the wire for its WebSocket, for raw peers that attack one: the
// upgrade request and masked client frames.
#include <QByteArray>
#include <QString>

namespace WebFrames {

// The upgrade request of a page of `origin` for ws://127.0.0.1:PORT/ws.
inline QByteArray handshake(quint16 port, const QString &origin)
{
    return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Origin: " +
           origin.toLatin1() + "\r\n\r\n";
}

// One final frame as a client sends it (masked); `opcode` 0x1 text, 0x9 ping.
inline QByteArray masked(quint8 opcode, const QByteArray &payload)
{
    QByteArray frame;
    frame += char(0x80 | opcode);
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char((payload.size() >> 8) & 0xff);
        frame += char(payload.size() & 0xff);
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame += char(payload[i] ^ key[i % 4]);
    return frame;
}

// Any client frame, also one the protocol forbids: `first` is the first byte as sent (FIN,
// RSV1..3, opcode); `lengthBytes` 0 picks the shortest length form, 2 or 8 forces that one;
// unmasked when `mask` is false.
inline QByteArray frame(quint8 first, const QByteArray &payload, bool mask = true,
                        int lengthBytes = 0)
{
    QByteArray out;
    out += char(first);
    const quint64 size = quint64(payload.size());
    const char maskBit = mask ? char(0x80) : char(0);
    if (lengthBytes == 0)
        lengthBytes = size < 126 ? 0 : size <= 0xffff ? 2 : 8;
    if (lengthBytes == 0) {
        out += char(maskBit | char(size));
    } else if (lengthBytes == 2) {
        out += char(maskBit | 126);
        out += char(size >> 8);
        out += char(size & 0xff);
    } else {
        out += char(maskBit | 127);
        for (int i = 7; i >= 0; --i)
            out += char(size >> (8 * i));
    }
    const char key[4] = {0x37, 0x1a, 0x5c, 0x02};
    if (mask)
        out.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out += mask ? char(payload[i] ^ key[i % 4]) : payload[i];
    return out;
}

} // namespace WebFrames
