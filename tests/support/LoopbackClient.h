#pragma once

// A client over loopback that only speaks the wire protocol and keeps everything it receives,
// for a server in this process or in another one. It lives on Qt's event loop; RawPeer is the
// client for what Qt would not do (never read, reset mid-line).
#include "Waits.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QtTest>

class LoopbackClient
{
public:
    explicit LoopbackClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            const QByteArray bytes = socket.readAll();
            received += bytes;
            receivedTotal += bytes.size();
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // Waits until the connection is made; false when it is refused or takes too long.
    bool connected()
    {
        return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(WaitMs);
    }
    bool gone() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    void send(const QByteArray &text)
    {
        socket.write(text);
        socket.flush();
    }

    // Waits until `text` has arrived as a whole line of its own.
    bool waitForLine(const QByteArray &text)
    {
        return QTest::qWaitFor(
            [&] { return received.startsWith(text) || received.contains("\n" + text); }, WaitMs);
    }
    // Waits until `text` has arrived, then hands back everything up to and including it.
    QByteArray takeUntil(const QByteArray &text, int ms = WaitMs)
    {
        (void)QTest::qWaitFor([&] { return received.contains(text); }, ms);
        const qsizetype at = received.indexOf(text);
        if (at < 0)
            return "(timed out; had: " + received.left(2000) + ")";
        const QByteArray taken = received.left(at + text.size());
        received.remove(0, taken.size());
        return taken;
    }
    // A ping's round trip: everything the server sent this client before answering it. Lines
    // of one connection are handled in order, so all that earlier events owed this client is
    // in there.
    QByteArray takeUntilPong(int ms = WaitMs)
    {
        send("600 Ping\r\n");
        QByteArray taken = takeUntil("610 Pong\r\n", ms);
        if (taken.endsWith("610 Pong\r\n"))
            taken.chop(10);
        return taken;
    }

    // Waits until the server has ended the connection.
    bool waitForEnd()
    {
        return QTest::qWaitFor([&] { return gone(); }, WaitMs);
    }
    // Closes it in order and waits until it is closed.
    void close()
    {
        socket.disconnectFromHost();
        if (!gone())
            socket.waitForDisconnected(WaitMs);
    }

    QTcpSocket socket;
    QByteArray received;
    qint64 receivedTotal = 0; // every byte ever received, taken or not
};
