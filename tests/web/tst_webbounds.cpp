// Every bound of a TCP peer holds for a browser peer: a bad or oversized message ends only
// that peer, --max-clients counts browsers, and a browser that does not read is ended by its
// slot's backlog bound. Pongs count in a browser's backlog: one that pings without reading has
// its frames left unread until it reads again, so it holds a bounded amount.
#include "../support/RawPeer.h"
#include "../support/WebFrames.h"
#include "../support/WebRoom.h"
#include "session/DropReason.h"

#include <QPointer>
#include <QtTest>

class TestWebBounds : public QObject
{
    Q_OBJECT

private slots:
    void badMessageEndsOnlyThatPeer_data();
    void badMessageEndsOnlyThatPeer();
    void maxClientsCountsWebPeers();
    void backlogBoundEndsWebPeerThatDoesNotRead();
    void pingsHoldFramesUntilPongsAreRead();
};

void TestWebBounds::badMessageEndsOnlyThatPeer_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ends");
    QTest::newRow("binary") << true << "110 1 2 3 4 0 1" << true;
    QTest::newRow("CR inside") << false << "999 a\rb" << true;
    QTest::newRow("LF inside") << false << "999 a\nb" << true;
    QTest::newRow("CR LF at its end") << false << "999 a\r\n" << true;
    QTest::newRow("100000 bytes") << false << QString(100000, 'x') << true;
    QTest::newRow("32767 bytes") << false << QString(32767, 'x') << true;
    // With CR LF these reach the line limit of every slot.
    QTest::newRow("32766 bytes") << false << QString(32766, 'x') << true;
    QTest::newRow("32765 bytes") << false << QString(32765, 'x') << true;
    QTest::newRow("32764 bytes passes") << false << QString(32764, 'x') << false;
}

void TestWebBounds::badMessageEndsOnlyThatPeer()
{
    QFETCH(bool, binary);
    QFETCH(QString, message);
    QFETCH(bool, ends);
    WebRoom room;
    QVERIFY(room.start(1));
    WebClient *bad = room.joinWeb();
    WebClient *good = room.joinWeb();
    QVERIFY(bad && good);
    QVERIFY(room.settle());
    room.forget();
    LoopbackClient &tcp = room.server.client(1);

    bad->socket.sendTextMessage(QStringLiteral("999 before"));
    if (binary)
        bad->socket.sendBinaryMessage(message.toUtf8());
    else
        bad->socket.sendTextMessage(message);
    if (!ends) {
        const QByteArray line = message.toUtf8() + "\r\n";
        QVERIFY(QTest::qWaitFor([&] { return tcp.received == "999 before\r\n" + line; }, WaitMs));
        QVERIFY(good->waitForLine(message));
        QCOMPARE(room.server.net.ConnCount(), 4);
        return;
    }
    // That peer ends and is counted as gone; what it sent before still went round.
    QVERIFY(bad->waitForEnd());
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 3; }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return tcp.received.endsWith(countLine(3)); }, WaitMs));
    QVERIFY(tcp.received.startsWith("999 before\r\n"));
    QVERIFY(!tcp.received.contains("xxxx"));
    QVERIFY(good->waitForLine(QStringLiteral("300 3")));
    QCOMPARE(good->socket.state(), QAbstractSocket::ConnectedState);

    // The others go on, both ways.
    room.forget();
    good->socket.sendTextMessage(QStringLiteral("110 1 1 9 9 0 1"));
    QVERIFY(QTest::qWaitFor([&] { return tcp.received == "110 1 1 9 9 0 1\r\n"; }, WaitMs));
    tcp.socket.write("110 2 2 8 8 0 1\r\n");
    QVERIFY(good->waitForLine(QStringLiteral("110 2 2 8 8 0 1")));
}

void TestWebBounds::maxClientsCountsWebPeers()
{
    WebRoom room;
    room.server.net.setMaxClients(2);
    QVERIFY(room.start(1));
    WebClient *first = room.joinWeb();
    QVERIFY(first);
    QVERIFY(room.settle());
    room.forget();

    // A third client, browser or TCP, is turned away without anybody noticing.
    WebClient extraWeb(room.webPort(), room.ownOrigin());
    QVERIFY(extraWeb.waitForEnd());
    LoopbackClient extraTcp(room.server.port());
    QVERIFY(QTest::qWaitFor([&] { return extraTcp.gone(); }, WaitMs));
    QVERIFY(room.settle());
    QCOMPARE(room.server.net.ConnCount(), 3);
    QVERIFY(extraWeb.received.isEmpty());
    QVERIFY(!room.server.client(1).received.contains("300 4"));
    // The browser hears why: 4000 and the HTTP status of a full room.
    QCOMPARE(int(extraWeb.socket.closeCode()), 4503);
    QCOMPARE(extraWeb.socket.closeReason(), QStringLiteral("room full"));

    // Once the web peer has left, a browser gets in again.
    first->socket.close();
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 2; }, WaitMs));
    QVERIFY(room.joinWeb());
    QCOMPARE(room.server.net.ConnCount(), 3);
}

