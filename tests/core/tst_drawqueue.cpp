// Received drawing lines wait in the canvas and are drawn when the event loop is idle: every
// reader of the picture sees it exact, the queue keeps its bounds, idle drawing is announced
// once per slice.
#include "../support/NetworkProbe.h"
#include "../support/SessionProbe.h"
#include "DrawnLines.h"
#include "session/PictureReplay.h"
#include "session/Session.h"
#include "session/StateStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

constexpr int WaitMs = 10000;

enum class Reader
{
    Pixels,
    Picture,
    Replay,
    StateSnapshot,
    LocalStroke,
    SetPicture,
    Clear
};

// A server session (no clients needed: lines are fed as if they came on slot 0).
struct FedServer
{
    Session session;
    NetworkProbe probe{SessionProbe::network(session)};

    bool start()
    {
        SessionProbe::network(session).setRole(Role::Server);
        SessionProbe::network(session).setPort(0);
        session.start();
        return SessionProbe::network(session).ListeningPort() != 0;
    }
    Canvas &canvas() { return session.canvas(); }
};

} // namespace

class tst_DrawQueue : public QObject
{
    Q_OBJECT

private slots:
    void readersSeeExactPicture_data();
    void readersSeeExactPicture();
    void clearInOneDeliveryDropsWhatCameBefore();
    void boundHoldsUnderFlood_data();
    void boundHoldsUnderFlood();
    void idleDrawingIsAnnouncedPerSlice();
};

Q_DECLARE_METATYPE(Reader)

void tst_DrawQueue::readersSeeExactPicture_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::newRow("pixels") << Reader::Pixels;
    QTest::newRow("picture") << Reader::Picture;
    QTest::newRow("picture replay") << Reader::Replay;
    QTest::newRow("state snapshot") << Reader::StateSnapshot;
    QTest::newRow("local stroke") << Reader::LocalStroke;
    QTest::newRow("set picture") << Reader::SetPicture;
    QTest::newRow("clear") << Reader::Clear;
}

void tst_DrawQueue::readersSeeExactPicture()
{
    QFETCH(Reader, reader);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FedServer server;
    QString error;
    if (reader == Reader::StateSnapshot)
        QVERIFY2(server.session.useStateDir(dir.path(), &error), qPrintable(error));
    QVERIFY(server.start());
    Canvas &canvas = server.canvas();
    PictureReplay replay(canvas);
    const QByteArray before = replay.text(); // composed once: it must notice the lines

    const QList<QByteArray> lines = drawingLines(300);
    server.probe.Receive(0, joined(lines.mid(0, 150)));
    server.probe.Receive(0, joined(lines.mid(150)));
    // Mid-stream: nothing drawn yet, nothing run by the event loop.
    QCOMPARE(canvas.pendingLines(), 300);
    QCOMPARE(canvas.work().spans, qint64(0));

    Picture expected = drawnStraight(lines);
    switch (reader) {
    case Reader::Pixels:
        QVERIFY(canvas.pixels() == expected);
        break;
    case Reader::Picture: {
        Canvas straight;
        QVERIFY(straight.setPicture(expected));
        QCOMPARE(canvas.picture(), straight.picture());
        break;
    }
    case Reader::Replay:
        QVERIFY(replay.text() != before);
        QCOMPARE(replay.text(), PictureReplay::compose(expected));
        break;
    case Reader::StateSnapshot: {
        server.session.shutdown(QStringLiteral("test"));
        Picture saved;
        StateStore store(dir.path());
        QCOMPARE(store.loadPicture(&saved, Canvas::Width, Canvas::Height).outcome,
                 StateStore::Outcome::Restored);
        QVERIFY(saved == expected);
        break;
    }
    case Reader::LocalStroke: {
        // The user's stroke lies above every line that arrived before it.
        QVERIFY(canvas.setPenWidth(10));
        QVERIFY(canvas.line(0, 0, 480, 270, 255));
        Canvas straight;
        QVERIFY(straight.setPicture(expected));
        QVERIFY(straight.setPenWidth(10));
        QVERIFY(straight.line(0, 0, 480, 270, 255));
        expected = straight.pixels();
        QVERIFY(canvas.pixels() == expected);
        break;
    }
    case Reader::SetPicture: {
        Picture restored(Canvas::Width, Canvas::Height);
        restored.fill(0xff00ff00u);
        QVERIFY(canvas.setPicture(restored));
        QCOMPARE(canvas.pendingLines(), 0);
        QVERIFY(canvas.pixels() == restored);
        break;
    }
    case Reader::Clear:
        canvas.clear();
        QCOMPARE(canvas.pendingLines(), 0);
        QVERIFY(canvas.pixels() == Canvas().pixels());
        break;
    }
    QCOMPARE(canvas.pendingLines(), 0);
    // Nothing is drawn twice: the idle drawing finds nothing left. A zero timer started now
    // fires after any idle drawing that was due, so its signal marks that it has had its turn.
    const DrawWork done = canvas.work();
    QTimer marker;
    marker.setSingleShot(true);
    QSignalSpy turn(&marker, &QTimer::timeout);
    marker.start(0);
    QVERIFY(turn.wait());
    QCOMPARE(canvas.work().spans, done.spans);
}

