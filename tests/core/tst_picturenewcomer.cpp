// A late newcomer of a server that replays its picture: over a real socket it ends with the
// server's picture pixel for pixel however long the room has drawn, where the ring of the
// latest 501 lines does not; it gets the count as before, and the worst picture's replay
// holds nobody up.
#include "../support/NetworkProbe.h"
#include "../support/RawPeer.h"
#include "PictureSessions.h"
#include "session/PictureReplay.h"

class tst_PictureNewcomer : public QObject
{
    Q_OBJECT

private slots:
    void newcomerSeesWholePicture_data();
    void newcomerSeesWholePicture();
    void welcomeEndsWithTheCount_data();
    void welcomeEndsWithTheCount();
    void worstCaseHoldsNobodyUp();
};

void tst_PictureNewcomer::newcomerSeesWholePicture_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("clearEvery");
    QTest::addColumn<bool>("ringShowsAll");

    QTest::newRow("400 lines: the ring holds them all") << 1u << 400 << 0 << true;
    QTest::newRow("2000 lines") << 2u << 2000 << 0 << false;
    QTest::newRow("6000 lines") << 3u << 6000 << 0 << false;
    QTest::newRow("4000 lines, clears after 1500 and 3000") << 4u << 4000 << 1500 << false;
    QTest::newRow("3300 lines, clears, 300 since the last") << 5u << 3300 << 1500 << true;
    QTest::newRow("3000 lines ending in a clear") << 6u << 3000 << 1000 << true;
}

// A drawer sends the session to a real server, which draws it. Then one newcomer joins and
// gets the ring; once the server replays its picture, another joins; both over sockets.
void tst_PictureNewcomer::newcomerSeesWholePicture()
{
    QFETCH(quint32, seed);
    QFETCH(int, lines);
    QFETCH(int, clearEvery);
    QFETCH(bool, ringShowsAll);

    Canvas serverCanvas;
    Network server(serverCanvas);
    QVERIFY(startServer(server));
    LoopbackClient drawer(server.ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 2; }, WaitMs));
    drawer.socket.write(randomSession(seed, lines, clearEvery) + Protocol::ComposePing());
    // The server answers the ping once it has handled every line before it.
    QVERIFY(QTest::qWaitFor([&] { return drawer.received.contains("610 Pong"); }, LongWaitMs));
    const QImage picture = serverCanvas.picture();
    QCOMPARE(nonWhitePixels(picture) > 0, clearEvery == 0 || lines % clearEvery != 0);

    QImage fromRing;
    QVERIFY(newcomerOfServer(server, drawer, fromRing));
    QCOMPARE(fromRing == picture, ringShowsAll);

    server.setReplayMode(ReplayMode::Picture);
    QImage fromPicture;
    QVERIFY(newcomerOfServer(server, drawer, fromPicture));
    QCOMPARE(fromPicture.size(), picture.size());
    QCOMPARE(fromPicture, picture);
    QVERIFY(std::memcmp(fromPicture.constBits(), picture.constBits(), picture.sizeInBytes()) == 0);
    QCOMPARE(serverCanvas.picture(), picture); // the markers drew nothing
}

void tst_PictureNewcomer::welcomeEndsWithTheCount_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("nothing drawn") << 0;
    QTest::newRow("700 lines") << 700;
}

// Raw newcomers see exactly what a mode sends: the picture's lines and the current count, or
// the ring as before once switched back.
void tst_PictureNewcomer::welcomeEndsWithTheCount()
{
    QFETCH(int, lines);
    Canvas canvas;
    Network server(canvas);
    server.setReplayMode(ReplayMode::Picture);
    QCOMPARE(server.replayMode(), ReplayMode::Picture);
    QVERIFY(startServer(server));
    // The server's own strokes: drawn on its canvas, then sent.
    QRandomGenerator random(9);
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = randomLine(random);
        Network local(canvas);
        local.setRole(Role::Client);
        NetworkProbe(local).Receive(0, line);
        server.SockSend(line);
    }

    auto first = join(server);
    QVERIFY(first);
    const QByteArray count2 = Protocol::ComposeCount(2);
    QCOMPARE(first->received, count2 + PictureReplay::compose(canvas.picture()) + count2);
    QCOMPARE(drawnFrom(first->received), canvas.picture());

    auto second = join(server);
    QVERIFY(second);
    const QByteArray count3 = Protocol::ComposeCount(3);
    QCOMPARE(second->received, count3 + PictureReplay::compose(canvas.picture()) + count3);

    server.setReplayMode(ReplayMode::Lines);
    QCOMPARE(server.replayMode(), ReplayMode::Lines);
    const QByteArray count4 = Protocol::ComposeCount(4);
    auto third = join(server);
    QVERIFY(third);
    QCOMPARE(third->received, count4 + NetworkProbe(server).historyReplay());
    QVERIFY(third->received.endsWith(count4));
    // The lines drawn and one count line: each count line took the place of the one before.
    QCOMPARE(third->received.count('\n'), qsizetype(1 + std::min(lines + 1, 501)));
}

// The worst picture's replay (megabytes) to a newcomer that does not read holds neither the
// others' strokes up nor counts against the output limit; once read, it draws the picture.
void tst_PictureNewcomer::worstCaseHoldsNobodyUp()
{
    Canvas canvas;
    QRandomGenerator random(271);
    for (int y = 0; y < Canvas::Height; ++y)
        for (int x = 0; x < Canvas::Width; ++x)
            QVERIFY(canvas.line(float(x), float(y), float(x), float(y), random.bounded(0xFFFFFF)));
    const QByteArray replay = PictureReplay::compose(canvas.picture());
    QVERIFY(replay.size() > 3 * 1024 * 1024);
    Network server(canvas);
    server.setReplayMode(ReplayMode::Picture);
    NetworkProbe(server).setOutputLimit(256 * 1024);
    QVERIFY(startServer(server));
    LoopbackClient drawer(server.ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 2; }, WaitMs));
    LoopbackClient reader(server.ListeningPort());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 3; }, WaitMs));

    RawPeer stalled(server.ListeningPort(), 4096); // reads only when told to
    QVERIFY(stalled.ok());
    QVERIFY(QTest::qWaitFor([&] { return server.ConnCount() == 4; }, WaitMs));
    drawer.socket.write("110 1 2 3 4 255 1\r\n" + Marker);
    QVERIFY(QTest::qWaitFor([&] { return reader.received.endsWith(Marker); }, WaitMs));
    QCOMPARE(server.ConnCount(), 4);
    QCOMPARE(NetworkProbe(server).SlotState(3), qint16(7));

    QVERIFY(QTest::qWaitFor([&] { return !stalled.drain() || stalled.received.endsWith(Marker); },
                            LongWaitMs));
    const QByteArray &got = stalled.received;
    const QByteArray count4 = Protocol::ComposeCount(4);
    QVERIFY(got.startsWith(count4 + replay + count4));
    QCOMPARE(drawnFrom(got), canvas.picture());
}

QTEST_GUILESS_MAIN(tst_PictureNewcomer)
#include "tst_picturenewcomer.moc"
