// Undo-clear inside one server: the server's own Clear all is kept and undone like a peer's,
// the largest picture there is goes into the ring whole (so a lines-mode newcomer and the ring
// file get all of it), and only pictures worth it are kept, the last eight.
#include "../support/NetworkFixture.h"
#include "PictureSessions.h"
#include "net/HistoryRing.h"
#include "session/ClearUndo.h"
#include "session/PictureReplay.h"
#include "session/RingFile.h"
#include "session/Session.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

QImage imageOf(const Picture &picture)
{
    return QImage(reinterpret_cast<const uchar *>(picture.constBits()), picture.width(),
                  picture.height(), picture.bytesPerLine(), QImage::Format_RGB32)
        .copy();
}

QByteArray withoutCounts(const QByteArray &text)
{
    QByteArray kept;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("300 "))
            kept += line + '\n';
    }
    return kept;
}

} // namespace

class tst_ClearUndo : public QObject
{
    Q_OBJECT

private slots:
    void ownClearUndone();
    void largestPictureFillsTheRingWhole();
    void onlyPicturesWorthItKept();
};

void tst_ClearUndo::ownClearUndone()
{
    ServerFixture server;
    QVERIFY(server.start(1));
    QSignalSpy cleared(&server.session, &Session::serverCleared);
    QSignalSpy undone(&server.session, &Session::clearUndone);
    // The window's strokes go on its canvas.
    QVERIFY(server.canvas.setPenWidth(5));
    QVERIFY(server.canvas.line(10, 10, 300, 200, 255));
    QVERIFY(server.canvas.box(50, 60, 80, 40, 0xFF00, true));
    const QImage before = server.canvas.picture();

    server.session.clearAll();
    QCOMPARE(cleared.size(), 1);
    QVERIFY(server.client(1).waitForLine("100 Cls"));
    QCOMPARE(server.session.keptClears(), 1);
    QVERIFY(isWhite(server.canvas));

    server.client(1).received.clear();
    QVERIFY(server.session.undoClear());
    QVERIFY(server.canvas.picture() == before);
    QCOMPARE(undone.size(), 1);
    QCOMPARE(undone.at(0).at(0).toInt(), 0);
    QVERIFY(server.roundTrip(server.client(1)));
    QCOMPARE(server.client(1).received, PictureReplay::compose(before) + "999 marker\r\n");
    QCOMPARE(server.session.keptClears(), 0);
    QVERIFY(!server.session.undoClear());
}

// Every pixel a colour of its own: the longest replay a picture has (about 3.9 MB), far more
// lines than the ring's 501 entries. Packed into entries of whole lines, it is all there.
void tst_ClearUndo::largestPictureFillsTheRingWhole()
{
    ServerFixture server;
    QVERIFY(server.start(0));
    Picture noise(Canvas::Width, Canvas::Height);
    QRandomGenerator random(5);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() & 0xFFFFFF);
    }
    QVERIFY(server.canvas.setPicture(noise));
    server.session.clearAll();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(server.session.undoClear());
    const qint64 undoMs = clock.elapsed();

    const QByteArray replay = PictureReplay::compose(noise);
    const HistoryRing &ring = server.net.historyRing();
    QCOMPARE(ring.replay(), replay);
    int used = 0;
    for (int i = 0; i < HistoryRing::Size; ++i) {
        const QByteArray entry = ring.entry(i);
        if (entry.isEmpty())
            continue;
        ++used;
        QVERIFY(entry.size() <= RingFile::MaxEntry);
        QVERIFY(entry.endsWith("\r\n"));
    }
    QVERIFY(used < HistoryRing::Size);
    qInfo("a picture of every colour: %lld bytes of replay in %d ring entries; undone in %lld ms",
          qint64(replay.size()), used, undoMs);

    // As a restart reads it back from the state folder.
    HistoryRing back;
    QString why;
    QVERIFY2(RingFile::decode(RingFile::encode(ring), &back, &why), qPrintable(why));
    QCOMPARE(back.replay(), replay);
    // A newcomer of a lines-replay room draws the very picture.
    LoopbackClient *newcomer = server.join();
    QVERIFY(newcomer);
    QCOMPARE(withoutCounts(newcomer->received), replay);
    QVERIFY(drawnFrom(newcomer->received) == imageOf(noise));
}

void tst_ClearUndo::onlyPicturesWorthItKept()
{
    ServerFixture server;
    QVERIFY(server.start(1));
    LoopbackClient &peer = server.client(1);
    // A white picture is not worth keeping, however often it is cleared.
    server.session.clearAll();
    QCOMPARE(peer.takeUntil("100 Cls\r\n"), QByteArray("100 Cls\r\n"));
    QElapsedTimer clock;
    clock.start();
    peer.send(QByteArray("100 Cls\r\n").repeated(10000));
    QCOMPARE(withoutCounts(peer.takeUntilPong()), QByteArray());
    qInfo("10,000 clears of a white picture handled in %lld ms", clock.elapsed());
    QCOMPARE(server.session.keptClears(), 0);

    // A line, then its clear, ten times: the last eight pictures are kept, the newest last.
    QByteArray pairs;
    for (int k = 1; k <= 10; ++k)
        pairs += Protocol::ComposeBox(float(k * 40), 10, 30, 30, true, quint32(k), 1) +
                 Protocol::ComposeClear();
    clock.restart();
    peer.send(pairs);
    QCOMPARE(withoutCounts(peer.takeUntilPong()), QByteArray());
    QCOMPARE(server.session.keptClears(), ClearUndo::Kept);
    QByteArray undone;
    for (int k = 10; k >= 3; --k) {
        QVERIFY(server.session.undoClear());
        const QImage picture =
            drawnFrom(Protocol::ComposeBox(float(k * 40), 10, 30, 30, true, quint32(k), 1));
        QVERIFY(server.canvas.picture() == picture);
        undone += PictureReplay::compose(picture);
    }
    QVERIFY(!server.session.undoClear());
    QCOMPARE(withoutCounts(peer.takeUntilPong()), undone); // each picture went to the peer

    // A thousand strokes, each cleared: every clear keeps its picture first.
    QByteArray many;
    for (int k = 0; k < 1000; ++k)
        many += Protocol::ComposeStraightLine(float(k % 481), 0, 480 - float(k % 481), 270,
                                              quint32(k), 10) +
                Protocol::ComposeClear();
    clock.restart();
    peer.send(many);
    QCOMPARE(withoutCounts(peer.takeUntilPong()), QByteArray());
    qInfo("1,000 strokes each cleared (a picture kept per clear) handled in %lld ms",
          clock.elapsed());
    QCOMPARE(server.session.keptClears(), ClearUndo::Kept);
}

QTEST_GUILESS_MAIN(tst_ClearUndo)
#include "tst_clearundo.moc"
