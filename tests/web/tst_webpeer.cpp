// A browser peer (a WebSocket at /ws of the page server) is a slot like any TCP peer: counted,
// replayed, relayed both ways in order, answered on a ping, bounded the same.
#include "../support/NetworkFixture.h"
#include "../support/RawPeer.h"
#include "../support/WebClient.h"
#include "net/DropReason.h"
#include "web/WebGateway.h"

#include <QtTest>

namespace {

// A server with raw TCP clients and the browser's front door on a port of its own.
struct WebRoom
{
    ServerFixture server;
    WebGateway gateway{server.net};
    std::vector<std::unique_ptr<WebClient>> webs;

    bool start(int tcpClients, const QStringList &origins = {})
    {
        gateway.setAllowedOrigins(origins);
        QString reason;
        return server.start(tcpClients) && gateway.listen(QHostAddress::LocalHost, 0, &reason);
    }
    quint16 webPort() const { return gateway.port(); }
    QString ownOrigin() const { return WebClient::ownOrigin(webPort()); }

    // A browser peer joined and holding its welcome (the replay ending with the new count).
    WebClient *joinWeb()
    {
        const int count = server.net.ConnCount() + 1;
        auto client = std::make_unique<WebClient>(webPort(), ownOrigin());
        const QString line = QStringLiteral("300 %1").arg(count);
        if (!QTest::qWaitFor(
                [&] {
                    return server.net.ConnCount() == count && !client->received.isEmpty() &&
                           client->received.last() == line;
                },
                WaitMs))
            return nullptr;
        webs.push_back(std::move(client));
        return webs.back().get();
    }

    // Everything the server sent before a marker has reached every peer once the marker has.
    bool settle()
    {
        static int n = 0;
        const QByteArray marker = "999 settle " + QByteArray::number(++n);
        server.net.SockSend(marker + "\r\n");
        for (auto &client : server.clients) {
            if (!QTest::qWaitFor([&] { return client->received.endsWith(marker + "\r\n"); },
                                 WaitMs))
                return false;
        }
        for (auto &web : webs) {
            if (!web->gone && !web->waitFor(QString::fromLatin1(marker)))
                return false;
        }
        return true;
    }
    void forget()
    {
        for (auto &client : server.clients)
            client->received.clear();
        for (auto &web : webs)
            web->received.clear();
    }
};

} // namespace

class TestWebPeer : public QObject
{
    Q_OBJECT

private slots:
    void countsSeenByEveryone_data();
    void countsSeenByEveryone();
    void relayWebToTcp_data();
    void relayWebToTcp();
    void relayTcpToWeb_data();
    void relayTcpToWeb();
    void replayToWebNewcomer_data();
    void replayToWebNewcomer();
    void pingAnswered();
    void originChecked_data();
    void originChecked();
    void badMessageEndsOnlyThatPeer_data();
    void badMessageEndsOnlyThatPeer();
    void maxClientsCountsWebPeers();
    void backlogBoundEndsWebPeerThatDoesNotRead();
};

void TestWebPeer::countsSeenByEveryone_data()
{
    QTest::addColumn<int>("tcp");
    QTest::addColumn<int>("web");
    QTest::newRow("one web alone") << 0 << 1;
    QTest::newRow("one tcp, one web") << 1 << 1;
    QTest::newRow("two tcp, two web") << 2 << 2;
    QTest::newRow("three web") << 0 << 3;
}

void TestWebPeer::countsSeenByEveryone()
{
    QFETCH(int, tcp);
    QFETCH(int, web);
    WebRoom room;
    QVERIFY(room.start(tcp));
    for (int i = 0; i < web; ++i)
        QVERIFY(room.joinWeb());
    const int count = 1 + tcp + web;
    QCOMPARE(room.server.net.ConnCount(), count);
    QVERIFY(room.settle());
    for (auto &client : room.server.clients)
        QVERIFY(client->received.contains(countLine(count)));
    // Every web peer's last count is the current one, as a TCP peer's is.
    for (auto &peer : room.webs) {
        QStringList counts = peer->received.filter(QRegularExpression(QStringLiteral("^300 ")));
        QCOMPARE(counts.last(), QStringLiteral("300 %1").arg(count));
    }

    // A web peer that leaves is counted as gone, and everybody hears it.
    room.forget();
    room.webs.front()->socket.close();
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == count - 1; }, WaitMs));
    for (auto &client : room.server.clients)
        QVERIFY(QTest::qWaitFor([&] { return client->received == countLine(count - 1); }, WaitMs));
    for (size_t i = 1; i < room.webs.size(); ++i)
        QVERIFY(room.webs[i]->waitFor(QStringLiteral("300 %1").arg(count - 1)));
}

