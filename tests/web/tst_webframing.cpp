// Browser peers are slots of the same sockets as TCP peers, speaking WebSocket frames: a
// relayed run is framed once and every browser gets exactly its lines, in order, whatever the
// frame's length form; a newcomer's replay comes in frames too; and a client frame the protocol
// forbids ends only that browser, with the close code the protocol names for it.
#include "../support/RawWebPeer.h"
#include "../support/WebFrames.h"
#include "../support/WebRoom.h"

#include <QtTest>
#include <memory>
#include <vector>

namespace {

constexpr int Browsers = 3;

// The server runs in this process: every wait lets its events run.
bool waitForLine(RawWebPeer &peer, const QString &line)
{
    return QTest::qWaitFor(
        [&] {
            peer.take();
            return peer.messages.contains(line);
        },
        WaitMs);
}

bool waitForEnd(RawWebPeer &peer)
{
    return QTest::qWaitFor(
        [&] {
            const bool open = peer.peer.drain();
            peer.take();
            return peer.closed || !open;
        },
        WaitMs);
}

// A browser on a raw socket that has joined: its welcome (the count) has come.
std::unique_ptr<RawWebPeer> joinRaw(WebRoom &room)
{
    const int count = room.server.net.ConnCount() + 1;
    auto peer = std::make_unique<RawWebPeer>(room.webPort(), "/ws");
    if (!peer->ok() || !QTest::qWaitFor(
                           [&] {
                               peer->peer.drain();
                               return peer->peer.received.contains("\r\n\r\n");
                           },
                           WaitMs))
        return nullptr;
    if (peer->answer() != 101 || !waitForLine(*peer, QStringLiteral("300 %1").arg(count)))
        return nullptr;
    return peer;
}

// `count` lines of `length` bytes each (CR LF included), every one of them different.
QByteArray runText(int count, int length)
{
    QByteArray text;
    text.reserve(qsizetype(count) * length);
    for (int i = 0; i < count; ++i) {
        QByteArray line = "999 " + QByteArray::number(i) + ' ';
        line += QByteArray(length - 2 - line.size(), char('a' + i % 26));
        text += line + "\r\n";
    }
    return text;
}

QStringList linesOf(const QByteArray &text)
{
    QStringList lines;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromLatin1(line.chopped(1));
    }
    return lines;
}

} // namespace

class TestWebFraming : public QObject
{
    Q_OBJECT

private slots:
    void runFramedOnceForEveryBrowser_data();
    void runFramedOnceForEveryBrowser();
    void forbiddenFrameEndsOnlyThatBrowser_data();
    void forbiddenFrameEndsOnlyThatBrowser();
    void pingAnsweredAndFragmentsJoined();
    void hostileBytesStillText();
};

void TestWebFraming::runFramedOnceForEveryBrowser_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length"); // of each line, CR LF included
    // The payload of the run's frame on either side of the length forms' boundaries.
    QTest::newRow("125: 7-bit length, longest") << 5 << 25;
    QTest::newRow("126: 16-bit length, shortest") << 2 << 63;
    QTest::newRow("127") << 1 << 127;
    QTest::newRow("65535: 16-bit length, longest") << 3 << 21845;
    QTest::newRow("65536: 64-bit length, shortest") << 2048 << 32;
    QTest::newRow("65537") << 1 << 65537;
    QTest::newRow("one short line") << 1 << 8;
    QTest::newRow("600 lines, more than the ring") << 600 << 40;
}

