// Connection control in the client role: its status texts, a refused connection, a start that
// clears the picture and the ring, Disconnect, and Clear all reaching the server.
#include "../support/ClosedPort.h"
#include "../support/NetworkFixture.h"
#include "canvas/Canvas.h"
#include "session/Network.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

// Each slot checks one part of the client role: status texts, a refused connect, what a client
// start resets, leaving, and a clear sent to the server. Slot 0 is the client's own connection,
// and its SlotState value reads 0 when closed and 7 when connected.
class tst_ClientConnection : public QObject
{
    Q_OBJECT

private slots:
    void clientStatusTexts();
    void clientConnectionRefused();
    void clientStartClearsCanvasAndRing();
    void clientDisconnect();
    void sockEndOnClosedSlotZero();
    void clearAllFromClient();
};

void tst_ClientConnection::clientStatusTexts()
{
    ServerFixture server;
    QVERIFY(server.start());
    Canvas canvas;
    Network client(canvas);
    QSignalSpy statuses(&client, &Network::statusChanged);
    QSignalSpy errors(&client, &Network::clientError);
    startClient(client, QStringLiteral("127.0.0.1"), server.port());
    // Waiting is already there when startClient returns, before any event loop has run.
    QCOMPARE(texts(statuses), QStringList{Waiting});
    QCOMPARE(client.ConnCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        texts(statuses), (QStringList{Waiting, Connected, countStatus(2), countStatus(2)}), WaitMs);
    QCOMPARE(NetworkProbe(client).SlotState(0), qint16(7));

    server.net.Disconnect();
    // The fifth status is the one caused by the server's Disconnect.
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 5, WaitMs);
    QCOMPARE(statusWord(statuses.last().at(0)), Disconnected);
    QCOMPARE(NetworkProbe(client).SlotState(0), qint16(0));
    QCOMPARE(errors.count(), 0);
}

void tst_ClientConnection::clientConnectionRefused()
{
    Canvas canvas;
    Network client(canvas);
    QSignalSpy statuses(&client, &Network::statusChanged);
    QSignalSpy errors(&client, &Network::clientError);
    ClosedPort closed;
    QVERIFY(closed.port() != 0);
    startClient(client, QStringLiteral("127.0.0.1"), closed.port());
    // No error is emitted inside startClient. The refusal is reported later, from the event loop,
    // which the wait below runs.
    QCOMPARE(errors.count(), 0);
    QVERIFY(errors.wait(WaitMs));
    QVERIFY(!errors.at(0).at(0).toString().isEmpty());
    QCOMPARE(texts(statuses), (QStringList{Waiting, Disconnected}));
    QCOMPARE(NetworkProbe(client).SlotState(0), qint16(0));
}

void tst_ClientConnection::clientStartClearsCanvasAndRing()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    net.setRole(Role::Server); // a former server's ring
    // In the server role a sent line goes into the ring. An empty replay after startClient
    // therefore shows that the start cleared it.
    net.SockSend("110 1 1 5 5 255 1\r\n");
    canvas.line(1, 1, 9, 9, 255);
    QVERIFY(!isWhite(canvas));
    startClient(net, QStringLiteral("127.0.0.1"), peer.serverPort());
    QVERIFY(isWhite(canvas));
    QCOMPARE(probe.HistPos(), 0);
    QVERIFY(probe.historyReplay().isEmpty());
    // The slot reads 6 straight after startClient, while the connection is still under way.
    QCOMPARE(probe.SlotState(0), qint16(6));
}

void tst_ClientConnection::clientDisconnect()
{
    ServerFixture server;
    QVERIFY(server.start());
    Canvas canvas;
    Network client(canvas);
    QSignalSpy errors(&client, &Network::clientError);
    // A host name instead of an address, so the connect also goes through name lookup.
    startClient(client, QStringLiteral("localhost"), server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(NetworkProbe(client).SlotState(0), qint16(7), WaitMs);
    // The spy is made only once the client is connected, so it holds only what Disconnect emits.
    // Disconnect emits it at once, without waiting for the event loop.
    QSignalSpy statuses(&client, &Network::statusChanged);
    client.Disconnect();
    QCOMPARE(texts(statuses), QStringList{Disconnected});
    QCOMPARE(NetworkProbe(client).SlotState(0), qint16(0));
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 1, WaitMs);
    QCOMPARE(errors.count(), 0);
}

void tst_ClientConnection::sockEndOnClosedSlotZero()
{
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    QSignalSpy statuses(&net, &Network::statusChanged);
    // A closed slot 0 still reports Disconnected, and each call reports it again.
    net.SockEnd(0);
    net.SockEnd(0);
    QCOMPARE(texts(statuses), (QStringList{Disconnected, Disconnected}));
    net.SockEnd(5); // no such slot: nothing
    QCOMPARE(statuses.count(), 2);
}

// The server starts with a line in its ring and ink on its canvas. Once the client has joined, its
// ClearAll must whiten its own canvas at once. The server then also clears, relays the clear to
// the other client and keeps only that line in its ring.
void tst_ClientConnection::clearAllFromClient()
{
    ServerFixture server;
    QVERIFY(server.start());
    server.net.SockSend("110 1 1 5 5 255 1\r\n");
    server.canvas.line(1, 1, 9, 9, 255);
    auto other = join(server.net);
    QVERIFY(other);
    Canvas canvas;
    Network client(canvas);
    startClient(client, QStringLiteral("127.0.0.1"), server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 3, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(NetworkProbe(client).SlotState(0), qint16(7), WaitMs);
    // The count line for the third connection is awaited and discarded, so that other's buffer
    // holds only the relayed clear afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(other->received.endsWith("300 3\r\n"), WaitMs);
    other->received.clear();

    canvas.line(1, 1, 9, 9, 255);
    client.ClearAll();
    QVERIFY(isWhite(canvas));
    QTRY_COMPARE_WITH_TIMEOUT(other->received, QByteArray("100 Cls\r\n"), WaitMs);
    QVERIFY(isWhite(server.canvas));
    QCOMPARE(server.probe.historyReplay(), QByteArray("100 Cls\r\n"));
    QCOMPARE(server.probe.HistPos(), 1);
}

QTEST_GUILESS_MAIN(tst_ClientConnection)
#include "tst_clientconnection.moc"
