// The flow limits inside one server session: a held peer loses nothing, also when it leaves
// while held; the server's own lines and everything a client receives are never held; a peer
// that waits for its Clear all is not taken for idle; the session tells of each spell.
#include "../support/NetworkFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray strokes(int from, int count)
{
    QByteArray text;
    for (int i = from; i < from + count; ++i)
        text += "110 " + QByteArray::number(i % 481) + ' ' + QByteArray::number(i / 481) +
                " 3 4 1 1\r\n";
    return text;
}

} // namespace

class tst_FlowGate : public QObject
{
    Q_OBJECT

private slots:
    void heldPeerLosesNothingWhenItLeaves();
    void ownLinesNeverHeld();
    void clientNeverHeld();
    void waitingForAClearIsNotIdle();
};

void tst_FlowGate::heldPeerLosesNothingWhenItLeaves()
{
    ServerFixture server;
    server.session.setFlowLimits({400, 100, 0, 0});
    QVERIFY(server.start(2));
    QSignalSpy spells(&server.session, &Session::peerThrottled);
    QSignalSpy left(&server.session, &Session::peerLeft);
    // Slot 2 sends its burst and as much again, then closes at once: its lines wait, are all
    // read, and only then is it seen to leave.
    const QByteArray sent = strokes(0, 200);
    server.client(2).send(sent);
    server.client(2).socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(spells.size(), 1, WaitMs);
    QCOMPARE(spells.at(0).at(0).toInt(), 2);
    QVERIFY(spells.at(0).at(1).toBool());
    QVERIFY(server.session.isThrottled(2));
    QCOMPARE(server.session.throttleCause(2), FlowLimit::Lines);
    QVERIFY(left.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, WaitMs);
    QVERIFY(QTest::qWaitFor([&] { return server.client(1).received.contains(sent); }, WaitMs));
    QCOMPARE(server.client(1).received.left(sent.size()), sent);
    // Gone: forgotten, so no spell ends for it and nothing is left held.
    QVERIFY(!server.session.isThrottled(2));
    QCOMPARE(server.session.throttledSeconds(2), 0.0);
    QVERIFY(server.roundTrip(server.client(1)));
    QCOMPARE(spells.size(), 1);
}

void tst_FlowGate::ownLinesNeverHeld()
{
    ServerFixture server;
    server.session.setFlowLimits({10, 10, 100, 60});
    QVERIFY(server.start(1));
    QSignalSpy spells(&server.session, &Session::peerThrottled);
    // Far past every limit at once: the window's own strokes and clears all go out now.
    const QByteArray own = strokes(0, 1000);
    for (const QByteArray &line : own.split('\n')) {
        if (!line.isEmpty())
            server.session.send(line + '\n');
    }
    for (int i = 0; i < 3; ++i)
        server.session.clearAll();
    QVERIFY(server.roundTrip(server.client(1)));
    QVERIFY(server.client(1).received.startsWith(own + "100 Cls\r\n100 Cls\r\n100 Cls\r\n"));
    QVERIFY(spells.isEmpty());
}

void tst_FlowGate::clientNeverHeld()
{
    ClientFixture client;
    client.net.setFlowLimits({10, 10, 100, 60});
    QVERIFY(client.start());
    QSignalSpy statuses(&client.net, &Network::statusChanged);
    // What the server sends is the room: a client handles all of it at once, clears too, and
    // the count after it shows every line before it has been handled.
    client.link->write(strokes(0, 1000) + "100 Cls\r\n100 Cls\r\n300 7\r\n");
    QVERIFY(QTest::qWaitFor(
        [&] { return !statuses.isEmpty() && statusWord(statuses.last().at(0)) == countStatus(7); },
        WaitMs));
    QVERIFY(client.probe.RecvBuf(0).isEmpty());
}

void tst_FlowGate::waitingForAClearIsNotIdle()
{
    ServerFixture server;
    server.session.setFlowLimits({0, 0, 0, 3});
    server.net.setIdleTimeout(1);
    QVERIFY(server.start(2));
    QSignalSpy dropped(&server.net, &Network::slotDropped);
    QSignalSpy spells(&server.session, &Session::peerThrottled);
    // The second clear waits three idle timeouts; the line after it waits with it. Both
    // peers keep talking all along (slot 2's pings wait behind its clear).
    server.client(2).send("100 Cls\r\n100 Cls\r\n110 1 1 2 2 0 1\r\n");
    QTimer talk;
    QObject::connect(&talk, &QTimer::timeout, &talk, [&] {
        server.client(1).socket.write("600 Ping\r\n");
        server.client(2).socket.write("600 Ping\r\n");
    });
    talk.start(200);
    QVERIFY(server.client(1).waitForLine("100 Cls\r\n"));
    QVERIFY(QTest::qWaitFor(
        [&] { return server.client(1).received.contains("110 1 1 2 2 0 1\r\n"); }, WaitMs));
    QCOMPARE(server.client(1).received.count("100 Cls\r\n"), 2);
    QVERIFY(dropped.isEmpty());
    QVERIFY(!server.client(2).gone());
    QVERIFY(server.session.throttledSeconds(2) >= 2.9);
    // The spell ends a second after the peer was served.
    QTRY_COMPARE_WITH_TIMEOUT(spells.size(), 2, WaitMs);
    QCOMPARE(spells.at(0).at(1).toBool(), true);
    QCOMPARE(spells.at(1).at(1).toBool(), false);
    QVERIFY(!server.session.isThrottled(2));
}

QTEST_GUILESS_MAIN(tst_FlowGate)
#include "tst_flowgate.moc"