void TestWebFraming::runFramedOnceForEveryBrowser()
{
    QFETCH(int, count);
    QFETCH(int, length);
    WebRoom room;
    QVERIFY(room.start(1));
    std::vector<std::unique_ptr<RawWebPeer>> browsers;
    for (int i = 0; i < Browsers; ++i) {
        browsers.push_back(joinRaw(room));
        QVERIFY(browsers.back());
    }
    LoopbackClient &tcp = room.server.client(1);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return tcp.received.endsWith(QStringLiteral("300 %1\r\n").arg(2 + Browsers).toLatin1());
        },
        WaitMs));
    tcp.received.clear();
    for (auto &browser : browsers) {
        browser->take();
        browser->messages.clear();
        browser->payloads.clear();
    }

    const QByteArray text = runText(count, length);
    RelayRun run(text);
    for (int i = 0; i < count; ++i)
        run.add(qsizetype(i) * length, length);
    QCOMPARE(room.server.probe.Relay(run), 1 + Browsers);

    // The TCP peer gets the bytes; every browser one frame holding exactly those lines.
    QVERIFY(QTest::qWaitFor([&] { return tcp.received.size() >= text.size(); }, WaitMs));
    QCOMPARE(tcp.received, text);
    const QStringList lines = linesOf(text);
    for (auto &browser : browsers) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                browser->take();
                return browser->messages.size() >= lines.size();
            },
            WaitMs));
        QCOMPARE(browser->messages, lines);
        QCOMPARE(browser->payloads, QList<qint64>{text.size()});
    }

    // A newcomer's replay is the ring's newest lines, as text frames, then its count.
    auto late = joinRaw(room);
    QVERIFY(late);
    const QStringList replayed = late->messages.mid(0, late->messages.size() - 1);
    const qsizetype kept = qMin<qsizetype>(lines.size(), 500); // and the count line before
    QVERIFY(replayed.size() >= kept);
    QCOMPARE(replayed.mid(replayed.size() - kept), lines.mid(lines.size() - kept));
}

void TestWebFraming::forbiddenFrameEndsOnlyThatBrowser_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("code");
    const auto text = [](const QByteArray &payload) { return WebFrames::frame(0x81, payload); };
    QTest::newRow("unmasked") << WebFrames::frame(0x81, "999 x", false) << 1002;
    QTest::newRow("RSV1") << WebFrames::frame(0xc1, "999 x") << 1002;
    QTest::newRow("RSV3") << WebFrames::frame(0x91, "999 x") << 1002;
    QTest::newRow("binary") << WebFrames::frame(0x82, "999 x") << 1003;
    QTest::newRow("opcode 3") << WebFrames::frame(0x83, "999 x") << 1002;
    QTest::newRow("opcode 11") << WebFrames::frame(0x8b, "") << 1002;
    QTest::newRow("ping in pieces") << WebFrames::frame(0x09, "p") << 1002;
    QTest::newRow("ping of 126 bytes") << WebFrames::frame(0x89, QByteArray(126, 'p')) << 1002;
    QTest::newRow("continuation first") << WebFrames::frame(0x80, "999 x") << 1002;
    QTest::newRow("text inside a message")
        << WebFrames::frame(0x01, "999 ") + WebFrames::frame(0x81, "x") << 1002;
    QTest::newRow("16-bit length for 5 bytes") << WebFrames::frame(0x81, "999 x", true, 2) << 1002;
    QTest::newRow("64-bit length for 200 bytes")
        << WebFrames::frame(0x81, QByteArray(200, 'x'), true, 8) << 1002;
    QTest::newRow("64-bit length's top bit") << QByteArray::fromHex("81ff8000000000000001") << 1002;
    QTest::newRow("32765 bytes: the line limit with CR LF") << text(QByteArray(32765, 'x')) << 1009;
    QTest::newRow("100000 bytes") << text(QByteArray(100000, 'x')) << 1009;
    QTest::newRow("pieces past the line limit")
        << WebFrames::frame(0x01, QByteArray(20000, 'x')) +
               WebFrames::frame(0x80, QByteArray(20000, 'x'))
        << 1009;
    QTest::newRow("CR inside") << text("999 a\rb") << 1007;
    QTest::newRow("LF inside") << text("999 a\nb") << 1007;
    QTest::newRow("not UTF-8") << text("999 \xc3\x28") << 1007;
    QTest::newRow("overlong UTF-8") << text("999 \xc0\xaf") << 1007;
    QTest::newRow("surrogate in UTF-8") << text("999 \xed\xa0\x80") << 1007;
    QTest::newRow("close of one byte") << WebFrames::frame(0x88, "\x03") << 1002;
    QTest::newRow("close 1005") << WebFrames::frame(0x88, QByteArray::fromHex("03ed")) << 1002;
    QTest::newRow("close 999") << WebFrames::frame(0x88, QByteArray::fromHex("03e7")) << 1002;
    QTest::newRow("close reason not UTF-8")
        << WebFrames::frame(0x88, QByteArray::fromHex("03e8ff")) << 1007;
    // A close the peer may send is answered with its own code.
    QTest::newRow("close 1000") << WebFrames::frame(0x88, QByteArray::fromHex("03e8")) << 1000;
    QTest::newRow("close 4001") << WebFrames::frame(0x88, QByteArray::fromHex("0fa1") + "bye")
                                << 4001;
    QTest::newRow("close without code") << WebFrames::frame(0x88, "") << 1000;
}

