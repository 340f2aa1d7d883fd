// The receive side: cutting lines out of what arrives, acting on each code, relaying, the
// ping answer, and the client's keep-alive.
#include "../support/NetworkFixture.h"
#include "session/KeepAlive.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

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
    void keepAliveTicksPingFromConnectedClient();
    void keepAliveTicksSilentOtherwise();
    void keepAliveOnlyFromConnectedClient();
    void pingRoundTrip();
};

// Each row is one line written by client 1. "draws" says whether the server canvas gets ink, and
// "status" is the expected status text, empty when none may appear.
void tst_Dispatch::serverActsThenRelays_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("draws");
    QTest::addColumn<QString>("status");
    QTest::newRow("segment") << QByteArray("110 10 20 30 20 255 5\r\n") << true << QString();
    QTest::newRow("ellipse") << QByteArray("120 50 50 20 1 0 1\r\n") << true << QString();
    QTest::newRow("box") << QByteArray("130 40 30 100 50 BF 255 1\r\n") << true << QString();
    // A pen width of 40000 is not drawn. Like every other row, it is still relayed and recorded.
    QTest::newRow("pen too wide") << QByteArray("110 1 2 3 4 255 40000\r\n") << false << QString();
    QTest::newRow("field missing") << QByteArray("110 1 2 3\r\n") << false << QString();
    QTest::newRow("count") << QByteArray("300 7\r\n") << false << countStatus(7);
    QTest::newRow("unknown code") << QByteArray("999 x\r\n") << false << QString();
    QTest::newRow("pong") << QByteArray("610 Pong\r\n") << false << QString();
    // Lines with no usable code, such as a lone LF, an empty line or "10", still go into the ring
    // and out to client 2.
    QTest::newRow("lone LF") << QByteArray("\n") << false << QString();
    QTest::newRow("empty line") << QByteArray("\r\n") << false << QString();
    QTest::newRow("short") << QByteArray("10\n") << false << QString();
}

void tst_Dispatch::serverActsThenRelays()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, draws);
    QFETCH(QString, status);
    ServerFixture server;
    QVERIFY(server.start(2));
    QSignalSpy statuses(&server.net, &Network::statusChanged);
    // HistPos is read only after the joins, whose count lines are already in the ring.
    const int histPos = server.probe.HistPos();
    server.client(1).socket.write(line);
    QTRY_COMPARE_WITH_TIMEOUT(server.client(2).received, line, WaitMs);
    // The line is stored at the old write position, and the position moves on by exactly one.
    QCOMPARE(server.probe.History(histPos), line);
    QCOMPARE(server.probe.HistPos(), histPos + 1);
    QCOMPARE(!isWhite(server.canvas), draws);
    // Once the whole line is handled, nothing of it stays in the receive buffer.
    QCOMPARE(server.probe.RecvBuf(1), QByteArray());
    if (status.isEmpty())
        QCOMPARE(statuses.count(), 0);
    else
        QCOMPARE(statusWord(statuses.last().at(0)), status);
    // Never back to the sender.
    server.net.SockSend("999 marker\r\n");
    // Client 1 receives exactly the marker, so its own line never came back to it.
    QTRY_COMPARE_WITH_TIMEOUT(server.client(1).received, QByteArray("999 marker\r\n"), WaitMs);
}

void tst_Dispatch::twoLinesInOneDelivery()
{
    ServerFixture server;
    QVERIFY(server.start(2));
    const QByteArray lines = "110 10 20 30 20 255 5\r\n999 second\r\n";
    server.client(1).socket.write(lines);
    QTRY_COMPARE_WITH_TIMEOUT(server.client(2).received, lines, WaitMs);
    const int histPos = server.probe.HistPos();
    // The two newest entries are found by counting back from the write position, in the order they
    // arrived.
    QCOMPARE(server.probe.History(histPos - 2), QByteArray("110 10 20 30 20 255 5\r\n"));
    QCOMPARE(server.probe.History(histPos - 1), QByteArray("999 second\r\n"));
    QVERIFY(!isWhite(server.canvas));
}

void tst_Dispatch::lineSplitOverTwoDeliveries()
{
    ServerFixture server;
    QVERIFY(server.start(2));
    // Without its line end, the text waits in the receive buffer and is not drawn.
    server.client(1).socket.write("110 10 20 3");
    QTRY_COMPARE_WITH_TIMEOUT(server.probe.RecvBuf(1), QByteArray("110 10 20 3"), WaitMs);
    QVERIFY(isWhite(server.canvas));
    // The second write completes the first line and starts another. Only the complete line is
    // relayed; "999 " stays buffered for a later delivery.
    server.client(1).socket.write("0 20 255 5\r\n999 ");
    QTRY_COMPARE_WITH_TIMEOUT(server.client(2).received, QByteArray("110 10 20 30 20 255 5\r\n"),
                              WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.probe.RecvBuf(1), QByteArray("999 "), WaitMs);
    QVERIFY(!isWhite(server.canvas));
}