void tst_DrawQueue::clearInOneDeliveryDropsWhatCameBefore()
{
    FedServer server;
    QVERIFY(server.start());
    const QList<QByteArray> first = drawingLines(40);
    const QList<QByteArray> after = drawingLines(25).mid(10);
    QList<QByteArray> all = first;
    all << QByteArray("100 Cls\r\n");
    all += after;
    server.probe.Receive(0, joined(all));
    QCOMPARE(server.canvas().pendingLines(), after.size());
    QVERIFY(server.canvas().pixels() == drawnStraight(after));
    // The ring holds the clear first, then what followed it.
    QCOMPARE(server.probe.History(0), QByteArray("100 Cls\r\n"));
    QCOMPARE(server.probe.HistPos(), 1 + after.size());
}

void tst_DrawQueue::boundHoldsUnderFlood_data()
{
    QTest::addColumn<int>("tail");
    QTest::addColumn<int>("perDelivery");
    QTest::newRow("short lines, bound in lines") << 0 << 700;
    QTest::newRow("long lines, bound in bytes") << 1500 << 60;
}

void tst_DrawQueue::boundHoldsUnderFlood()
{
    QFETCH(int, tail);
    QFETCH(int, perDelivery);
    FedServer server;
    QVERIFY(server.start());
    Canvas &canvas = server.canvas();
    const QList<QByteArray> lines = drawingLines(tail ? 1200 : 20000, tail);
    int mostLines = 0;
    qint64 mostBytes = 0;
    for (qsizetype from = 0; from < lines.size(); from += perDelivery) {
        server.probe.Receive(0, joined(lines.mid(from, perDelivery)));
        mostLines = std::max(mostLines, canvas.pendingLines());
        mostBytes = std::max(mostBytes, canvas.pendingBytes());
        QVERIFY(canvas.pendingLines() <= Canvas::MaxPendingLines);
        QVERIFY(canvas.pendingBytes() <= Canvas::MaxPendingBytes);
    }
    // The bound was reached (the flood did not simply fit) and the picture is still exact.
    QVERIFY(mostLines > Canvas::MaxPendingLines / 2 || mostBytes > Canvas::MaxPendingBytes / 2);
    QVERIFY(canvas.pixels() == drawnStraight(lines));
}

void tst_DrawQueue::idleDrawingIsAnnouncedPerSlice()
{
    FedServer server;
    QVERIFY(server.start());
    Canvas &canvas = server.canvas();
    const Picture blank = canvas.pixels();
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    const QList<QByteArray> lines = drawingLines(400);
    server.probe.Receive(0, joined(lines));
    QCOMPARE(changed.count(), 0);
    QVERIFY(QTest::qWaitFor([&] { return canvas.pendingLines() == 0; }, WaitMs));
    QVERIFY(changed.count() >= 1);
    // Idle drawing looks at the clock every 16 lines at the soonest.
    QVERIFY(changed.count() <= 400 / 16);
    QRect announced;
    for (const QList<QVariant> &args : changed)
        announced |= args.at(0).toRect();
    const qsizetype announcements = changed.count();
    const Picture &drawn = canvas.pixels();
    QCOMPARE(changed.count(), announcements); // reading found nothing left to draw
    QVERIFY(drawn == drawnStraight(lines));
    for (int y = 0; y < Canvas::Height; ++y)
        for (int x = 0; x < Canvas::Width; ++x)
            if (drawn.pixel(x, y) != blank.pixel(x, y) && !announced.contains(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed unannounced").arg(x).arg(y)));
}

QTEST_GUILESS_MAIN(tst_DrawQueue)
#include "tst_drawqueue.moc"
