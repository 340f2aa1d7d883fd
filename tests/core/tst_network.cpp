// Connection control in the server role: listening, accepting and counting clients, clients
// leaving, restarts, Disconnect, the window closing and Clear all, with every status text.
#include "../support/NetworkFixture.h"
#include "canvas/Canvas.h"
#include "net/Network.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

class tst_Network : public QObject
{
    Q_OBJECT

private slots:
    void serverStartListens();
    void listenFailure_data();
    void listenFailure();
    void firstClientTakesSlotOne();
    void replayEndsWithCountLine();
    void clientLeavingRecounts();
    void newcomerReusesLowestClosedSlot();
    void serverDisconnect();
    void serverRestartKeepsRingAndSlots();
    void unloadEndsEverySlot();
    void clearAllOnServer();
};

void tst_Network::serverStartListens()
{
    Canvas canvas;
    Network net(canvas);
    QSignalSpy statuses(&net, &Network::statusChanged);
    QVERIFY(startServer(net));
    QCOMPARE(texts(statuses), QStringList{Waiting});
    QCOMPARE(net.ConnCount(), 1);
    QCOMPARE(net.SlotState(0), qint16(2));
    QCOMPARE(net.UBound(), 0);
    QCOMPARE(net.RecvBufCount(), 1);
    // Listening on every address: IPv6 loopback reaches it as well as IPv4.
    QTcpSocket v6;
    v6.connectToHost(QHostAddress::LocalHostIPv6, net.ListeningPort());
    if (v6.waitForConnected(WaitMs))
        QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 2, WaitMs);
}

void tst_Network::listenFailure_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("why");
    QTest::newRow("in use") << -1 << QStringLiteral("address in use");
    QTest::newRow("zero") << 0 << QStringLiteral("port out of range");
    QTest::newRow("too high") << 65536 << QStringLiteral("port out of range");
}

void tst_Network::listenFailure()
{
    QFETCH(int, port);
    QFETCH(QString, why);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    if (port < 0)
        port = holder.serverPort();
    Canvas canvas;
    Network net(canvas);
    QSignalSpy statuses(&net, &Network::statusChanged);
    QSignalSpy failures(&net, &Network::listenFailed);
    net.Mode = 1;
    net.Port = port;
    net.SockStart();
    QCOMPARE(failures.count(), 1); // at once, not later
    QCOMPARE(failures.at(0).at(0).toString(),
             QStringLiteral("cannot listen on port %1: %2").arg(port).arg(why));
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(net.SlotState(0), qint16(0));
}

void tst_Network::firstClientTakesSlotOne()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    QSignalSpy statuses(&net, &Network::statusChanged);
    auto client = join(net);
    QVERIFY(client);
    QCOMPARE(client->received, QByteArray("300 2\r\n300 2\r\n"));
    QCOMPARE(net.UBound(), 1);
    QCOMPARE(net.RecvBufCount(), 2);
    QCOMPARE(net.SlotState(1), qint16(7));
    QCOMPARE(net.History(0), QByteArray("300 2\r\n"));
    QCOMPARE(net.HistPos(), 1);
    QCOMPARE(texts(statuses), QStringList{countStatus(2)});
}

void tst_Network::replayEndsWithCountLine()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    net.SockSend("110 1 1 5 5 255 1\r\n");
    net.SockSend("130 1 1 5 5 B 0 1\r\n");
    auto first = join(net);
    QVERIFY(first);
    QCOMPARE(first->received, QByteArray("300 2\r\n"
                                         "110 1 1 5 5 255 1\r\n130 1 1 5 5 B 0 1\r\n300 2\r\n"));
    first->received.clear();
    auto second = join(net);
    QVERIFY(second);
    QCOMPARE(second->received, QByteArray("300 3\r\n"
                                          "110 1 1 5 5 255 1\r\n130 1 1 5 5 B 0 1\r\n"
                                          "300 2\r\n300 3\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(first->received, QByteArray("300 3\r\n"), WaitMs);
}

void tst_Network::clientLeavingRecounts()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    auto first = join(net);
    QVERIFY(first);
    auto second = join(net);
    QVERIFY(second);
    QTRY_VERIFY_WITH_TIMEOUT(first->received.endsWith("300 3\r\n"), WaitMs);
    second->received.clear();
    QSignalSpy statuses(&net, &Network::statusChanged);

    first->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 2, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(second->received, QByteArray("300 2\r\n"), WaitMs);
    QCOMPARE(texts(statuses), QStringList{countStatus(2)});
    QCOMPARE(net.SlotState(1), qint16(0));
    const int histPos = net.HistPos();
    QCOMPARE(net.History((histPos + 500) % 501), QByteArray("300 2\r\n"));

    second->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 1, WaitMs);
    QCOMPARE(texts(statuses), (QStringList{countStatus(2), Waiting}));
    QCOMPARE(net.HistPos(), histPos); // no count line for the last one leaving
    QCOMPARE(net.UBound(), 2);        // slots stay loaded
}

