// A server with a cap on clients: a request beyond it is refused at once, without a slot, a
// count or a line to anybody; the clients already in go on as before.
#include "../support/NetworkFixture.h"
#include "../support/NetworkProbe.h"

#include <QSignalSpy>
#include <QtTest>

class tst_ClientCap : public QObject
{
    Q_OBJECT

private slots:
    void capRefusesTheExtraRequest_data();
    void capRefusesTheExtraRequest();
};

void tst_ClientCap::capRefusesTheExtraRequest_data()
{
    QTest::addColumn<int>("cap");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
}

void tst_ClientCap::capRefusesTheExtraRequest()
{
    QFETCH(int, cap);
    Network net(*new Canvas(this));
    net.setMaxClients(cap);
    QVERIFY(startServer(net));
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < cap; ++i) {
        clients.push_back(join(net));
        QVERIFY(clients.back());
    }
    const QByteArray last = "300 " + QByteArray::number(cap + 1) + "\r\n";
    for (auto &client : clients) {
        QVERIFY(QTest::qWaitFor([&] { return client->received.endsWith(last); }, WaitMs));
        client->received.clear();
    }
    NetworkProbe probe(net);
    const int upper = probe.UBound();
    const QByteArray ring = probe.historyReplay();
    QSignalSpy turnedAway(&net, &Network::turnedAway);
    QSignalSpy joined(&net, &Network::peerJoined);

    LoopbackClient extra(net.ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return extra.gone(); }, WaitMs));
    QCOMPARE(extra.received, QByteArray());
    QCOMPARE(turnedAway.size(), 1);
    QVERIFY(turnedAway.at(0).at(0).toString().startsWith(QLatin1String("127.0.0.1:")));
    QCOMPARE(joined.size(), 0);
    QCOMPARE(net.ConnCount(), cap + 1);
    QCOMPARE(probe.UBound(), upper);
    QCOMPARE(probe.historyReplay(), ring);

    // The others still relay to each other and heard nothing of it.
    clients.front()->socket.write("110 1 2 3 4 0 1\r\n");
    if (cap > 1) {
        QVERIFY(QTest::qWaitFor([&] { return !clients.back()->received.isEmpty(); }, WaitMs));
        QCOMPARE(clients.back()->received, QByteArray("110 1 2 3 4 0 1\r\n"));
    }
    QVERIFY(QTest::qWaitFor([&] { return probe.historyReplay().endsWith("110 1 2 3 4 0 1\r\n"); },
                            WaitMs));
    QCOMPARE(clients.front()->received, QByteArray());

    // Once one has left, the next is taken into the freed slot.
    clients.front()->socket.disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&] { return net.ConnCount() == cap; }, WaitMs));
    auto next = join(net);
    QVERIFY(next);
    QCOMPARE(joined.size(), 1);
    QCOMPARE(joined.at(0).at(0).toInt(), 1);
    QCOMPARE(probe.UBound(), upper);
}

QTEST_GUILESS_MAIN(tst_ClientCap)
#include "tst_clientcap.moc"