void TestWebBounds::backlogBoundEndsWebPeerThatDoesNotRead()
{
    WebRoom room;
    room.server.probe.setOutputLimit(256 * 1024);
    QVERIFY(room.start(1));

    // A browser that completes its handshake and then never reads.
    RawPeer stuck(room.webPort(), 4096);
    QVERIFY(stuck.ok());
    const QByteArray handshake =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(room.webPort()) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Origin: " +
        room.ownOrigin().toLatin1() + "\r\n\r\n";
    QVERIFY(stuck.send(handshake));
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 3; }, WaitMs));
    QCOMPARE(room.server.probe.SlotState(2), qint16(7));

    // Its browser's buffer, the pair and then the slot's own queue fill; the slot's bound
    // ends it as it would end a TCP peer that does not read.
    QSignalSpy dropped(&room.server.net, &Network::slotDropped);
    const QByteArray line = "999 " + QByteArray(1000, 'y') + "\r\n";
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += line;
    room.server.client(1).socket.write(flood);
    QVERIFY(QTest::qWaitFor([&] { return !dropped.isEmpty(); }, 60000));
    QCOMPARE(dropped.first().at(0).toInt(), 2);
    QCOMPARE(dropped.first().at(1).value<DropReason>(), DropReason::Backlog);
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 2; }, WaitMs));
    // Its connection is reset: the server holds nothing more for it.
    QVERIFY(QTest::qWaitFor([&] { return !stuck.drain(); }, 20000));

    // The room goes on: a new browser joins and draws.
    QVERIFY(
        QTest::qWaitFor([&] { return room.server.client(1).socket.bytesToWrite() == 0; }, 60000));
    // Its pong comes once the server has taken the whole flood.
    room.server.client(1).received.clear();
    room.server.client(1).socket.write("600 Ping\r\n");
    QVERIFY(QTest::qWaitFor([&] { return room.server.client(1).received.contains("610 Pong\r\n"); },
                            60000));
    WebClient *fresh = room.joinWeb();
    QVERIFY(fresh);
    room.server.client(1).received.clear();
    fresh->socket.sendTextMessage(QStringLiteral("110 3 3 7 7 0 1"));
    QVERIFY(QTest::qWaitFor(
        [&] { return room.server.client(1).received.endsWith("110 3 3 7 7 0 1\r\n"); }, WaitMs));
}

void TestWebBounds::pingsHoldFramesUntilPongsAreRead()
{
    WebRoom room;
    QVERIFY(room.start(1));
    RawPeer pinger(room.webPort(), 4096);
    QVERIFY(pinger.ok());
    QVERIFY(pinger.send(WebFrames::handshake(room.webPort(), room.ownOrigin())));
    QVERIFY(QTest::qWaitFor(
        [&] {
            pinger.drain();
            return room.server.net.ConnCount() == 3 && pinger.received.contains("300 3");
        },
        WaitMs));
    constexpr int slot = 2;

    // Pings, their pongs never read, until the slot's unsent pongs pass what it may hold: its
    // frames are then left unread.
    const QByteArray pings = [] {
        QByteArray burst;
        for (int i = 0; i < 1000; ++i)
            burst += WebFrames::masked(0x9, QByteArray(125, 'p'));
        return burst;
    }();
    QByteArray outgoing;
    qint64 sent = 0;
    const auto push = [&] {
        while (!outgoing.isEmpty()) {
            const ssize_t n = ::send(pinger.fd, outgoing.constData(), size_t(outgoing.size()),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                return;
            outgoing.remove(0, n);
            sent += n;
        }
    };
    // Unsent pongs past which no ping is read, and the pongs of one receive on top.
    constexpr qint64 bound = 64 * 1024 + 64 * 1024;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (room.server.probe.BytesToWrite(slot) > 64 * 1024)
                return true;
            if (outgoing.isEmpty() && sent < 256 * 1024 * 1024)
                outgoing = pings;
            push();
            return false;
        },
        60000));
    QVERIFY(room.server.probe.BytesToWrite(slot) <= bound);

    // A stroke sent now waits behind the unread pings: a TCP peer's round trip meanwhile does
    // not bring it, and the slot holds no more than its bound.
    outgoing += WebFrames::masked(0x1, "110 1 1 2 2 0 1");
    LoopbackClient &tcp = room.server.client(1);
    tcp.received.clear();
    tcp.socket.write("600 Ping\r\n");
    QVERIFY(QTest::qWaitFor(
        [&] {
            push();
            return tcp.received.contains("610 Pong\r\n");
        },
        WaitMs));
    QVERIFY(!tcp.received.contains("110 1 1 2 2 0 1"));
    QVERIFY(room.server.probe.BytesToWrite(slot) <= bound);

    // Once the pinger reads, its frames are taken again and the stroke goes round.
    QVERIFY(QTest::qWaitFor(
        [&] {
            pinger.drain();
            pinger.received.clear();
            push();
            return tcp.received.contains("110 1 1 2 2 0 1\r\n");
        },
        60000));
    QCOMPARE(room.server.net.ConnCount(), 3);
}

QTEST_GUILESS_MAIN(TestWebBounds)
#include "tst_webbounds.moc"
