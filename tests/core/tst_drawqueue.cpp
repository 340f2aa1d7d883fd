// Received drawing lines are drawn on the canvas's drawer thread and announced when the event
// loop is free: every reader of the picture sees it exact, at any moment of a stream, the
// queue keeps its bounds, the drawing is announced a batch at a time.
#include "../support/NetworkProbe.h"
#include "../support/SessionProbe.h"
#include "DrawnLines.h"
#include "session/ClearUndo.h"
#include "session/PictureReplay.h"
#include "session/Session.h"
#include "session/StateStore.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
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

// What a line mix holds besides pen-1 lines.
struct Mix
{
    QList<int> pens{1};
    bool longLines = true;
    bool shortLines = false;
    bool shapes = false;
    int clearEvery = 0;      // a "100 Cls" about every so many lines
    bool newPicture = false; // now and then the room's picture is replaced (setPicture)
    bool undoClear = false;  // now and then the last clear is undone
};

// Steps that are not received lines: the test does them to the server's canvas or session.
const QByteArray SetPictureStep = "#set";
const QByteArray UndoClearStep = "#undo";

QList<QByteArray> mixedLines(const Mix &mix, quint32 seed, int count)
{
    QRandomGenerator random(seed);
    QList<QByteArray> steps;
    const auto pick = [&](int n) { return int(random.bounded(n)); };
    for (int i = 0; i < count; ++i) {
        const quint32 colour = random.bounded(0x1000000u);
        const int pen = mix.pens.at(pick(int(mix.pens.size())));
        if (mix.clearEvery && pick(mix.clearEvery) == 0) {
            steps << "100 Cls\r\n";
            continue;
        }
        if (mix.newPicture && pick(500) == 0) {
            steps << SetPictureStep;
            continue;
        }
        if (mix.undoClear && pick(300) == 0) {
            steps << UndoClearStep;
            continue;
        }
        QList<int> kinds;
        if (mix.longLines)
            kinds << 0;
        if (mix.shortLines)
            kinds << 1;
        if (mix.shapes)
            kinds << 2 << 3;
        const int x = pick(481), y = pick(271);
        QByteArray line;
        switch (kinds.at(pick(int(kinds.size())))) {
        case 0:
            line = QStringLiteral("110 %1 %2 %3 %4 %5 %6")
                       .arg(pick(2) ? 0 : x)
                       .arg(y)
                       .arg(pick(2) ? 480 : pick(481))
                       .arg(pick(271))
                       .arg(colour)
                       .arg(pen)
                       .toLatin1();
            break;
        case 1:
            line = QStringLiteral("110 %1 %2 %3 %4 %5 %6")
                       .arg(x)
                       .arg(y)
                       .arg(x + pick(7) - 3)
                       .arg(y + pick(7) - 3)
                       .arg(colour)
                       .arg(pen)
                       .toLatin1();
            break;
        case 2:
            line = QStringLiteral("120 %1 %2 %3 %4 %5 %6")
                       .arg(x)
                       .arg(y)
                       .arg(pick(120))
                       .arg(0.2 + pick(30) / 10.0)
                       .arg(colour)
                       .arg(pen)
                       .toLatin1();
            break;
        default:
            line = QStringLiteral("130 %1 %2 %3 %4 %5 %6 %7")
                       .arg(x - 40)
                       .arg(y - 30)
                       .arg(pick(200))
                       .arg(pick(150))
                       .arg(pick(3) ? "B" : "BF")
                       .arg(colour)
                       .arg(pen)
                       .toLatin1();
            break;
        }
        steps << line + "\r\n";
    }
    return steps;
}

// The same steps, each drawn the moment it comes, as the room's rules do them.
class StraightRoom
{
public:
    StraightRoom() { m_newPicture.fill(0xff00a0ffu); }

    const Picture &newPicture() const { return m_newPicture; }
    const Picture &pixels() const { return m_canvas.pixels(); }
    QImage picture() const { return m_canvas.picture(); }

