// The relay of a delivery never waits for its drawing: the other clients have the lines
// while the server's canvas still holds them undrawn. A server whose picture nobody looks at
// (no window, no state folder, no picture replays) does not draw at all.
#include "../support/NetworkFixture.h"
#include "DrawnLines.h"
#include "session/ServerSettings.h"
#include "session/Session.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads the socket without running the event loop (so no idle drawing can happen meanwhile)
// until it holds `bytes`.
bool readWithoutEventLoop(LoopbackClient &client, qsizetype bytes)
{
    while (client.received.size() < bytes) {
        if (!client.socket.waitForReadyRead(WaitMs))
            return false;
    }
    return true;
}

// A session started as a server on a port the system chooses, with raw clients.
struct SessionServer
{
    Session session;
    NetworkProbe probe{SessionProbe::network(session)};
    std::vector<std::unique_ptr<LoopbackClient>> clients;

    bool start(const ServerSettings &settings, int count)
    {
        QString error;
        if (!session.configure(settings, &error))
            return false;
        return startWithClients(SessionProbe::network(session), clients, count);
    }
};

enum class ServerKind
{
    Window,
    Bare,
    StateFolder,
    PictureReplay
};

} // namespace

Q_DECLARE_METATYPE(ServerKind)

class tst_RelayFirst : public QObject
{
    Q_OBJECT

private slots:
    void relayedBeforeDrawn_data();
    void relayedBeforeDrawn();
    void linesCutAnywhereKeepOrder_data();
    void linesCutAnywhereKeepOrder();
    void drawsOnlyWhenThePictureIsWanted_data();
    void drawsOnlyWhenThePictureIsWanted();
};

void tst_RelayFirst::linesCutAnywhereKeepOrder_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("a byte at a time") << 1;
    QTest::newRow("pieces of 37 bytes") << 37;
    QTest::newRow("pieces of 5000 bytes") << 5000;
}

void tst_RelayFirst::linesCutAnywhereKeepOrder()
{
    // Deliveries that end inside a line: the line is finished by the next delivery, whose
    // other lines follow it on every connection, in the ring and on the picture.
    QFETCH(int, piece);
    ServerFixture server;
    QVERIFY(server.start(2));
    const QList<QByteArray> sent = drawingLines(piece == 1 ? 60 : 900);
    const QByteArray text = joined(sent);
    for (qsizetype from = 0; from < text.size(); from += piece)
        server.probe.Receive(1, text.mid(from, piece));
    QVERIFY(
        QTest::qWaitFor([&] { return server.client(2).received.size() >= text.size(); }, WaitMs));
    QCOMPARE(server.client(2).received, text);
    QCOMPARE(server.probe.RecvBuf(1), QByteArray());
    for (int back = 1; back <= std::min<int>(sent.size(), 501); ++back)
        QCOMPARE(server.probe.History((server.probe.HistPos() + 501 - back) % 501),
                 sent[sent.size() - back]);
    QVERIFY(server.canvas.pixels() == drawnStraight(sent));
}

void tst_RelayFirst::relayedBeforeDrawn_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("one line") << 1;
    QTest::newRow("a delivery of long lines") << 200;
    QTest::newRow("past the queue's bound") << Canvas::MaxPendingLines + 500;
}

void tst_RelayFirst::relayedBeforeDrawn()
{
    QFETCH(int, lines);
    ServerFixture server;
    QVERIFY(server.start(3));
    const QList<QByteArray> sent = drawingLines(lines);
    const QByteArray text = joined(sent);
    server.probe.Receive(1, text);
    // Both other clients hold every line, in order, while the canvas still holds the last
    // ones undrawn (all of them, unless the flood passed the queue's bound).
    QVERIFY(readWithoutEventLoop(server.client(2), text.size()));
    QVERIFY(readWithoutEventLoop(server.client(3), text.size()));
    QCOMPARE(server.client(2).received, text);
    QCOMPARE(server.client(3).received, text);
    QVERIFY(server.canvas.pendingLines() > 0);
    if (lines <= Canvas::MaxPendingLines)
        QCOMPARE(server.canvas.pendingLines(), lines);
    QCOMPARE(server.probe.History((server.probe.HistPos() + 500) % 501), sent.last());
    // Then the picture catches up by itself.
    QVERIFY(QTest::qWaitFor([&] { return server.canvas.pendingLines() == 0; }, WaitMs));
    QVERIFY(server.canvas.pixels() == drawnStraight(sent));
}

void tst_RelayFirst::drawsOnlyWhenThePictureIsWanted_data()
{
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<bool>("draws");
    QTest::newRow("desktop server") << ServerKind::Window << true;
    QTest::newRow("dedicated server") << ServerKind::Bare << false;
    QTest::newRow("dedicated, state folder") << ServerKind::StateFolder << true;
    QTest::newRow("dedicated, picture replay") << ServerKind::PictureReplay << true;
}

void tst_RelayFirst::drawsOnlyWhenThePictureIsWanted()
{
    QFETCH(ServerKind, kind);
    QFETCH(bool, draws);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ServerSettings settings;
    settings.window = kind == ServerKind::Window;
    if (kind == ServerKind::StateFolder)
        settings.stateDir = dir.path();
    if (kind == ServerKind::PictureReplay)
        settings.replay = ReplayMode::Picture;
    QCOMPARE(settings.drawsPicture(), draws);

    SessionServer server;
    QVERIFY(server.start(settings, 2));
    Canvas &canvas = server.session.canvas();
    QCOMPARE(canvas.drawsReceived(), draws);
    const QList<QByteArray> sent = drawingLines(500);
    const QByteArray text = joined(sent);
    server.clients[0]->socket.write(text);
    QVERIFY(
        QTest::qWaitFor([&] { return server.clients[1]->received.size() >= text.size(); }, WaitMs));
    QCOMPARE(server.clients[1]->received, text);
    QCOMPARE(server.probe.History((server.probe.HistPos() + 500) % 501), sent.last());
    if (draws) {
        QVERIFY(canvas.pixels() == drawnStraight(sent));
        QVERIFY(canvas.work().spans > 0);
    } else {
        QCOMPARE(canvas.pendingLines(), 0);
        QVERIFY(canvas.pixels() == Canvas().pixels());
        QCOMPARE(canvas.work().spans, qint64(0));
        QCOMPARE(canvas.work().pixels, qint64(0));
    }
}

QTEST_GUILESS_MAIN(tst_RelayFirst)
#include "tst_relayfirst.moc"
