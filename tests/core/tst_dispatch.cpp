// The receive side: cutting lines out of what arrives, acting on each code, relaying, the
// ping answer, and the client's keep-alive.
#include "../support/FreePort.h"
#include "../support/LoopbackClient.h"
#include "canvas/Canvas.h"
#include "net/Network.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

constexpr int WaitMs = 5000;

// A listening server with raw clients A (slot 1) and B (slot 2), welcomes taken off.
struct ServerPair
{
    Canvas canvas;
    Network net{canvas};
    std::unique_ptr<RawClient> a, b;

    bool start()
    {
        net.Mode = 1;
        net.Port = freePort();
        net.SockStart();
        a = std::make_unique<RawClient>(net.ListeningPort());
        if (!QTest::qWaitFor([&] { return net.ConnCount() == 2; }, WaitMs))
            return false;
        b = std::make_unique<RawClient>(net.ListeningPort());
        if (!QTest::qWaitFor(
                [&] {
                    return net.ConnCount() == 3 && a->received.endsWith("300 3\r\n") &&
                           b->received.endsWith("300 2\r\n300 3\r\n");
                },
                WaitMs))
            return false;
        a->received.clear();
        b->received.clear();
        return true;
    }
};

// A client Network connected to a raw server played by the test.
struct ClientPeer
{
    QTcpServer peer;
    Canvas canvas;
    Network net{canvas};
    QTcpSocket *link = nullptr;
    QByteArray received; // what the client sent

    bool start()
    {
        if (!peer.listen(QHostAddress::LocalHost, 0))
            return false;
        net.Mode = 0;
        net.Server = QStringLiteral("127.0.0.1");
        net.Port = peer.serverPort();
        net.SockStart();
        if (!QTest::qWaitFor([&] { return peer.hasPendingConnections() && net.SlotState(0) == 7; },
                             WaitMs))
            return false;
        link = peer.nextPendingConnection();
        QObject::connect(link, &QTcpSocket::readyRead, link,
                         [this] { received += link->readAll(); });
        return true;
    }
};

} // namespace

class tst_Dispatch : public QObject
{
    Q_OBJECT

private slots:
    void serverActsThenRelays_data();
    void serverActsThenRelays();
    void twoLinesInOneDelivery();
    void lineSplitOverTwoDeliveries();
    void manyLinesKeepOrder();
    void pingAnsweredAndNextLineHandledAtOnce();
    void clearFromClientLeavesJustThatLine();
    void clientCountStatus_data();
    void clientCountStatus();
    void clientDrawsAndDoesNotAnswer();
    void clientClearKeepsRingEmpty();
    void keepAliveTimer();
    void keepAliveOnlyFromConnectedClient();
    void pingRoundTrip();
};

void tst_Dispatch::serverActsThenRelays_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("draws");
    QTest::addColumn<QString>("status");
    QTest::newRow("segment") << QByteArray("110 10 20 30 20 255 5\r\n") << true << QString();
    QTest::newRow("ellipse") << QByteArray("120 50 50 20 1 0 1\r\n") << true << QString();
    QTest::newRow("box") << QByteArray("130 40 30 100 50 BF 255 1\r\n") << true << QString();
    QTest::newRow("pen too wide") << QByteArray("110 1 2 3 4 255 40000\r\n") << false << QString();
    QTest::newRow("field missing") << QByteArray("110 1 2 3\r\n") << false << QString();
    QTest::newRow("count") << QByteArray("300 7\r\n") << false << QStringLiteral("7 人接続中");
    QTest::newRow("unknown code") << QByteArray("999 x\r\n") << false << QString();
    QTest::newRow("pong") << QByteArray("610 Pong\r\n") << false << QString();
    QTest::newRow("lone LF") << QByteArray("\n") << false << QString();
    QTest::newRow("empty line") << QByteArray("\r\n") << false << QString();
    QTest::newRow("short") << QByteArray("10\n") << false << QString();
}

