#pragma once

// A browser peer on a raw socket, so a test can choose what a browser cannot: the address it
// comes from (127.0.0.2), the request's target and header lines (a key in the query, a
// subprotocol, X-Forwarded-For). It reads the answer to the upgrade, then the server's text
// frames, each holding whole lines, as lines; what it sends goes as masked text frames.
#include "RawPeer.h"
#include "WebFrames.h"

#include <QByteArray>
#include <QStringList>

class RawWebPeer
{
public:
    // Connects and sends the upgrade for `target` with further `fields` ("Name: value\r\n"...).
    RawWebPeer(quint16 port, const QByteArray &target, const QByteArray &fields = {},
               const char *from = nullptr)
        : peer(port, 0, from)
    {
        if (!peer.ok())
            return;
        const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
        peer.send("GET " + target + " HTTP/1.1\r\nHost: " + host +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                  "Origin: http://" +
                  host + "\r\n" + fields + "\r\n");
    }

    bool ok() const { return peer.ok(); }

    // Waits for the answer's head; its status (101 when upgraded), 0 when none came.
    int answer()
    {
        if (status == 0 && peer.waitFor([&] { return peer.received.contains("\r\n\r\n"); })) {
            const qsizetype end = peer.received.indexOf("\r\n\r\n");
            head = peer.received.left(end + 2);
            peer.received.remove(0, end + 4);
            status = head.mid(9, 3).toInt();
        }
        return status;
    }
    // A field of the answer's head ("Sec-WebSocket-Protocol"); empty when absent.
    QByteArray field(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

    // One line as a message.
    bool send(const QByteArray &line) { return peer.send(WebFrames::masked(0x1, line)); }
    // Waits until `text` has come as a line of its own.
    bool waitForMessage(const QString &text)
    {
        return peer.waitFor([&] {
            takeFrames();
            return messages.contains(text);
        });
    }
    // Waits until the server has closed the connection (a close frame or its end).
    bool waitForEnd()
    {
        return peer.waitFor([&] {
            takeFrames();
            return closed || !peer.drain();
        });
    }
    // Takes what has come so far as lines.
    void take()
    {
        peer.drain();
        takeFrames();
    }
    // Sends a ping line and waits for its pong: every message the server owed this peer
    // before it is in `messages` then.
    bool roundTrip() { return send("600 Ping") && waitForMessage(QStringLiteral("610 Pong")); }

    RawPeer peer;
    QByteArray head;
    int status = 0;
    QStringList messages;
    bool closed = false;
    int closeCode = 0;      // of the server's close frame
    QList<qint64> payloads; // the length of every frame received, in order

private:
    // The whole frames received so far (the server's are never masked) as messages.
    void takeFrames()
    {
        QByteArray &data = peer.received;
        for (;;) {
            if (data.size() < 2)
                return;
            const quint8 opcode = quint8(data[0]) & 0x0f;
            qsizetype length = quint8(data[1]) & 0x7f;
            qsizetype at = 2;
            if (length == 126) {
                if (data.size() < 4)
                    return;
                length = (qsizetype(quint8(data[2])) << 8) | quint8(data[3]);
                at = 4;
            } else if (length == 127) {
                if (data.size() < 10)
                    return;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | quint8(data[i]);
                at = 10;
            }
            if (data.size() < at + length)
                return;
            payloads << length;
            if (opcode == 0x1) {
                for (const QByteArray &line : data.mid(at, length).split('\n')) {
                    if (!line.isEmpty())
                        messages << QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
                }
            } else if (opcode == 0x8) {
                closed = true;
                closeCode = length >= 2 ? (quint8(data[at]) << 8) | quint8(data[at + 1]) : 1005;
            }
            data.remove(0, at + length);
        }
    }
};