    // Returns whether an undo step has something to take back.
    bool step(const QByteArray &step)
    {
        if (step == SetPictureStep)
            return m_canvas.setPicture(m_newPicture);
        if (step == UndoClearStep) {
            if (m_kept.empty())
                return false;
            m_canvas.setPicture(m_kept.back());
            m_kept.pop_back();
            return true;
        }
        if (step.startsWith("100")) {
            // A white picture is not kept; the oldest goes when the room keeps its most.
            const Picture &before = m_canvas.pixels();
            if (before != Canvas().pixels()) {
                if (m_kept.size() == size_t(ClearUndo::Kept))
                    m_kept.pop_front();
                m_kept.push_back(before);
            }
            m_canvas.clear();
            return true;
        }
        DrawMessage(m_canvas, step);
        return true;
    }

private:
    Canvas m_canvas; // drawn by local calls only: nothing ever waits in it
    Picture m_newPicture{Canvas::Width, Canvas::Height};
    std::deque<Picture> m_kept;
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
    void pictureReadAtAnyMomentIsExact_data();
    void pictureReadAtAnyMomentIsExact();
};

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Mix)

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

void tst_DrawQueue::pictureReadAtAnyMomentIsExact_data()
{
    QTest::addColumn<Mix>("mix");
    QTest::addColumn<quint32>("seed");
    Mix mix;
    QTest::newRow("long lines, pen 1") << mix << 1u;
    mix.pens = {5};
    mix.shortLines = true;
    QTest::newRow("long and short lines, pen 5") << mix << 2u;
    mix.pens = {10};
    mix.shortLines = false;
    QTest::newRow("long lines, pen 10") << mix << 3u;
    mix.pens = {1, 5, 10};
    mix.longLines = false;
    mix.shapes = true;
    QTest::newRow("boxes and ellipses, pens 1 5 10") << mix << 4u;
    mix.longLines = true;
    mix.shortLines = true;
    mix.clearEvery = 400;
    QTest::newRow("everything, with clears") << mix << 5u;
    mix.newPicture = true;
    QTest::newRow("everything, with new pictures") << mix << 6u;
    mix.newPicture = false;
    mix.clearEvery = 150;
    mix.undoClear = true;
    QTest::newRow("everything, with clears undone") << mix << 7u;
}

void tst_DrawQueue::pictureReadAtAnyMomentIsExact()
{
    QFETCH(Mix, mix);
    QFETCH(quint32, seed);
    FedServer server;
    QVERIFY(server.start());
    Canvas &canvas = server.canvas();
    StraightRoom straight;
    const QList<QByteArray> steps = mixedLines(mix, seed, 6000);
    QRandomGenerator random(seed * 7919u);
    int reads = 0;
    qsizetype at = 0;
    while (at < steps.size()) {
        // A delivery of up to 120 received lines, as a sender's burst would come.
        QByteArray delivery;
        const qsizetype end = std::min(steps.size(), at + 1 + qsizetype(random.bounded(120)));
        for (; at < end && !steps.at(at).startsWith('#'); ++at) {
            delivery += steps.at(at);
            straight.step(steps.at(at));
        }
        if (!delivery.isEmpty())
            server.probe.Receive(0, delivery);
        if (at < end) {
            const QByteArray &step = steps.at(at++);
            const bool expected = straight.step(step);
            if (step == SetPictureStep)
                QVERIFY(canvas.setPicture(straight.newPicture()));
            else
                QCOMPARE(server.session.undoClear(), expected);
        }
        // Now and then the event loop runs: the drawer's batches are handed over and
        // announced while more lines come.
        if (random.bounded(4) == 0)
            QCoreApplication::processEvents();
        switch (random.bounded(4)) {
        case 0:
            ++reads;
            QVERIFY2(canvas.pixels() == straight.pixels(),
                     qPrintable(QStringLiteral("read %1, after step %2").arg(reads).arg(at)));
            QCOMPARE(canvas.pendingLines(), 0);
            break;
        case 1:
            ++reads;
            QVERIFY2(canvas.picture() == straight.picture(),
                     qPrintable(QStringLiteral("read %1, after step %2").arg(reads).arg(at)));
            break;
        default:
            break;
        }
    }
    QVERIFY(canvas.pixels() == straight.pixels());
    QVERIFY(reads >= 20);
}

QTEST_GUILESS_MAIN(tst_DrawQueue)
#include "tst_drawqueue.moc"
