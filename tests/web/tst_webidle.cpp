// What an idle browser peer costs the server. An upgrade that comes in one piece (what every
// browser sends) is answered straight from its descriptor: a burst of browsers leaves no HTTP
// connection behind, while page loads, heads in pieces and refusals are still read as HTTP.
// And the heap a joined, idle browser holds stays within 1.5 times an idle TCP peer's.
#include "../support/NetworkFixture.h"
#include "../support/RawPeer.h"
#include "gateway/BoundedSocket.h"
#include "gateway/WebGateway.h"

#include <QtTest>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

QByteArray upgrade(quint16 port, const QByteArray &origin = {})
{
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    return "GET /ws HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Origin: " +
           (origin.isEmpty() ? "http://" + host : origin) + "\r\n\r\n";
}

// Heap bytes in use now, once every object let go of has been deleted.
qint64 heapInUse()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return qint64(mallinfo2().uordblks);
}

} // namespace

class TestWebIdle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void burstNeedsNoHttpConnection();
    void whatIsReadAsHttp_data();
    void whatIsReadAsHttp();
    void idleBrowserHeap();

private:
    // Peers joined at once, `web` ones through the web port; true once all are counted and
    // no page connection is left.
    bool joinAll(int count, bool web);
    void leaveAll();

    ServerFixture m_server;
    std::unique_ptr<WebGateway> m_gateway;
    std::vector<std::unique_ptr<RawPeer>> m_peers;
    int m_alone = 0; // the count with no peer: the server itself
};

void TestWebIdle::initTestCase()
{
    QVERIFY(m_server.start(0));
    m_alone = m_server.net.ConnCount();
    m_gateway = std::make_unique<WebGateway>(m_server.session);
    QString reason;
    QVERIFY2(m_gateway->listen(QHostAddress::LocalHost, 0, &reason), qPrintable(reason));
}

void TestWebIdle::cleanup()
{
    leaveAll();
}

bool TestWebIdle::joinAll(int count, bool web)
{
    const int before = m_server.net.ConnCount();
    const QByteArray request = upgrade(m_gateway->port());
    for (int i = 0; i < count; ++i) {
        // The listeners' backlogs are short: they take what came every few connections.
        if (i % 16 == 15)
            QCoreApplication::processEvents();
        m_peers.push_back(std::make_unique<RawPeer>(web ? m_gateway->port() : m_server.port()));
        if (!m_peers.back()->ok() || (web && !m_peers.back()->send(request)))
            return false;
    }
    return QTest::qWaitFor(
        [&] {
            return m_server.net.ConnCount() == before + count && m_gateway->pageConnections() == 0;
        },
        WaitMs);
}

void TestWebIdle::leaveAll()
{
    m_peers.clear();
    QVERIFY(QTest::qWaitFor([&] { return m_server.net.ConnCount() == m_alone; }, WaitMs));
}

void TestWebIdle::burstNeedsNoHttpConnection()
{
    const int readAsHttp = m_gateway->httpConnections();
    QVERIFY(joinAll(100, true));
    QCOMPARE(m_gateway->httpConnections(), readAsHttp);
    QVERIFY(m_gateway->findChildren<BoundedSocket *>().isEmpty());
    // Each got the handshake's answer and its welcome through its slot.
    for (auto &peer : m_peers) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                peer->drain();
                return peer->received.contains("\r\n\r\n") && peer->received.size() > 130;
            },
            WaitMs));
        QVERIFY(peer->received.startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    }
}

void TestWebIdle::whatIsReadAsHttp_data()
{
    QTest::addColumn<QByteArray>("prefix"); // sent before the upgrade, if any
    QTest::addColumn<bool>("withUpgrade");  // an upgrade request follows the prefix
    QTest::addColumn<QByteArray>("origin"); // the upgrade's; empty: the page's own
    QTest::addColumn<int>("split");         // bytes sent first, the rest once read as HTTP
    QTest::addColumn<QByteArray>("answer"); // a status line that must come
    QTest::addColumn<bool>("joins");

    QTest::newRow("upgrade in pieces")
        << QByteArray() << true << QByteArray() << 18 << QByteArray("HTTP/1.1 101 ") << true;
    QTest::newRow("page load, then upgrade")
        << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << true << QByteArray() << 0
        << QByteArray("HTTP/1.1 200 ") << true;
    QTest::newRow("upgrade from another origin")
        << QByteArray() << true << QByteArray("http://elsewhere.example") << 0
        << QByteArray("HTTP/1.1 403 ") << false;
    QTest::newRow("malformed head") << QByteArray("GET /ws HTTP/1.1\r\nHost\r\n\r\n") << false
                                    << QByteArray() << 0 << QByteArray("HTTP/1.1 400 ") << false;
}

void TestWebIdle::whatIsReadAsHttp()
{
    QFETCH(QByteArray, prefix);
    QFETCH(bool, withUpgrade);
    QFETCH(QByteArray, origin);
    QFETCH(int, split);
    QFETCH(QByteArray, answer);
    QFETCH(bool, joins);
    const QByteArray bytes = prefix + (withUpgrade ? upgrade(m_gateway->port(), origin) : "");
    const int readAsHttp = m_gateway->httpConnections();

    RawPeer peer(m_gateway->port());
    QVERIFY(peer.ok());
    QVERIFY(peer.send(split > 0 ? bytes.first(split) : bytes));
    QVERIFY(
        QTest::qWaitFor([&] { return m_gateway->httpConnections() == readAsHttp + 1; }, WaitMs));
    if (split > 0)
        QVERIFY(peer.send(bytes.sliced(split)));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     peer.drain();
                     return peer.received.contains(answer);
                 },
                 WaitMs),
             peer.received.left(200).constData());
    if (joins) {
        QVERIFY(QTest::qWaitFor([&] { return m_server.net.ConnCount() == m_alone + 1; }, WaitMs));
        QVERIFY(QTest::qWaitFor(
            [&] {
                peer.drain();
                return peer.received.contains("HTTP/1.1 101 ");
            },
            WaitMs));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !peer.drain(); }, WaitMs)); // ended
        QCOMPARE(m_server.net.ConnCount(), m_alone);
    }
    QCOMPARE(m_gateway->httpConnections(), readAsHttp + 1);
}

void TestWebIdle::idleBrowserHeap()
{
#if defined(QUIBBO_SANITIZED)
    QSKIP("the sanitizer's allocator keeps its own figures");
#endif
    constexpr int Peers = 200;
    // Once before counting, so that what the slots keep for later peers is there for both.
    QVERIFY(joinAll(Peers, false));
    leaveAll();

    const qint64 beforeTcp = heapInUse();
    QVERIFY(joinAll(Peers, false));
    const qint64 tcp = (heapInUse() - beforeTcp) / Peers;
    leaveAll();

    const qint64 beforeWeb = heapInUse();
    QVERIFY(joinAll(Peers, true));
    const qint64 web = (heapInUse() - beforeWeb) / Peers;
    qInfo("heap per idle peer: TCP %lld bytes, browser %lld bytes (%.2f)", tcp, web,
          double(web) / double(tcp));
    QVERIFY(tcp > 0);
    QVERIFY2(web * 2 <= tcp * 3, qPrintable(QStringLiteral("%1 > 1.5 x %2").arg(web).arg(tcp)));
}

QTEST_GUILESS_MAIN(TestWebIdle)
#include "tst_webidle.moc"
