// A server ends a peer that has sent nothing for the idle timeout, keep-alive included, and
// keeps one that keeps talking.
#include "../support/NetworkFixture.h"
#include "session/DropReason.h"

#include <QtTest>

class tst_IdleWatch : public QObject
{
    Q_OBJECT

private slots:
    void silentPeerEnded();
    void talkingPeerKept();
};

void tst_IdleWatch::silentPeerEnded()
{
    ServerFixture server;
    server.net.setIdleTimeout(1);
    QVERIFY(server.start(2));
    QSignalSpy dropped(&server.net, &Network::slotDropped);
    // Slot 2 talks; slot 1 says nothing.
    QTimer talk;
    QObject::connect(&talk, &QTimer::timeout, &talk,
                     [&] { server.client(2).socket.write("600 Ping\r\n"); });
    talk.start(200);
    QTRY_VERIFY_WITH_TIMEOUT(server.client(1).gone(), WaitMs);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toInt(), 1);
    QCOMPARE(dropped.at(0).at(1).value<DropReason>(), DropReason::Idle);
    QTRY_COMPARE_WITH_TIMEOUT(server.net.ConnCount(), 2, WaitMs);
    QVERIFY(!server.client(2).gone());
}

void tst_IdleWatch::talkingPeerKept()
{
    ServerFixture server;
    server.net.setIdleTimeout(1);
    QVERIFY(server.start(1));
    // Three timeouts long, the peer sends a line every 300 ms: it is never ended, and the
    // pongs it gets back show it was heard each time.
    int pongs = 0;
    QObject::connect(&server.client(1).socket, &QTcpSocket::readyRead, &server.client(1).socket,
                     [&] { pongs = int(server.client(1).received.count("610 Pong")); });
    QTimer talk;
    QObject::connect(&talk, &QTimer::timeout, &talk,
                     [&] { server.client(1).socket.write("600 Ping\r\n"); });
    talk.start(300);
    QTRY_VERIFY_WITH_TIMEOUT(pongs >= 10, WaitMs);
    QVERIFY(!server.client(1).gone());
    QCOMPARE(server.net.ConnCount(), 2);
}

QTEST_GUILESS_MAIN(tst_IdleWatch)
#include "tst_idlewatch.moc"