void TestWebPeer::relayWebToTcp_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("segment") << "110 10 20 30.5 40 255 1"
                             << QByteArray("110 10 20 30.5 40 255 1\r\n");
    QTest::newRow("ellipse") << "120 100 100 20 1 65280 5"
                             << QByteArray("120 100 100 20 1 65280 5\r\n");
    QTest::newRow("box") << "130 5 5 20 20 BF 0 10" << QByteArray("130 5 5 20 20 BF 0 10\r\n");
    QTest::newRow("clear") << "100 Cls" << QByteArray("100 Cls\r\n");
    QTest::newRow("unknown code") << "999 x" << QByteArray("999 x\r\n");
    QTest::newRow("empty") << "" << QByteArray("\r\n");
    QTest::newRow("non-ASCII as UTF-8")
        << QStringLiteral("999 é") << QByteArray("999 \xc3\xa9\r\n");
}

void TestWebPeer::relayWebToTcp()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, line);
    WebRoom room;
    QVERIFY(room.start(2));
    WebClient *sender = room.joinWeb();
    WebClient *other = room.joinWeb();
    QVERIFY(sender && other);
    QVERIFY(room.settle());
    room.forget();

    sender->socket.sendTextMessage(message);
    // Each TCP peer gets exactly the line with CR LF, the other web peer exactly the text;
    // the sender gets nothing back.
    for (auto &client : room.server.clients)
        QVERIFY(QTest::qWaitFor([&] { return client->received == line; }, WaitMs));
    QVERIFY(room.settle());
    QCOMPARE(other->received.first(), message);
    QCOMPARE(other->received.size(), 2);
    QCOMPARE(sender->received.size(), 1); // the marker only
    QCOMPARE(room.server.probe.History(room.server.probe.HistPos() - 2), line);
}

void TestWebPeer::relayTcpToWeb_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("one line") << QByteArray("110 1 2 3 4 0 1\r\n")
                              << QStringList{"110 1 2 3 4 0 1"};
    QTest::newRow("two in one delivery")
        << QByteArray("999 a\r\n999 b\r\n") << QStringList{"999 a", "999 b"};
    QTest::newRow("bare LF") << QByteArray("999 c\n") << QStringList{"999 c"};
    QTest::newRow("empty line") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("CR inside stays") << QByteArray("999 a\rb\r\n") << QStringList{"999 a\rb"};
    QTest::newRow("clear") << QByteArray("100 Cls\r\n") << QStringList{"100 Cls"};
}

void TestWebPeer::relayTcpToWeb()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, messages);
    WebRoom room;
    QVERIFY(room.start(1));
    WebClient *web = room.joinWeb();
    QVERIFY(web);
    QVERIFY(room.settle());
    room.forget();

    room.server.client(1).socket.write(sent);
    QVERIFY(QTest::qWaitFor([&] { return web->received.size() >= messages.size(); }, WaitMs));
    QVERIFY(room.settle());
    web->received.removeLast(); // the marker
    QCOMPARE(web->received, messages);
}

void TestWebPeer::replayToWebNewcomer_data()
{
    QTest::addColumn<ReplayMode>("mode");
    QTest::newRow("lines") << ReplayMode::Lines;
    QTest::newRow("picture") << ReplayMode::Picture;
}

void TestWebPeer::replayToWebNewcomer()
{
    QFETCH(ReplayMode, mode);
    WebRoom room;
    room.server.net.setReplayMode(mode);
    QVERIFY(room.start(1));
    const QList<QByteArray> lines = {"130 10 10 50 40 BF 255 1", "110 0 0 100 100 65280 5",
                                     "120 200 100 30 1 16711680 1"};
    for (const QByteArray &line : lines)
        room.server.client(1).socket.write(line + "\r\n");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return room.server.probe.History(room.server.probe.HistPos() - 1) ==
                   lines.last() + "\r\n";
        },
        WaitMs));

    WebClient *web = room.joinWeb();
    QVERIFY(web);
    if (mode == ReplayMode::Lines) {
        // The new count to everybody, then the replay, which ends with it.
        QStringList expected{"300 3", "300 2"};
        for (const QByteArray &line : lines)
            expected << QString::fromLatin1(line);
        expected << "300 3";
        QCOMPARE(web->received, expected);
    } else {
        // The new count, then the picture as lines: cleared first, its areas, the count.
        QCOMPARE(web->received.first(), QStringLiteral("300 3"));
        web->received.removeFirst();
        QCOMPARE(web->received.first(), QStringLiteral("100 Cls"));
        QCOMPARE(web->received.last(), QStringLiteral("300 3"));
        QVERIFY(web->received.size() > 3);
        const QString composed = web->received.mid(1, web->received.size() - 2).join('\n');
        QVERIFY(!composed.contains(QRegularExpression(QStringLiteral("^300 "))));
    }
}

