// A real server process on a port the system picks, quibbo-server and quibbo --server alike, with
// clients that speak the protocol over loopback: raw sockets that see every byte, and an in-process
// window that draws what arrives.
#include "../support/ServerProcess.h"
#include "app/frmMain.h"
#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"
#include "protocol/MessageComposer.h"
#include "session/Session.h"

#include <QtTest>
#include <memory>

namespace {

QByteArray count(int n)
{
    return "300 " + QByteArray::number(n) + "\r\n";
}

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();

    void joinRelayPingClearLeave();
    void pingThenStrokeInOneDelivery();
    void windowClientDrawsAndShowsCount();

private:
    std::unique_ptr<LoopbackClient> join();

    std::unique_ptr<ServerProcess> server;
};

void tst_EndToEnd::initTestCase_data()
{
    // Every test runs against both servers, with the same expectations. The dedicated one
    // starts as on a machine without a display.
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("quibbo --server") << qEnvironmentVariable("QUIBBO_BIN") << true;
    QTest::newRow("quibbo-server") << qEnvironmentVariable("QUIBBO_SERVER_BIN") << false;
}

void tst_EndToEnd::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUIBBO_BIN") ||
        qEnvironmentVariableIsEmpty("QUIBBO_SERVER_BIN"))
        QSKIP("QUIBBO_BIN or QUIBBO_SERVER_BIN is not set");
}

void tst_EndToEnd::init()
{
    QFETCH_GLOBAL(QString, program);
    QFETCH_GLOBAL(bool, desktop);
    server = std::make_unique<ServerProcess>(program, desktop);
    // Clients join once the server's log says it listens, and on the port it names.
    QVERIFY2(server->start(), server->log().constData());
}

void tst_EndToEnd::cleanup()
{
    server.reset();
}

std::unique_ptr<LoopbackClient> tst_EndToEnd::join()
{
    auto peer = std::make_unique<LoopbackClient>(server->port());
    return peer->connected() ? std::move(peer) : nullptr;
}

void tst_EndToEnd::joinRelayPingClearLeave()
{
    // The first client gets its count line, then the replay of the ring, which ends with it.
    auto a = join();
    QVERIFY(a);
    QCOMPARE(a->takeUntil(count(2) + count(2)), count(2) + count(2));
    QCOMPARE(a->takeUntilPong(), QByteArray());

    // A second client: everybody is told 3; the newcomer's replay ends with that line too,
    // which has taken the place of the count line before it in the ring.
    auto b = join();
    QVERIFY(b);
    QCOMPARE(a->takeUntil(count(3)), count(3));
    QCOMPARE(b->takeUntil(count(3)), count(3));
    QCOMPARE(b->takeUntil(count(3)), count(3));

    // Relay to all but the source, in order; the source never gets its lines back.
    const QByteArray strokes = Protocol::ComposeFreehandStep(10, 10, 20, 20, 255, 1) +
                               Protocol::ComposeEllipse(30, 30, 20.5, 0.5f, 65280, 2) +
                               Protocol::ComposeBox(5, 5, 40, 40, true, 16711680, 3) +
                               "999 unknown codes are relayed too\r\n";
    a->send(strokes);
    QCOMPARE(b->takeUntil("999 unknown codes are relayed too\r\n"), strokes);
    QCOMPARE(a->takeUntilPong(), QByteArray());

    // A ping is answered to its sender only, and is neither relayed nor recorded.
    b->send("600 Ping\r\n");
    QCOMPARE(b->takeUntil("610 Pong\r\n"), QByteArray("610 Pong\r\n"));
    QCOMPARE(a->takeUntilPong(), QByteArray());

    // A client's clear empties the server's ring: a later newcomer is told to clear, then
    // gets the count line that announced it, and nothing older.
    a->send("100 Cls\r\n");
    QCOMPARE(b->takeUntil("100 Cls\r\n"), QByteArray("100 Cls\r\n"));
    auto c = join();
    QVERIFY(c);
    QCOMPARE(c->takeUntil(count(4)), count(4));
    QCOMPARE(c->takeUntil("100 Cls\r\n" + count(4)), "100 Cls\r\n" + count(4));
    QCOMPARE(c->takeUntilPong(), QByteArray());
    QCOMPARE(a->takeUntil(count(4)), count(4));
    QCOMPARE(b->takeUntil(count(4)), count(4));

    // A client leaves: the others are recounted.
    b->close();
    QCOMPARE(a->takeUntil(count(3)), count(3));
    QCOMPARE(c->takeUntil(count(3)), count(3));
    QCOMPARE(a->takeUntilPong(), QByteArray());
    QVERIFY(server->running());
}

void tst_EndToEnd::pingThenStrokeInOneDelivery()
{
    auto a = join();
    auto b = join();
    QVERIFY(a && b);
    a->takeUntil(count(3));
    b->takeUntil(count(3) + count(3));
    // The stroke behind a ping is relayed at once, not held until the sender's next line.
    a->send("600 Ping\r\n110 1 2 3 4 0 1\r\n");
    QCOMPARE(a->takeUntil("610 Pong\r\n"), QByteArray("610 Pong\r\n"));
    QByteArray got = b->takeUntil("110 1 2 3 4 0 1\r\n");
    // When both joined in one turn of the server's loop, b hears the count once more.
    if (got.startsWith(count(3)))
        got.remove(0, count(3).size());
    QCOMPARE(got, QByteArray("110 1 2 3 4 0 1\r\n"));
}

void tst_EndToEnd::windowClientDrawsAndShowsCount()
{
    // A client window joins after a stroke was drawn: it gets the picture so far, draws new
    // strokes as they arrive, and shows the count in its caption.
    auto a = join();
    QVERIFY(a);
    QCOMPARE(a->takeUntil(count(2) + count(2)), count(2) + count(2));
    const QByteArray first = Protocol::ComposeStraightLine(10, 20, 200, 120, 255, 3);
    a->send(first);
    // The server has the stroke in its ring once it answers the ping sent behind it.
    QCOMPARE(a->takeUntilPong(), QByteArray());

    frmMain window;
    Session &network = window.session();
    network.setRole(Role::Client);
    network.setServer(QStringLiteral("127.0.0.1"));
    network.setPort(server->port());
    network.start();
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Quibbo - (3 人接続中)"),
                              WaitMs);

    const QByteArray second = Protocol::ComposeBox(300, 50, 100, 150, false, 65280, 2);
    a->send(second);
    Canvas expected;
    DrawLineMsg(expected, first);
    DrawBoxMsg(expected, second);
    QTRY_VERIFY_WITH_TIMEOUT(window.canvas().picture() == expected.picture(), WaitMs);

    // The server going away ends the connection without a message box.
    server->kill();
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Quibbo - (切断しました)"),
                              WaitMs);
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
