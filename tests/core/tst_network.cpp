// Connection control in the server role: listening, accepting and counting clients, clients
// leaving, restarts, Disconnect, the window closing and Clear all, with every status text.
#include "../support/NetworkFixture.h"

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
    void listensOnIPv6Too();
    void portZeroTakesAFreePort();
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
    // The probe reads net's slots, receive buffers and history ring for the checks below.
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    // The spy is attached before starting, so the single Waiting status is caught.
    QSignalSpy statuses(&net, &Network::statusChanged);
    QVERIFY(startServer(net));
    QCOMPARE(texts(statuses), QStringList{Waiting});
    // With no client, ConnCount is already 1: the server's own slot 0 counts. With one client it
    // is 2, which is why a first joiner sees "300 2".
    QCOMPARE(net.ConnCount(), 1);
    // Slot 0 is the listening slot. UBound 0 means no client slots exist yet, and the one receive
    // buffer belongs to slot 0.
    QCOMPARE(probe.SlotState(0), qint16(2));
    QCOMPARE(probe.UBound(), 0);
    QCOMPARE(probe.RecvBufCount(), 1);
}

// Listening on every address: IPv6 loopback reaches it as well as IPv4.
void tst_Network::listensOnIPv6Too()
{
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback (::1) on this machine");
    }
    ServerFixture server;
    QVERIFY(server.start());
    QTcpSocket v6;
    QByteArray received;
    connect(&v6, &QTcpSocket::readyRead, &v6, [&] { received += v6.readAll(); });
    v6.connectToHost(QHostAddress::LocalHostIPv6, server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
    // As for any newcomer, the count line arrives twice: once on its own and once at the end of
    // the ring's replay.
    QTRY_COMPARE_WITH_TIMEOUT(received, countLine(2) + countLine(2), WaitMs);
    QCOMPARE(server.probe.SlotState(1), qint16(7));
}

// Given port 0 the server takes a port the system chooses and tells which.
void tst_Network::portZeroTakesAFreePort()
{
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    QSignalSpy failures(&net, &Network::listenFailed);
    net.setRole(Role::Server);
    net.setPort(0);
    // Port 0 is no failure: the system picks a port at once.
    net.SockStart();
    QCOMPARE(failures.count(), 0);
    // ListeningPort gives the port actually bound, while Port keeps the setting.
    const quint16 port = net.ListeningPort();
    QVERIFY(port != 0);
    QCOMPARE(net.Port(), 0); // the setting stays as given
    LoopbackClient client(port);
    QTRY_COMPARE_WITH_TIMEOUT(client.received, countLine(2) + countLine(2), WaitMs);
    // Another server given 0 gets another port.
    Canvas otherCanvas;
    Network other(otherCanvas);
    QVERIFY(startServer(other));
    QVERIFY(other.ListeningPort() != port);
}

void tst_Network::listenFailure_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("why");
    // -1 is replaced in the test by the port a holder already listens on, to make the address
    // busy.
    QTest::newRow("in use") << -1 << QStringLiteral("address in use");
    QTest::newRow("negative") << -1300 << QStringLiteral("port out of range");
    QTest::newRow("too high") << 65536 << QStringLiteral("port out of range");
}

void tst_Network::listenFailure()
{
    QFETCH(int, port);
    QFETCH(QString, why);
    QTcpServer holder;
    // The holder takes a port the system picks; with port -1 it is the one net then tries to bind.
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    if (port == -1)
        port = holder.serverPort();
    Canvas canvas;
    Network net(canvas);
    NetworkProbe probe(net);
    QSignalSpy statuses(&net, &Network::statusChanged);
    QSignalSpy failures(&net, &Network::listenFailed);
    net.setRole(Role::Server);
    net.setPort(port);
    net.SockStart();
    QCOMPARE(failures.count(), 1); // at once, not later
    QCOMPARE(failures.at(0).at(0).toString(),
             QStringLiteral("cannot listen on port %1: %2").arg(port).arg(why));
    // A failed start changes no status, and slot 0 stays at 0.
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(probe.SlotState(0), qint16(0));
}