void TestWebPeer::pingAnswered()
{
    WebRoom room;
    QVERIFY(room.start(1));
    WebClient *web = room.joinWeb();
    QVERIFY(web);
    QVERIFY(room.settle());
    room.forget();

    web->socket.sendTextMessage(QStringLiteral("600 Ping"));
    web->socket.sendTextMessage(QStringLiteral("999 after"));
    QVERIFY(web->waitFor(QStringLiteral("610 Pong")));
    // The ping is neither relayed nor recorded; the line after it is, once.
    RawClient &tcp = room.server.client(1);
    QVERIFY(QTest::qWaitFor([&] { return tcp.received == "999 after\r\n"; }, WaitMs));
    QCOMPARE(web->received, QStringList{QStringLiteral("610 Pong")});
    QCOMPARE(room.server.probe.History(room.server.probe.HistPos() - 1),
             QByteArray("999 after\r\n"));
}

void TestWebPeer::originChecked_data()
{
    QTest::addColumn<QString>("origin"); // %1: the page server's port
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("joins");
    const QString own = QStringLiteral("http://127.0.0.1:%1");
    QTest::newRow("own origin") << own << "/ws" << QStringList() << true;
    QTest::newRow("own origin, query") << own << "/ws?x=1" << QStringList() << true;
    QTest::newRow("foreign host") << "http://evil.example"
                                  << "/ws" << QStringList() << false;
    QTest::newRow("no origin") << ""
                               << "/ws" << QStringList() << false;
    QTest::newRow("null origin") << "null"
                                 << "/ws" << QStringList() << false;
    QTest::newRow("other port") << "http://127.0.0.1:1"
                                << "/ws" << QStringList() << false;
    QTest::newRow("https is not own") << "https://127.0.0.1:%1"
                                      << "/ws" << QStringList() << false;
    QTest::newRow("own origin, other path") << own << "/other" << QStringList() << false;
    QTest::newRow("own origin, below ws") << own << "/ws/x" << QStringList() << false;
    QTest::newRow("allowed by --web-origin")
        << "https://draw.example.org"
        << "/ws" << QStringList{"https://draw.example.org"} << true;
    QTest::newRow("allowed origin, other port")
        << "https://draw.example.org:8443"
        << "/ws" << QStringList{"https://draw.example.org"} << false;
}

void TestWebPeer::originChecked()
{
    QFETCH(QString, origin);
    QFETCH(QString, path);
    QFETCH(QStringList, allowed);
    QFETCH(bool, joins);
    WebRoom room;
    QVERIFY(room.start(1, allowed));
    if (origin.contains(QLatin1String("%1")))
        origin = origin.arg(room.webPort());
    WebClient web(room.webPort(), origin, path);
    if (joins) {
        QVERIFY(web.waitFor(QStringLiteral("300 3")));
        QCOMPARE(room.server.net.ConnCount(), 3);
        return;
    }
    // Refused before it became a slot: never connected, not counted, nobody told.
    QVERIFY(web.waitForEnd());
    QVERIFY(!web.everConnected);
    QVERIFY(room.settle());
    QCOMPARE(room.server.net.ConnCount(), 2);
    QVERIFY(!room.server.client(1).received.contains("300 3"));
    QCOMPARE(room.gateway.bridges(), 0);
}

void TestWebPeer::badMessageEndsOnlyThatPeer_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ends");
    QTest::newRow("binary") << true << "110 1 2 3 4 0 1" << true;
    QTest::newRow("CR inside") << false << "999 a\rb" << true;
    QTest::newRow("LF inside") << false << "999 a\nb" << true;
    QTest::newRow("CR LF at its end") << false << "999 a\r\n" << true;
    QTest::newRow("100000 bytes") << false << QString(100000, 'x') << true;
    QTest::newRow("32767 bytes") << false << QString(32767, 'x') << true;
    // With CR LF these reach the line limit of every slot.
    QTest::newRow("32766 bytes") << false << QString(32766, 'x') << true;
    QTest::newRow("32765 bytes") << false << QString(32765, 'x') << true;
    QTest::newRow("32764 bytes passes") << false << QString(32764, 'x') << false;
}

