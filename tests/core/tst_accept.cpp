// The accept path under pressure: a burst of joiners is served from the system's backlog,
// and running out of descriptors turns connections away at once without ending the listener.
#include "../support/NetworkFixture.h"
#include "../support/NetworkProbe.h"
#include "../support/PeerCrowd.h"
#include "canvas/Canvas.h"
#include "net/Listener.h"
#include "session/Network.h"

#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <sys/resource.h>

namespace {

// The descriptor limit that leaves exactly `room` descriptor numbers free below it (accept
// takes the lowest free number, so holes count as well).
rlim_t limitLeaving(int room)
{
    QSet<int> open;
    const QStringList names = QDir(QStringLiteral("/proc/self/fd"))
                                  .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        open.insert(name.toInt());
    int limit = 0;
    for (int free = 0; free < room; ++limit)
        free += !open.contains(limit);
    return rlim_t(limit);
}

bool counted(const PeerCrowd::Peer &peer)
{
    return peer.received.startsWith("300 ") && peer.received.contains('\n');
}

} // namespace

class tst_Accept : public QObject
{
    Q_OBJECT

private slots:
    void backlogIsTheSystemCeiling();
    void burstIsServed_data();
    void burstIsServed();
    void outOfDescriptorsTurnsAway();
};

void tst_Accept::backlogIsTheSystemCeiling()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (!limit.open(QIODevice::ReadOnly))
        QSKIP("no somaxconn here");
    const int system = limit.readAll().trimmed().toInt();
    QCOMPARE(Listener::largestBacklog(), std::max(system, SOMAXCONN));
    QVERIFY(Listener::largestBacklog() > 50); // more than a default listen queue
}

void tst_Accept::burstIsServed_data()
{
    QTest::addColumn<int>("joiners");
    QTest::newRow("200 at once") << 200;
    QTest::newRow("600 at once") << 600;
}

void tst_Accept::burstIsServed()
{
    QFETCH(int, joiners);
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    PeerCrowd crowd(net.ListeningPort(), joiners);
    // All connects are made before the server runs at all: they wait in the backlog. Each
    // joiner gets its own count first and, at the end of its replay, the same line again.
    // Every joiner hears the count after the burst, in its own replay or in the one line that
    // announces the burst.
    const QByteArray latest = "300 " + QByteArray::number(joiners + 1) + "\r\n";
    const auto welcomed = [&latest](const PeerCrowd::Peer &peer) {
        return peer.received.startsWith("300 ") && peer.received.endsWith(latest);
    };
    QVERIFY(QTest::qWaitFor([&] { return crowd.readNow(welcomed); }, 20000));
    QCOMPARE(net.ConnCount(), joiners + 1);
    for (const PeerCrowd::Peer &peer : crowd.peers)
        QVERIFY(!peer.ended);
    QCOMPARE(NetworkProbe(net).SlotState(0), qint16(2));
}

void tst_Accept::outOfDescriptorsTurnsAway()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime probes memory through a pipe of its own, which fails (and is then
    // reported as a fault) while this process is out of descriptors.
    QSKIP("needs free descriptors for the sanitizer runtime");
#endif
    Canvas canvas;
    Network net(canvas);
    QVERIFY(startServer(net));
    QSignalSpy turnedAway(&net, &Network::turnedAway);
    const int joiners = 12;
    PeerCrowd crowd(net.ListeningPort(), joiners); // connected, waiting in the backlog

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const int room = 4; // descriptors left for accepted connections
    rlimit low = saved;
    low.rlim_cur = limitLeaving(room);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    // Every joiner learns where it stands at once: counted, or its connection closed.
    const bool settled = QTest::qWaitFor(
        [&] {
            return crowd.readNow(
                [](const PeerCrowd::Peer &peer) { return counted(peer) || peer.ended; });
        },
        WaitMs);
    const int servedNow = net.ConnCount() - 1;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QVERIFY(settled);

    int served = 0;
    int ended = 0;
    for (const PeerCrowd::Peer &peer : crowd.peers) {
        served += counted(peer) && !peer.ended;
        ended += peer.ended;
    }
    QVERIFY2(ended > 0 && served > 0, qPrintable(QStringLiteral("%1 served").arg(served)));
    QVERIFY(served <= room);
    QCOMPARE(served + ended, joiners);
    QCOMPARE(servedNow, served);
    QCOMPARE(turnedAway.count(), ended);
    QVERIFY(turnedAway.at(0).at(0).toString().startsWith(QStringLiteral("127.0.0.1:")));
    QCOMPARE(turnedAway.at(0).at(1).toString(), QStringLiteral("out of descriptors"));
    QCOMPARE(NetworkProbe(net).SlotState(0), qint16(2)); // still listening

    // Descriptors free again: newcomers are served and counted right.
    crowd.closeAll();
    QTRY_COMPARE_WITH_TIMEOUT(net.ConnCount(), 1, WaitMs);
    auto a = join(net);
    auto b = join(net);
    QVERIFY(a && b);
    QCOMPARE(net.ConnCount(), 3);
}

QTEST_GUILESS_MAIN(tst_Accept)
#include "tst_accept.moc"