void tst_Dispatch::manyLinesKeepOrder()
{
    ServerFixture server;
    QVERIFY(server.start(2));
    QByteArray lines;
    for (int i = 0; i < 3000; ++i)
        lines +=
            "110 " + QByteArray::number(i % 400) + " 5 9 9 " + QByteArray::number(i) + " 1\r\n";
    server.client(1).socket.write(lines);
    QTRY_COMPARE_WITH_TIMEOUT(server.client(2).received.size(), lines.size(), WaitMs);
    QCOMPARE(server.client(2).received, lines);
    // The ring holds the last 501 of them, oldest first.
    QCOMPARE(server.probe.historyReplay(), lines.right(server.probe.historyReplay().size()));
    QCOMPARE(server.probe.historyReplay().count('\n'), 501);
}

void tst_Dispatch::pingAnsweredAndNextLineHandledAtOnce()
{
    ServerFixture server;
    QVERIFY(server.start(2));
    const int histPos = server.probe.HistPos();
    // One delivery; nothing follows it on that connection.
    server.client(1).socket.write("600 Ping\r\n110 10 20 30 20 255 5\r\n");
    // Exactly the pong comes back to client 1: its ping is answered, not echoed.
    QTRY_COMPARE_WITH_TIMEOUT(server.client(1).received, QByteArray("610 Pong\r\n"), WaitMs);
    // Client 2 gets only the drawing line, so the ping is not relayed. The drawing line is handled
    // without more data arriving.
    QTRY_COMPARE_WITH_TIMEOUT(server.client(2).received, QByteArray("110 10 20 30 20 255 5\r\n"),
                              WaitMs);
    QCOMPARE(server.probe.HistPos(), histPos + 1); // the ping is not recorded
    QCOMPARE(server.probe.History(histPos), QByteArray("110 10 20 30 20 255 5\r\n"));
    QCOMPARE(server.probe.RecvBuf(1), QByteArray());
    QVERIFY(!isWhite(server.canvas));
}

void tst_Dispatch::clearFromClientLeavesJustThatLine()
{
    ServerFixture server;
    QVERIFY(server.start(2));
    server.net.SockSend("110 10 20 30 20 255 5\r\n");
    server.canvas.line(10, 20, 30, 20, 255);
    // Both clients must have the server's line before client 2's buffer is cleared. Otherwise it
    // could arrive late and spoil the comparison below.
    QTRY_VERIFY_WITH_TIMEOUT(server.client(1).received.endsWith('\n'), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.client(2).received.endsWith('\n'), WaitMs);
    server.client(2).received.clear();
    server.client(1).socket.write("100 Cls\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.client(2).received, QByteArray("100 Cls\r\n"), WaitMs);
    QVERIFY(isWhite(server.canvas));
    QCOMPARE(server.probe.historyReplay(), QByteArray("100 Cls\r\n"));
    // Whatever the ring held before, a clear leaves it with one entry, so HistPos is 1.
    QCOMPARE(server.probe.HistPos(), 1);
}

void tst_Dispatch::clientCountStatus_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("status");
    QTest::newRow("3") << QByteArray("300 3\r\n") << countStatus(3);
    QTest::newRow("12 extra") << QByteArray("300 12 extra\r\n") << countStatus(12);
    // The client applies no number check. An empty field gives "count ", "abc" passes through as
    // it is, and with LF alone the LF stays in the text.
    QTest::newRow("nothing") << QByteArray("300 \r\n") << QStringLiteral("count ");
    QTest::newRow("LF only") << QByteArray("300 5\n") << QStringLiteral("count 5\n");
    QTest::newRow("not a number") << QByteArray("300 abc\r\n") << QStringLiteral("count abc");
}

void tst_Dispatch::clientCountStatus()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, status);
    ClientFixture client;
    QVERIFY(client.start());
    QSignalSpy statuses(&client.net, &Network::statusChanged);
    client.link->write(line);
    QVERIFY(statuses.wait(WaitMs));
    // Each row causes exactly one status change.
    QCOMPARE(statuses.count(), 1);
    QCOMPARE(statusWord(statuses.at(0).at(0)), status);
}

void tst_Dispatch::clientDrawsAndDoesNotAnswer()
{
    ClientFixture client;
    QVERIFY(client.start());
    QSignalSpy statuses(&client.net, &Network::statusChanged);
    // In the client role the pong is ignored, the ping gets no answer and the drawing line is
    // drawn.
    client.link->write("610 Pong\r\n600 Ping\r\n110 10 20 30 20 255 5\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!isWhite(client.canvas), WaitMs);
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(client.probe.RecvBuf(0), QByteArray());
    // Nothing went back before this.
    client.net.SockSend("999 end\r\n");
    // The marker is the first thing to reach the server side, so no pong or anything else went out
    // before it.
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("999 end\r\n"), WaitMs);
    // A client does not record received drawing lines in its ring.
    QCOMPARE(client.probe.HistPos(), 0);
}