void TestWebPeer::badMessageEndsOnlyThatPeer()
{
    QFETCH(bool, binary);
    QFETCH(QString, message);
    QFETCH(bool, ends);
    WebRoom room;
    QVERIFY(room.start(1));
    WebClient *bad = room.joinWeb();
    WebClient *good = room.joinWeb();
    QVERIFY(bad && good);
    QVERIFY(room.settle());
    room.forget();
    RawClient &tcp = room.server.client(1);

    bad->socket.sendTextMessage(QStringLiteral("999 before"));
    if (binary)
        bad->socket.sendBinaryMessage(message.toUtf8());
    else
        bad->socket.sendTextMessage(message);
    if (!ends) {
        const QByteArray line = message.toUtf8() + "\r\n";
        QVERIFY(QTest::qWaitFor([&] { return tcp.received == "999 before\r\n" + line; }, WaitMs));
        QVERIFY(good->waitFor(message));
        QCOMPARE(room.server.net.ConnCount(), 4);
        return;
    }
    // That peer ends and is counted as gone; what it sent before still went round.
    QVERIFY(bad->waitForEnd());
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 3; }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return tcp.received.endsWith(countLine(3)); }, WaitMs));
    QVERIFY(tcp.received.startsWith("999 before\r\n"));
    QVERIFY(!tcp.received.contains("xxxx"));
    QVERIFY(good->waitFor(QStringLiteral("300 3")));
    QVERIFY(QTest::qWaitFor([&] { return room.gateway.bridges() == 1; }, WaitMs));

    // The others go on, both ways.
    room.forget();
    good->socket.sendTextMessage(QStringLiteral("110 1 1 9 9 0 1"));
    QVERIFY(QTest::qWaitFor([&] { return tcp.received == "110 1 1 9 9 0 1\r\n"; }, WaitMs));
    tcp.socket.write("110 2 2 8 8 0 1\r\n");
    QVERIFY(good->waitFor(QStringLiteral("110 2 2 8 8 0 1")));
}

void TestWebPeer::maxClientsCountsWebPeers()
{
    WebRoom room;
    room.server.net.setMaxClients(2);
    QVERIFY(room.start(1));
    WebClient *first = room.joinWeb();
    QVERIFY(first);
    QVERIFY(room.settle());
    room.forget();

    // A third client, browser or TCP, is turned away without anybody noticing.
    WebClient extraWeb(room.webPort(), room.ownOrigin());
    QVERIFY(extraWeb.waitForEnd());
    RawClient extraTcp(room.server.port());
    QVERIFY(QTest::qWaitFor([&] { return extraTcp.gone(); }, WaitMs));
    QVERIFY(room.settle());
    QCOMPARE(room.server.net.ConnCount(), 3);
    QVERIFY(extraWeb.received.isEmpty());
    QVERIFY(!room.server.client(1).received.contains("300 4"));

    // Once the web peer has left, a browser gets in again.
    first->socket.close();
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 2; }, WaitMs));
    QVERIFY(room.joinWeb());
    QCOMPARE(room.server.net.ConnCount(), 3);
}

void TestWebPeer::backlogBoundEndsWebPeerThatDoesNotRead()
{
    WebRoom room;
    room.server.probe.setOutputLimit(256 * 1024);
    QVERIFY(room.start(1));

    // A browser that completes its handshake and then never reads.
    RawPeer stuck(room.webPort(), 4096);
    QVERIFY(stuck.ok());
    const QByteArray handshake =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(room.webPort()) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Origin: " +
        room.ownOrigin().toLatin1() + "\r\n\r\n";
    QVERIFY(stuck.send(handshake));
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 3; }, WaitMs));
    QCOMPARE(room.server.probe.SlotState(2), qint16(7));

    // Its browser's buffer, the pair and then the slot's own queue fill; the slot's bound
    // ends it as it would end a TCP peer that does not read.
    QSignalSpy dropped(&room.server.net, &Network::slotDropped);
    const QByteArray line = "999 " + QByteArray(1000, 'y') + "\r\n";
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += line;
    room.server.client(1).socket.write(flood);
    QVERIFY(QTest::qWaitFor([&] { return !dropped.isEmpty(); }, 60000));
    QCOMPARE(dropped.first().at(0).toInt(), 2);
    QCOMPARE(dropped.first().at(1).value<DropReason>(), DropReason::Backlog);
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 2; }, WaitMs));
    // Its bridge lets go of everything once its WebSocket has had its time to close.
    QVERIFY(QTest::qWaitFor([&] { return room.gateway.bridges() == 0; }, 20000));

    // The room goes on: a new browser joins and draws.
    QVERIFY(
        QTest::qWaitFor([&] { return room.server.client(1).socket.bytesToWrite() == 0; }, 60000));
    WebClient *fresh = room.joinWeb();
    QVERIFY(fresh);
    room.server.client(1).received.clear();
    fresh->socket.sendTextMessage(QStringLiteral("110 3 3 7 7 0 1"));
    QVERIFY(QTest::qWaitFor(
        [&] { return room.server.client(1).received.endsWith("110 3 3 7 7 0 1\r\n"); }, WaitMs));
}

QTEST_GUILESS_MAIN(TestWebPeer)
#include "tst_webpeer.moc"
