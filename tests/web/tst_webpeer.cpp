// A browser peer (a WebSocket at /ws of the page server) is a slot like any TCP peer: counted,
// replayed, relayed both ways in order, answered on a ping, refused for a foreign origin.
#include "../support/WebRoom.h"

#include <QtTest>

// Each test builds its own WebRoom, so no peers or history carry over between tests; each _data
// slot fills the rows that QFETCH reads in the test of the same name, and every row runs against a
// fresh room.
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
    void stoppingServerSaysGoingAway();
};

void TestWebPeer::countsSeenByEveryone_data()
{
    // Rows give how many TCP peers the room starts with and how many web peers join after it.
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
    // ConnCount is expected to be one more than the peers started and joined here; for the row
    // "two tcp, two web" that is 1 + 2 + 2 = 5.
    const int count = 1 + tcp + web;
    QCOMPARE(room.server.net.ConnCount(), count);
    QVERIFY(room.settle());
    for (auto &client : room.server.clients)
        QVERIFY(client->received.contains(countLine(count)));
    // Every web peer's last count is the current one, as a TCP peer's is.
    for (auto &peer : room.webs) {
        // Each join sends a new count, so a web peer that joined early sees several 300 lines;
        // with three web peers the first one sees 300 2, 300 3 and 300 4, and only the last must
        // equal the current count.
        QStringList counts = peer->received.filter(QRegularExpression(QStringLiteral("^300 ")));
        QCOMPARE(counts.last(), QStringLiteral("300 %1").arg(count));
    }

    // A web peer that leaves is counted as gone, and everybody hears it.
    room.forget();
    room.webs.front()->socket.close();
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == count - 1; }, WaitMs));
    for (auto &client : room.server.clients)
        QVERIFY(QTest::qWaitFor([&] { return client->received == countLine(count - 1); }, WaitMs));
    // Starts at 1 because the front web peer is the one that closed and hears nothing more.
    for (size_t i = 1; i < room.webs.size(); ++i)
        QVERIFY(room.webs[i]->waitForLine(QStringLiteral("300 %1").arg(count - 1)));
}

void TestWebPeer::relayWebToTcp_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");
    // Each row pairs the text a browser sends with the exact bytes a TCP peer must receive: the
    // same characters followed by CR LF.
    QTest::newRow("segment") << "110 10 20 30.5 40 255 1"
                             << QByteArray("110 10 20 30.5 40 255 1\r\n");
    QTest::newRow("ellipse") << "120 100 100 20 1 65280 5"
                             << QByteArray("120 100 100 20 1 65280 5\r\n");
    QTest::newRow("box") << "130 5 5 20 20 BF 0 10" << QByteArray("130 5 5 20 20 BF 0 10\r\n");
    QTest::newRow("clear") << "100 Cls" << QByteArray("100 Cls\r\n");
    QTest::newRow("unknown code") << "999 x" << QByteArray("999 x\r\n");
    // Even an empty message is relayed, as a bare CR LF.
    QTest::newRow("empty") << "" << QByteArray("\r\n");
    // The é goes out as its two UTF-8 bytes, so text is encoded as UTF-8 for TCP peers, not as
    // Latin-1.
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
    // settle adds a marker that every web peer receives, which is why the other peer ends with two
    // messages and the sender with one.
    QVERIFY(room.settle());
    QCOMPARE(other->received.first(), message);
    QCOMPARE(other->received.size(), 2);
    QCOMPARE(sender->received.size(), 1); // the marker only
    // The marker is recorded after the relayed line, so the line sits one entry before the newest,
    // at HistPos() - 2.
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
    // A lone LF also ends a line, and the web peer gets the text without it.
    QTest::newRow("bare LF") << QByteArray("999 c\n") << QStringList{"999 c"};
    QTest::newRow("empty line") << QByteArray("\r\n") << QStringList{""};
    // Only the CR right before the LF is stripped; a CR inside the line reaches the browser
    // unchanged.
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
    // Waiting for at least as many messages as expected covers both lines of the "two in one
    // delivery" row before the marker from settle is appended.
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
    // The replay mode is set before start so the room uses it from the first peer on.
    room.server.net.setReplayMode(mode);
    QVERIFY(room.start(1));
    const QList<QByteArray> lines = {"130 10 10 50 40 BF 255 1", "110 0 0 100 100 65280 5",
                                     "120 200 100 30 1 16711680 1"};
    for (const QByteArray &line : lines)
        room.server.client(1).socket.write(line + "\r\n");
    // Waits until the last drawn line is the newest in history, so the newcomer's replay holds all
    // three lines.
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
        // After the leading count is removed, more than three entries means at least two lines lie
        // between 100 Cls and the closing count.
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

    // The second message is sent right after the ping to show the ping does not swallow or delay
    // what follows it.
    web->socket.sendTextMessage(QStringLiteral("600 Ping"));
    web->socket.sendTextMessage(QStringLiteral("999 after"));
    QVERIFY(web->waitForLine(QStringLiteral("610 Pong")));
    // The ping is neither relayed nor recorded; the line after it is, once.
    LoopbackClient &tcp = room.server.client(1);
    QVERIFY(QTest::qWaitFor([&] { return tcp.received == "999 after\r\n"; }, WaitMs));
    // The web peer gets only the pong: its own relayed line is not echoed back to it.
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
    // %1 is filled with the page server's port at run time, so this string and the https row are
    // the only templates.
    const QString own = QStringLiteral("http://127.0.0.1:%1");
    QTest::newRow("own origin") << own << "/ws" << QStringList() << true;
    // A query string after /ws still counts as the WebSocket path, while /ws/x and /other do not.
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
    // An allowed origin must match exactly, port included, so adding :8443 to an allowed entry
    // turns it away.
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
    // Only rows whose origin holds the placeholder get the port; literal origins are used as they
    // stand.
    if (origin.contains(QLatin1String("%1")))
        origin = origin.arg(room.webPort());
    WebClient web(room.webPort(), origin, path);
    if (joins) {
        // One TCP peer plus this web peer plus the extra slot gives the count 3.
        QVERIFY(web.waitForLine(QStringLiteral("300 3")));
        QCOMPARE(room.server.net.ConnCount(), 3);
        return;
    }
    // Refused before it became a slot: never connected, not counted, nobody told.
    QVERIFY(web.waitForEnd());
    QVERIFY(!web.everConnected);
    QVERIFY(room.settle());
    // The count stays at 2, as before the refused peer tried to join.
    QCOMPARE(room.server.net.ConnCount(), 2);
    QVERIFY(!room.server.client(1).received.contains("300 3"));
    QCOMPARE(room.server.probe.UBound(), 1); // no slot was loaded for it
}

// A server that stops tells its browsers it is going away, not just that they were ended.
void TestWebPeer::stoppingServerSaysGoingAway()
{
    WebRoom room;
    QVERIFY(room.start(1));
    WebClient *web = room.joinWeb();
    QVERIFY(web);
    // Shutting down the session directly, rather than closing sockets, is what must produce the
    // close code checked below.
    room.server.session.shutdown(QStringLiteral("test"));
    QVERIFY(web->waitForEnd());
    // GoingAway, rather than a normal close, tells the browser the server itself is stopping.
    QCOMPARE(web->socket.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QCOMPARE(room.server.probe.SlotState(2), qint16(0)); // its slot let go of it
}

// The tests run without a GUI application object; only the event loop that the sockets and
// qWaitFor need is set up.
QTEST_GUILESS_MAIN(TestWebPeer)
#include "tst_webpeer.moc"