void TestWebFraming::forbiddenFrameEndsOnlyThatBrowser()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, code);
    WebRoom room;
    QVERIFY(room.start(1));
    auto bad = joinRaw(room);
    auto good = joinRaw(room);
    QVERIFY(bad && good);
    LoopbackClient &tcp = room.server.client(1);
    QVERIFY(QTest::qWaitFor([&] { return tcp.received.endsWith("300 4\r\n"); }, WaitMs));
    tcp.received.clear();

    // The line before the frame still goes round; the frame ends that browser with its code.
    QVERIFY(bad->peer.send(WebFrames::masked(0x1, "999 before") + frame));
    QVERIFY(waitForEnd(*bad));
    QCOMPARE(bad->closeCode, code);
    QVERIFY(QTest::qWaitFor([&] { return room.server.net.ConnCount() == 3; }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return tcp.received.endsWith("300 3\r\n"); }, WaitMs));
    QVERIFY(tcp.received.startsWith("999 before\r\n"));
    QVERIFY(!tcp.received.contains("xxx"));
    QVERIFY(!tcp.received.contains("999 a"));
    QVERIFY(waitForLine(*good, QStringLiteral("999 before")));

    // The others go on, both ways.
    QVERIFY(good->send("110 1 1 9 9 0 1"));
    QVERIFY(QTest::qWaitFor([&] { return tcp.received.endsWith("110 1 1 9 9 0 1\r\n"); }, WaitMs));
    tcp.socket.write("110 2 2 8 8 0 1\r\n");
    QVERIFY(waitForLine(*good, QStringLiteral("110 2 2 8 8 0 1")));
}

void TestWebFraming::pingAnsweredAndFragmentsJoined()
{
    WebRoom room;
    QVERIFY(room.start(1));
    auto browser = joinRaw(room);
    QVERIFY(browser);
    LoopbackClient &tcp = room.server.client(1);
    QVERIFY(QTest::qWaitFor([&] { return tcp.received.endsWith("300 3\r\n"); }, WaitMs));
    tcp.received.clear();

    // A ping is answered with its payload; a message in three frames, a ping between them,
    // is one line; a pong nobody asked for is ignored; all of it sent a byte at a time.
    const QByteArray frames = WebFrames::frame(0x89, "hello") + WebFrames::frame(0x01, "110 1 ") +
                              WebFrames::frame(0x00, "2 3 4 ") + WebFrames::frame(0x89, "") +
                              WebFrames::frame(0x80, "0 1") + WebFrames::frame(0x8a, "stray");
    for (const char byte : frames)
        QVERIFY(browser->peer.send(QByteArray(1, byte)));
    QVERIFY(QTest::qWaitFor([&] { return tcp.received == "110 1 2 3 4 0 1\r\n"; }, WaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
            browser->peer.drain();
            return browser->peer.received.contains(QByteArray::fromHex("8a05") + "hello") &&
                   browser->peer.received.contains(QByteArray::fromHex("8a00"));
        },
        WaitMs));
    QCOMPARE(room.server.net.ConnCount(), 3);
}

void TestWebFraming::hostileBytesStillText()
{
    // A TCP peer's bytes that are not UTF-8 would make a browser drop its connection if they
    // came in a text frame as they are; they come replaced, and the browser stays.
    WebRoom room;
    QVERIFY(room.start(1));
    WebClient *web = room.joinWeb();
    QVERIFY(web);
    QVERIFY(room.settle());
    room.forget();
    room.server.client(1).socket.write("999 \xff\xfe bad\r\n999 after\r\n");
    QVERIFY(web->waitForLine(QStringLiteral("999 after")));
    QCOMPARE(web->received.size(), 2);
    QCOMPARE(web->received.first(), QStringLiteral("999 \ufffd\ufffd bad"));
    QVERIFY(web->socket.state() == QAbstractSocket::ConnectedState);
    QVERIFY(!web->unended);
}

QTEST_GUILESS_MAIN(TestWebFraming)
#include "tst_webframing.moc"