void tst_Dispatch::clientClearKeepsRingEmpty()
{
    ClientFixture client;
    QVERIFY(client.start());
    client.link->write("110 10 20 30 20 255 5\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!isWhite(client.canvas), WaitMs);
    // Code 100 clears whatever text follows it.
    client.link->write("100 anything\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(isWhite(client.canvas), WaitMs);
    QVERIFY(client.probe.historyReplay().isEmpty());
}

// The timer that runs is precise and ticks every 65,535 ms, in both roles, from the start.
void tst_Dispatch::keepAliveTimer()
{
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    const QTimer &timer = NetworkProbe(net).timerPing();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 65535);
    QCOMPARE(timer.timerType(), Qt::PreciseTimer); // a coarse one would tick every 66 s
    QVERIFY(!timer.isSingleShot());
    // Starting the server leaves the same timer running at the same interval.
    QVERIFY(startServer(net));
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 65535);
}

// The running timer, shortened: a connected client's ticks put "600 Ping" on the wire, each
// tick one line.
void tst_Dispatch::keepAliveTicksPingFromConnectedClient()
{
    ClientFixture client;
    QVERIFY(client.start());
    QSignalSpy ticks(&client.probe.timerPing(), &QTimer::timeout);
    // At 20 ms the ticks come quickly. The interval is set back before the ticks are counted, so
    // no further tick can add a ping between the count and the marker check.
    client.probe.setPingInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, WaitMs);
    client.probe.setPingInterval(KeepAlive::IntervalMs);
    const int sent = int(ticks.count());
    client.net.SockSend("999 marker\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(client.received.endsWith("999 marker\r\n"), WaitMs);
    QByteArray pings;
    for (int i = 0; i < sent; ++i)
        pings += "600 Ping\r\n";
    // Every tick put exactly one ping on the wire, in order, ahead of the marker.
    QCOMPARE(client.received, pings + "999 marker\r\n");
}

// Ticks of a server, and of a client that is not connected, send nothing and break nothing.
void tst_Dispatch::keepAliveTicksSilentOtherwise()
{
    ServerFixture server;
    QVERIFY(server.start(1));
    QSignalSpy serverTicks(&server.probe.timerPing(), &QTimer::timeout);
    // Both the server and the unconnected client are made to tick at least three times.
    server.probe.setPingInterval(20);
    Canvas canvas;
    Network idle(canvas);
    NetworkProbe idleProbe(idle);
    QSignalSpy idleTicks(&idleProbe.timerPing(), &QTimer::timeout);
    idleProbe.setPingInterval(20);
    const int histPos = server.probe.HistPos();
    QTRY_VERIFY_WITH_TIMEOUT(serverTicks.count() >= 3 && idleTicks.count() >= 3, WaitMs);
    QVERIFY(server.roundTrip(server.client(1)));
    // Client 1 heard only the marker. HistPos moved by that line alone, the idle slot stayed
    // closed and the server still has both connections.
    QCOMPARE(server.client(1).received, QByteArray("999 marker\r\n"));
    QCOMPARE(server.probe.HistPos(), histPos + 1); // the marker only
    QCOMPARE(idleProbe.SlotState(0), qint16(0));
    QCOMPARE(server.net.ConnCount(), 2);
}

void tst_Dispatch::keepAliveOnlyFromConnectedClient()
{
    ClientFixture client;
    QVERIFY(client.start());
    // Calling the tick handler directly sends one ping from a connected client.
    client.probe.timerPing_Timer();
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("600 Ping\r\n"), WaitMs);

    ServerFixture server;
    QVERIFY(server.start(2));
    const int histPos = server.probe.HistPos();
    server.probe.timerPing_Timer(); // the server never pings
    QVERIFY(server.roundTrip(server.client(1)));
    QCOMPARE(server.client(1).received, QByteArray("999 marker\r\n"));
    QCOMPARE(server.probe.HistPos(), histPos + 1);
}

void tst_Dispatch::pingRoundTrip()
{
    Canvas serverCanvas;
    Network server(serverCanvas);
    QVERIFY(startServer(server));
    Canvas canvas;
    Network client(canvas);
    startClient(client, QStringLiteral("127.0.0.1"), server.ListeningPort());
    QSignalSpy statuses(&client, &Network::statusChanged);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 3, WaitMs); // connected, count twice
    const int histPos = NetworkProbe(server).HistPos();
    NetworkProbe(client).timerPing_Timer();
    // The line is sent right after the ping, on the same connection.
    client.SockSend("999 after ping\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(NetworkProbe(server).History(histPos),
                              QByteArray("999 after ping\r\n"), WaitMs);
    // Only the line after the ping was recorded, so the ping is not kept in the server's ring.
    QCOMPARE(NetworkProbe(server).HistPos(), histPos + 1);
    // The pong goes out before this count line, changes nothing and stays nowhere.
    server.SockSend("300 9\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 4, WaitMs);
    QCOMPARE(statusWord(statuses.last().at(0)), countStatus(9));
    // The pong was handled without a status change and left nothing buffered. The slot stays
    // connected.
    QCOMPARE(NetworkProbe(client).RecvBuf(0), QByteArray());
    QCOMPARE(NetworkProbe(client).SlotState(0), qint16(7));
}

QTEST_GUILESS_MAIN(tst_Dispatch)
#include "tst_dispatch.moc"