void tst_Network::newcomerReusesLowestClosedSlot()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    auto first = join(net);
    auto second = join(net);
    auto third = join(net);
    QVERIFY(first && second && third);
    second->socket.abort();
    first->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 2, WaitMs);
    auto fourth = join(net);
    QVERIFY(fourth);
    QCOMPARE(net.SlotState(1), qint16(7));
    QCOMPARE(net.SlotState(2), qint16(0));
    QCOMPARE(net.UBound(), 3);
    QCOMPARE(net.RecvBufCount(), 4);
}

void tst_Network::serverDisconnect()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    auto first = join(net);
    auto second = join(net);
    QVERIFY(first && second);
    const int histPos = net.HistPos();
    QSignalSpy statuses(&net, &Network::statusChanged);
    QSignalSpy errors(&net, &Network::clientError);
    net.Disconnect();
    QCOMPARE(texts(statuses), QStringList{Disconnected});
    QCOMPARE(net.UBound(), 0);
    QCOMPARE(net.RecvBufCount(), 1);
    QCOMPARE(net.SlotState(0), qint16(0));
    QCOMPARE(net.HistPos(), histPos);
    QCOMPARE(net.ConnCount(), 3); // untouched until the next start
    QTRY_VERIFY_WITH_TIMEOUT(first->gone() && second->gone(), WaitMs);
    QCOMPARE(errors.count(), 0);
    // Nobody can join any more.
    RawClient late(quint16(net.Port));
    QTRY_VERIFY_WITH_TIMEOUT(late.gone(), WaitMs);
    QCOMPARE(late.socket.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(net.ConnCount(), 3);
}

void tst_Network::serverRestartKeepsRingAndSlots()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    net.SockSend("110 1 1 5 5 255 1\r\n");
    auto first = join(net);
    auto second = join(net);
    QVERIFY(first && second);
    canvas.line(1, 1, 9, 9, 255);
    const QByteArray ring = net.historyReplay();
    QSignalSpy statuses(&net, &Network::statusChanged);

    net.SockStart(); // same role, same port
    QCOMPARE(texts(statuses), (QStringList{Disconnected, Waiting}));
    QCOMPARE(net.ConnCount(), 1);
    QCOMPARE(net.UBound(), 2);
    QCOMPARE(net.SlotState(1), qint16(0));
    QCOMPARE(net.historyReplay(), ring);
    QVERIFY(!isWhite(canvas));
    QTRY_VERIFY_WITH_TIMEOUT(first->gone() && second->gone(), WaitMs);

    auto later = join(net);
    QVERIFY(later);
    QCOMPARE(later->received, "300 2\r\n" + ring + "300 2\r\n");
    QCOMPARE(net.SlotState(1), qint16(7));
}

void tst_Network::unloadEndsEverySlot()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    auto first = join(net);
    auto second = join(net);
    QVERIFY(first && second);
    QSignalSpy statuses(&net, &Network::statusChanged);
    net.Unload();
    QCOMPARE(texts(statuses), QStringList{Disconnected});
    for (int i = 0; i <= 2; ++i)
        QCOMPARE(net.SlotState(i), qint16(0));
    QCOMPARE(net.UBound(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(first->gone() && second->gone(), WaitMs);
}

void tst_Network::clearAllOnServer()
{
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    auto client = join(net);
    QVERIFY(client);
    client->received.clear();
    canvas.line(1, 1, 9, 9, 255);
    net.ClearAll();
    QVERIFY(isWhite(canvas));
    QCOMPARE(net.HistPos(), 0);
    QVERIFY(net.historyReplay().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(client->received, QByteArray("100 Cls\r\n"), WaitMs);
}

QTEST_GUILESS_MAIN(tst_Network)
#include "tst_network.moc"