void tst_Network::firstClientTakesSlotOne()
{
    ServerFixture server;
    QVERIFY(server.start());
    QSignalSpy statuses(&server.net, &Network::statusChanged);
    auto client = join(server.net);
    QVERIFY(client);
    // A joiner first gets a count line, "300 2" for the server plus itself, then the replay of the
    // ring, which here holds only that same count line.
    QCOMPARE(client->received, QByteArray("300 2\r\n300 2\r\n"));
    // UBound is the highest client slot, 1. There are two receive buffers, one each for slots 0
    // and 1.
    QCOMPARE(server.probe.UBound(), 1);
    QCOMPARE(server.probe.RecvBufCount(), 2);
    QCOMPARE(server.probe.SlotState(1), qint16(7));
    QCOMPARE(server.probe.History(0), QByteArray("300 2\r\n"));
    // The ring's cursor sits after the one count line stored.
    QCOMPARE(server.probe.HistPos(), 1);
    QCOMPARE(texts(statuses), QStringList{countStatus(2)});
}

void tst_Network::replayEndsWithCountLine()
{
    ServerFixture server;
    QVERIFY(server.start());
    // Lines the server sends go into the ring, so the first joiner gets them in its replay between
    // two count lines.
    server.net.SockSend("110 1 1 5 5 255 1\r\n");
    server.net.SockSend("130 1 1 5 5 B 0 1\r\n");
    auto first = join(server.net);
    QVERIFY(first);
    QCOMPARE(first->received, QByteArray("300 2\r\n"
                                         "110 1 1 5 5 255 1\r\n130 1 1 5 5 B 0 1\r\n300 2\r\n"));
    first->received.clear();
    auto second = join(server.net);
    QVERIFY(second);
    // The new count line took the place of the one before it in the ring.
    QCOMPARE(second->received, QByteArray("300 3\r\n"
                                          "110 1 1 5 5 255 1\r\n130 1 1 5 5 B 0 1\r\n"
                                          "300 3\r\n"));
    // The first client also gets the new count by broadcast.
    QTRY_COMPARE_WITH_TIMEOUT(first->received, QByteArray("300 3\r\n"), WaitMs);
}

void tst_Network::clientLeavingRecounts()
{
    ServerFixture server;
    QVERIFY(server.start());
    auto first = join(server.net);
    QVERIFY(first);
    auto second = join(server.net);
    QVERIFY(second);
    // The test waits until the first client has seen the second's count, so the clear below drops
    // nothing that is still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(first->received.endsWith("300 3\r\n"), WaitMs);
    second->received.clear();
    QSignalSpy statuses(&server.net, &Network::statusChanged);

    first->socket.disconnectFromHost();
    // The leave drops ConnCount to 2, tells those remaining "300 2", and closes slot 1.
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(second->received, QByteArray("300 2\r\n"), WaitMs);
    QCOMPARE(texts(statuses), QStringList{countStatus(2)});
    QCOMPARE(server.probe.SlotState(1), qint16(0));
    const int histPos = server.probe.HistPos();
    // (histPos + 500) % 501 is the entry just before the cursor in a 501-line ring, the newest
    // line; for histPos 0 it is entry 500.
    QCOMPARE(server.probe.History((histPos + 500) % 501), QByteArray("300 2\r\n"));

    second->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 1, WaitMs);
    // The spy keeps both statuses: the recount, then Waiting once no client is left.
    QCOMPARE(texts(statuses), (QStringList{countStatus(2), Waiting}));
    QCOMPARE(server.probe.HistPos(), histPos); // no count line for the last one leaving
    QCOMPARE(server.probe.UBound(), 2);        // slots stay loaded
}

void tst_Network::newcomerReusesLowestClosedSlot()
{
    ServerFixture server;
    QVERIFY(server.start());
    auto first = join(server.net);
    auto second = join(server.net);
    auto third = join(server.net);
    QVERIFY(first && second && third);
    // Slots 2 and 1 are freed. The fourth client takes slot 1, the lowest free one, and slot 2
    // stays closed. UBound (3) and the buffer count (4, for slots 0 to 3) do not shrink.
    second->socket.abort();
    first->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
    auto fourth = join(server.net);
    QVERIFY(fourth);
    QCOMPARE(server.probe.SlotState(1), qint16(7));
    QCOMPARE(server.probe.SlotState(2), qint16(0));
    QCOMPARE(server.probe.UBound(), 3);
    QCOMPARE(server.probe.RecvBufCount(), 4);
}