void tst_Dispatch::serverActsThenRelays()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, draws);
    QFETCH(QString, status);
    ServerPair server;
    QVERIFY(server.start());
    QSignalSpy statuses(&server.net, &Network::statusChanged);
    const int histPos = server.net.HistPos();
    server.a->socket.write(line);
    QTRY_COMPARE_WITH_TIMEOUT(server.b->received, line, WaitMs);
    QCOMPARE(server.net.History(histPos), line);
    QCOMPARE(server.net.HistPos(), histPos + 1);
    QCOMPARE(!isWhite(server.canvas), draws);
    QCOMPARE(server.net.RecvBuf(1), QByteArray());
    if (status.isEmpty())
        QCOMPARE(statuses.count(), 0);
    else
        QCOMPARE(statuses.last().at(0).toString(), status);
    // Never back to the sender.
    server.net.SockSend("999 marker\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.a->received, QByteArray("999 marker\r\n"), WaitMs);
}

void tst_Dispatch::twoLinesInOneDelivery()
{
    ServerPair server;
    QVERIFY(server.start());
    const QByteArray lines = "110 10 20 30 20 255 5\r\n999 second\r\n";
    server.a->socket.write(lines);
    QTRY_COMPARE_WITH_TIMEOUT(server.b->received, lines, WaitMs);
    const int histPos = server.net.HistPos();
    QCOMPARE(server.net.History(histPos - 2), QByteArray("110 10 20 30 20 255 5\r\n"));
    QCOMPARE(server.net.History(histPos - 1), QByteArray("999 second\r\n"));
    QVERIFY(!isWhite(server.canvas));
}

void tst_Dispatch::lineSplitOverTwoDeliveries()
{
    ServerPair server;
    QVERIFY(server.start());
    server.a->socket.write("110 10 20 3");
    QTRY_COMPARE_WITH_TIMEOUT(server.net.RecvBuf(1), QByteArray("110 10 20 3"), WaitMs);
    QVERIFY(isWhite(server.canvas));
    server.a->socket.write("0 20 255 5\r\n999 ");
    QTRY_COMPARE_WITH_TIMEOUT(server.b->received, QByteArray("110 10 20 30 20 255 5\r\n"), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.net.RecvBuf(1), QByteArray("999 "), WaitMs);
    QVERIFY(!isWhite(server.canvas));
}

void tst_Dispatch::manyLinesKeepOrder()
{
    ServerPair server;
    QVERIFY(server.start());
    QByteArray lines;
    for (int i = 0; i < 3000; ++i)
        lines +=
            "110 " + QByteArray::number(i % 400) + " 5 9 9 " + QByteArray::number(i) + " 1\r\n";
    server.a->socket.write(lines);
    QTRY_COMPARE_WITH_TIMEOUT(server.b->received.size(), lines.size(), WaitMs);
    QCOMPARE(server.b->received, lines);
    // The ring holds the last 501 of them, oldest first.
    QCOMPARE(server.net.historyReplay(), lines.right(server.net.historyReplay().size()));
    QCOMPARE(server.net.historyReplay().count('\n'), 501);
}

void tst_Dispatch::pingAnsweredAndNextLineHandledAtOnce()
{
    ServerPair server;
    QVERIFY(server.start());
    const int histPos = server.net.HistPos();
    // One delivery; nothing follows it on that connection.
    server.a->socket.write("600 Ping\r\n110 10 20 30 20 255 5\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.a->received, QByteArray("610 Pong\r\n"), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.b->received, QByteArray("110 10 20 30 20 255 5\r\n"), WaitMs);
    QCOMPARE(server.net.HistPos(), histPos + 1); // the ping is not recorded
    QCOMPARE(server.net.History(histPos), QByteArray("110 10 20 30 20 255 5\r\n"));
    QCOMPARE(server.net.RecvBuf(1), QByteArray());
    QVERIFY(!isWhite(server.canvas));
}

void tst_Dispatch::clearFromClientLeavesJustThatLine()
{
    ServerPair server;
    QVERIFY(server.start());
    server.net.SockSend("110 10 20 30 20 255 5\r\n");
    server.canvas.line(10, 20, 30, 20, 255);
    QTRY_VERIFY_WITH_TIMEOUT(server.a->received.endsWith('\n'), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.b->received.endsWith('\n'), WaitMs);
    server.b->received.clear();
    server.a->socket.write("100 Cls\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.b->received, QByteArray("100 Cls\r\n"), WaitMs);
    QVERIFY(isWhite(server.canvas));
    QCOMPARE(server.net.historyReplay(), QByteArray("100 Cls\r\n"));
    QCOMPARE(server.net.HistPos(), 1);
}

void tst_Dispatch::clientCountStatus_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("status");
    QTest::newRow("3") << QByteArray("300 3\r\n") << QStringLiteral("3 人接続中");
    QTest::newRow("12 extra") << QByteArray("300 12 extra\r\n") << QStringLiteral("12 人接続中");
    QTest::newRow("nothing") << QByteArray("300 \r\n") << QStringLiteral(" 人接続中");
    QTest::newRow("LF only") << QByteArray("300 5\n") << QStringLiteral("5\n 人接続中");
    QTest::newRow("not a number") << QByteArray("300 abc\r\n") << QStringLiteral("abc 人接続中");
}

void tst_Dispatch::clientCountStatus()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, status);
    ClientPeer client;
    QVERIFY(client.start());
    QSignalSpy statuses(&client.net, &Network::statusChanged);
    client.link->write(line);
    QVERIFY(statuses.wait(WaitMs));
    QCOMPARE(statuses.count(), 1);
    QCOMPARE(statuses.at(0).at(0).toString(), status);
}

