// Sending own lines and relaying received ones: who gets a line, in which order, and what
// the server records.
#include "../support/NetworkFixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class tst_Send : public QObject
{
    Q_OBJECT

private slots:
    void serverSendReachesEveryClientAndRecordsOnce();
    void relaySkipsSourceSlot_data();
    void relaySkipsSourceSlot();
    void linesKeepTheirOrder();
    void closedSlotIsSkipped();
    void clientSendsOnlyWhenConnected();
};

// The server's own line reaches all three clients and is recorded once: the history position moves
// on by one, and the line sits at the old position.
void tst_Send::serverSendReachesEveryClientAndRecordsOnce()
{
    ServerFixture server;
    QVERIFY(server.start(3));
    const int histPos = server.probe.HistPos();
    server.net.SockSend("110 1 2 3 4 255 1\r\n");
    for (int slot = 1; slot <= 3; ++slot)
        QTRY_COMPARE_WITH_TIMEOUT(server.client(slot).received, QByteArray("110 1 2 3 4 255 1\r\n"),
                                  WaitMs);
    QCOMPARE(server.probe.HistPos(), histPos + 1);
    QCOMPARE(server.probe.History(histPos), QByteArray("110 1 2 3 4 255 1\r\n"));
}

void tst_Send::relaySkipsSourceSlot_data()
{
    QTest::addColumn<int>("from");
    QTest::newRow("from slot 2") << 2;
    QTest::newRow("from slot 1") << 1;
    QTest::newRow("from slot 3") << 3;
    QTest::newRow("from slot 0") << 0; // the listening slot is never a target
}

// The relayed line goes to every slot except its source. The marker sent afterwards ends every
// client's data, so the exact comparison shows that the source never received the relayed line.
// From slot 0, every client gets both lines.
void tst_Send::relaySkipsSourceSlot()
{
    QFETCH(int, from);
    ServerFixture server;
    QVERIFY(server.start(3));
    const int histPos = server.probe.HistPos();
    // Receive hands the line to the server as if slot from had sent it, and the line is recorded
    // before any event loop runs.
    server.probe.Receive(from, "999 relayed\r\n");
    QCOMPARE(server.probe.History(histPos), QByteArray("999 relayed\r\n"));
    server.net.SockSend("999 marker\r\n");
    for (int slot = 1; slot <= 3; ++slot) {
        const QByteArray expected = slot == from ? QByteArray("999 marker\r\n")
                                                 : QByteArray("999 relayed\r\n999 marker\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(server.client(slot).received, expected, WaitMs);
    }
    QCOMPARE(server.probe.SlotState(0), qint16(2)); // still listening
}

// Own sends on odd i and relays from slot 1 on even i are interleaved; client 2 must receive all
// 300 lines in the order they were handled.
void tst_Send::linesKeepTheirOrder()
{
    ServerFixture server;
    QVERIFY(server.start(2));
    QByteArray expected;
    for (int i = 0; i < 300; ++i) {
        const QByteArray line = "110 " + QByteArray::number(i) + " 0 0 0 0 1\r\n";
        expected += line;
        if (i % 2)
            server.net.SockSend(line);
        else
            server.probe.Receive(1, line);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.client(2).received, expected, WaitMs);
    // Each line recorded once, in the order handled.
    QCOMPARE(server.probe.historyReplay().right(expected.size()), expected);
}

void tst_Send::closedSlotIsSkipped()
{
    ServerFixture server;
    QVERIFY(server.start(3));
    server.client(2).socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(server.probe.SlotState(2), qint16(0), WaitMs);
    // Client 3's data must end with 300 3 before the buffers are cleared, so that this line cannot
    // arrive after the clearing and spoil the exact comparisons below.
    QTRY_VERIFY_WITH_TIMEOUT(server.client(3).received.endsWith("300 3\r\n"), WaitMs);
    server.client(1).received.clear();
    server.client(3).received.clear();
    server.net.SockSend("999 after\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.client(1).received, QByteArray("999 after\r\n"), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.client(3).received, QByteArray("999 after\r\n"), WaitMs);
    // Slot 2 stays closed after the send.
    QCOMPARE(server.probe.SlotState(2), qint16(0));
}

void tst_Send::clientSendsOnlyWhenConnected()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    net.SockSend("999 before start\r\n"); // closed: dropped
    net.setRole(Role::Client);
    net.setServer(QStringLiteral("127.0.0.1"));
    net.setPort(peer.serverPort());
    net.SockStart();
    // Right after SockStart the slot is in state 6, and the line sent then is dropped; sends get
    // through only once the slot has reached state 7.
    QCOMPARE(probe.SlotState(0), qint16(6));
    net.SockSend("999 while connecting\r\n"); // dropped, not queued
    QTRY_COMPARE_WITH_TIMEOUT(probe.SlotState(0), qint16(7), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingConnections(), WaitMs);
    QTcpSocket *accepted = peer.nextPendingConnection();
    QByteArray got;
    QObject::connect(accepted, &QTcpSocket::readyRead, accepted,
                     [&] { got += accepted->readAll(); });
    net.SockSend("999 connected\r\n");
    // The exact comparison shows that neither of the earlier lines reached the peer.
    QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray("999 connected\r\n"), WaitMs);
    QCOMPARE(probe.HistPos(), 0); // a client records nothing
    QVERIFY(probe.historyReplay().isEmpty());
}

QTEST_GUILESS_MAIN(tst_Send)
#include "tst_send.moc"