void tst_Network::serverDisconnect()
{
    ServerFixture server;
    QVERIFY(server.start());
    auto first = join(server.net);
    auto second = join(server.net);
    QVERIFY(first && second);
    // Kept to check that Disconnect leaves the ring's cursor alone and really closes this port.
    const int histPos = server.probe.HistPos();
    const quint16 port = server.port();
    QSignalSpy statuses(&server.net, &Network::statusChanged);
    QSignalSpy errors(&server.net, &Network::clientError);
    // Disconnect sends one Disconnected status and drops every client slot, leaving UBound 0 and
    // one buffer; slot 0 goes to 0.
    server.net.Disconnect();
    QCOMPARE(texts(statuses), QStringList{Disconnected});
    QCOMPARE(server.probe.UBound(), 0);
    QCOMPARE(server.probe.RecvBufCount(), 1);
    QCOMPARE(server.probe.SlotState(0), qint16(0));
    QCOMPARE(server.probe.HistPos(), histPos);
    QCOMPARE(server.net.ConnCount(), 3); // untouched until the next start
    // Both clients see their sockets closed, and Network reports no client error while doing it.
    QTRY_VERIFY_WITH_TIMEOUT(first->gone() && second->gone(), WaitMs);
    QCOMPARE(errors.count(), 0);
    // Nobody can join any more.
    LoopbackClient late(port);
    QTRY_VERIFY_WITH_TIMEOUT(late.gone(), WaitMs);
    // With nothing listening any more, a new connection is refused outright.
    QCOMPARE(late.socket.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(server.net.ConnCount(), 3);
}

void tst_Network::serverRestartKeepsRingAndSlots()
{
    ServerFixture server;
    QVERIFY(server.start());
    server.net.SockSend("110 1 1 5 5 255 1\r\n");
    auto first = join(server.net);
    auto second = join(server.net);
    QVERIFY(first && second);
    // A line is drawn on the server's canvas to show that a restart does not clear it.
    server.canvas.line(1, 1, 9, 9, 255);
    const QByteArray ring = server.probe.historyReplay();
    QSignalSpy statuses(&server.net, &Network::statusChanged);

    server.net.SockStart(); // same role, same port
    // Restarting reports Disconnected then Waiting and resets ConnCount to 1. UBound stays 2 with
    // slot 1 closed, and the ring and canvas are kept.
    QCOMPARE(texts(statuses), (QStringList{Disconnected, Waiting}));
    QCOMPARE(server.net.ConnCount(), 1);
    QCOMPARE(server.probe.UBound(), 2);
    QCOMPARE(server.probe.SlotState(1), qint16(0));
    QCOMPARE(server.probe.historyReplay(), ring);
    QVERIFY(!isWhite(server.canvas));
    QTRY_VERIFY_WITH_TIMEOUT(first->gone() && second->gone(), WaitMs);

    auto later = join(server.net);
    QVERIFY(later);
    // The ring ended with the count line "300 3", which the newcomer's count replaces.
    QVERIFY(ring.endsWith("300 3\r\n"));
    // "300 3\r\n" is 7 bytes, so chopped(7) is the ring without it; the newcomer gets its count,
    // that ring, and its count again in the place the old one held.
    QCOMPARE(later->received, "300 2\r\n" + ring.chopped(7) + "300 2\r\n");
    QCOMPARE(server.probe.SlotState(1), qint16(7));
}

void tst_Network::unloadEndsEverySlot()
{
    ServerFixture server;
    QVERIFY(server.start());
    auto first = join(server.net);
    auto second = join(server.net);
    QVERIFY(first && second);
    QSignalSpy statuses(&server.net, &Network::statusChanged);
    // Unload sends one Disconnected status and puts slots 0 to 2 at 0, but keeps UBound at 2.
    server.net.Unload();
    QCOMPARE(texts(statuses), QStringList{Disconnected});
    for (int i = 0; i <= 2; ++i)
        QCOMPARE(server.probe.SlotState(i), qint16(0));
    QCOMPARE(server.probe.UBound(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(first->gone() && second->gone(), WaitMs);
}

void tst_Network::clearAllOnServer()
{
    ServerFixture server;
    QVERIFY(server.start());
    auto client = join(server.net);
    QVERIFY(client);
    // What join delivered is cleared, so only Clear all's broadcast is left to compare.
    client->received.clear();
    server.canvas.line(1, 1, 9, 9, 255);
    // Clear all whitens the canvas, empties the ring with its cursor back at 0, and sends "100
    // Cls" to the client.
    server.net.ClearAll();
    QVERIFY(isWhite(server.canvas));
    QCOMPARE(server.probe.HistPos(), 0);
    QVERIFY(server.probe.historyReplay().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(client->received, QByteArray("100 Cls\r\n"), WaitMs);
}

QTEST_GUILESS_MAIN(tst_Network)
#include "tst_network.moc"