void tst_Dispatch::clientDrawsAndDoesNotAnswer()
{
    ClientPeer client;
    QVERIFY(client.start());
    QSignalSpy statuses(&client.net, &Network::statusChanged);
    client.link->write("610 Pong\r\n600 Ping\r\n110 10 20 30 20 255 5\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!isWhite(client.canvas), WaitMs);
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(client.net.RecvBuf(0), QByteArray());
    // Nothing went back before this.
    client.net.SockSend("999 end\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("999 end\r\n"), WaitMs);
    QCOMPARE(client.net.HistPos(), 0);
}

void tst_Dispatch::clientClearKeepsRingEmpty()
{
    ClientPeer client;
    QVERIFY(client.start());
    client.link->write("110 10 20 30 20 255 5\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!isWhite(client.canvas), WaitMs);
    client.link->write("100 anything\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(isWhite(client.canvas), WaitMs);
    QVERIFY(client.net.historyReplay().isEmpty());
}

void tst_Dispatch::keepAliveTimer()
{
    Canvas canvas;
    Network net(canvas);
    QCOMPARE(net.pingInterval(), 65535);
    QVERIFY(net.pingActive());
    net.timerPing_Timer(); // a client that is not connected: nothing to send, nothing breaks
    QCOMPARE(net.SlotState(0), qint16(0));
    net.Mode = 1;
    QVERIFY(net.pingActive()); // runs in both roles
}

void tst_Dispatch::keepAliveOnlyFromConnectedClient()
{
    ClientPeer client;
    QVERIFY(client.start());
    client.net.timerPing_Timer();
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("600 Ping\r\n"), WaitMs);

    ServerPair server;
    QVERIFY(server.start());
    const int histPos = server.net.HistPos();
    server.net.timerPing_Timer(); // the server never pings
    server.net.SockSend("999 marker\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.a->received, QByteArray("999 marker\r\n"), WaitMs);
    QCOMPARE(server.net.HistPos(), histPos + 1);
}

void tst_Dispatch::pingRoundTrip()
{
    Canvas serverCanvas;
    Network server(serverCanvas);
    server.Mode = 1;
    server.Port = freePort();
    server.SockStart();
    Canvas canvas;
    Network client(canvas);
    client.Mode = 0;
    client.Server = QStringLiteral("127.0.0.1");
    client.Port = server.ListeningPort();
    client.SockStart();
    QSignalSpy statuses(&client, &Network::statusChanged);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 3, WaitMs); // connected, count twice
    const int histPos = server.HistPos();
    client.timerPing_Timer();
    client.SockSend("999 after ping\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.History(histPos), QByteArray("999 after ping\r\n"), WaitMs);
    QCOMPARE(server.HistPos(), histPos + 1);
    // The pong goes out before this count line, changes nothing and stays nowhere.
    server.SockSend("300 9\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 4, WaitMs);
    QCOMPARE(statuses.last().at(0).toString(), QStringLiteral("9 人接続中"));
    QCOMPARE(client.RecvBuf(0), QByteArray());
    QCOMPARE(client.SlotState(0), qint16(7));
}

QTEST_GUILESS_MAIN(tst_Dispatch)
#include "tst_dispatch.moc"
