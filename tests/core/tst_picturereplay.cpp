// The picture replay as composed: each picture arrives whole at a newcomer, within its bound,
// in lines of the existing forms, thin strokes in few lines, and the cached replay follows
// every change of the picture.
#include "../support/NetworkProbe.h"
#include "PictureSessions.h"
#include "session/PictureReplay.h"

class tst_PictureReplay : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void thinStrokesTakeFewLines_data();
    void thinStrokesTakeFewLines();
    void linesHaveTheExistingForms();
    void receiverKeepsItsPen();
    void replayFollowsThePicture();
};

void tst_PictureReplay::pictures_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("expectedLines"); // with the clear; -1: at most one per pixel

    const QRgb white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0);
    QTest::newRow("white: just the clear") << filled(white) << 1;
    QTest::newRow("one colour over the whole canvas") << filled(qRgb(12, 34, 56)) << 2;
    QTest::newRow("black") << filled(black) << 2;
    QTest::newRow("a pixel in each corner") << painted([&](int x, int y) {
        return (x == 0 || x == Canvas::Width - 1) && (y == 0 || y == Canvas::Height - 1) ? black
                                                                                         : white;
    }) << 5;
    QTest::newRow("columns of three colours") << painted([&](int x, int) {
        return x % 3 == 0 ? qRgb(255, 0, 0) : x % 3 == 1 ? qRgb(0, 255, 0) : qRgb(0, 0, 255);
    }) << 1 + Canvas::Width;
    QTest::newRow("rows of white and grey")
        << painted([&](int, int y) { return y % 2 ? white : qRgb(128, 128, 128); })
        << 1 + (Canvas::Height + 1) / 2;
    QTest::newRow("nearly white") << painted([&](int x, int y) {
        return (x + y) % 2 ? white : qRgb(255, 255, 254);
    }) << -1;
    QTest::newRow("black and white checkerboard")
        << painted([&](int x, int y) { return (x + y) % 2 ? white : black; }) << -1;
    QTest::newRow("two colour checkerboard")
        << painted([&](int x, int y) { return (x + y) % 2 ? qRgb(1, 2, 3) : qRgb(254, 253, 252); })
        << -1;
    QRandomGenerator random(481);
    QTest::newRow("noise of every colour") << painted([&](int, int) {
        return Canvas::toRgb(random.bounded(0xFFFFFF)); // anything but white
    }) << -1;
    QTest::newRow("noise of the largest colour numbers") << painted([&](int x, int y) {
        return Canvas::toRgb(0xFFFFFE - quint32((x * 7 + y * 3) % 5));
    }) << -1;
}

// Each picture arrives whole at a newcomer over a socket, within its bound.
void tst_PictureReplay::pictures()
{
    QFETCH(QImage, picture);
    QFETCH(int, expectedLines);

    const QByteArray replay = PictureReplay::compose(picture);
    QVERIFY(replay.startsWith("100 Cls\r\n"));
    const int lines = int(replay.count('\n'));
    if (expectedLines >= 0)
        QCOMPARE(lines, expectedLines);
    QVERIFY(lines <= 1 + nonWhitePixels(picture));
    QVERIFY(replay.size() <= PictureReplay::maxBytes(picture.width(), picture.height()));
    if (expectedLines == 1)
        QCOMPARE(replay, Protocol::ComposeClear());
    QCOMPARE(newcomerGiven(replay), picture);
}

void tst_PictureReplay::thinStrokesTakeFewLines_data()
{
    QTest::addColumn<QByteArray>("stroke");
    QTest::newRow("shallow") << QByteArray("110 0 10 470 250 0 1\r\n");
    QTest::newRow("steep") << QByteArray("110 300 0 210 270 255 1\r\n");
    QTest::newRow("diagonal") << QByteArray("110 20 0 290 270 65280 1\r\n");
    QTest::newRow("freehand") << QByteArray("110 10 10 14 13 0 1\r\n110 14 13 19 15 0 1\r\n"
                                            "110 19 15 22 20 0 1\r\n110 22 20 23 26 0 1\r\n"
                                            "110 23 26 21 31 0 1\r\n110 21 31 17 35 0 1\r\n");
}

// A thin stroke across many rows is drawn with segments of several rows each, not a box per
// row.
void tst_PictureReplay::thinStrokesTakeFewLines()
{
    QFETCH(QByteArray, stroke);
    const QImage picture = drawnFrom(stroke);
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                ++rows;
                break;
            }
        }
    }
    const QByteArray replay = PictureReplay::compose(picture);
    const int lines = int(replay.count('\n')) - 1;
    QVERIFY(lines > 0);
    QVERIFY(lines <= rows / 3);
    QCOMPARE(drawnFrom(replay), picture);
}

// Every line after the clear is what the existing composers write for a one-pixel pen: a
// straight line or a filled box with whole coordinates.
void tst_PictureReplay::linesHaveTheExistingForms()
{
    const QByteArray replay = PictureReplay::compose(drawnFrom(randomSession(7, 3000, 0)));
    const QList<QByteArray> lines = linesOf(replay);
    QVERIFY(lines.size() > 1000);
    QCOMPARE(lines.first(), Protocol::ComposeClear());
    int segments = 0;
    int boxes = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].trimmed().split(' ');
        QVERIFY2(fields.size() == 7 || fields.size() == 8, lines[i]);
        QByteArray same;
        if (fields[0] == "110") {
            ++segments;
            same = Protocol::ComposeStraightLine(fields[1].toFloat(), fields[2].toFloat(),
                                                 fields[3].toFloat(), fields[4].toFloat(),
                                                 fields[5].toUInt(), 1);
        } else {
            ++boxes;
            same =
                Protocol::ComposeBox(fields[1].toFloat(), fields[2].toFloat(), fields[3].toFloat(),
                                     fields[4].toFloat(), true, fields[6].toUInt(), 1);
        }
        QCOMPARE(lines[i], same);
    }
    QVERIFY(segments > 0);
    QVERIFY(boxes > 0);
}

// The replay draws with pen width 1, and a client's own pen is what it was before.
void tst_PictureReplay::receiverKeepsItsPen()
{
    const QImage picture = drawnFrom(randomSession(8, 500, 0));
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(10));
    Network client(canvas);
    client.setRole(Role::Client);
    NetworkProbe(client).Receive(0, PictureReplay::compose(picture));
    QCOMPARE(canvas.penWidth(), 10);
    QCOMPARE(canvas.picture(), picture);
}

// The cached replay stays while nothing changes the picture and follows every change.
void tst_PictureReplay::replayFollowsThePicture()
{
    Canvas canvas;
    PictureReplay replay(canvas);
    QCOMPARE(replay.text(), Protocol::ComposeClear());
    QVERIFY(canvas.line(10, 10, 200, 100, 255));
    const QByteArray drawn = replay.text();
    QCOMPARE(drawn, PictureReplay::compose(canvas.picture()));
    const char *shared = replay.text().constData();
    QVERIFY(canvas.line(-50, -50, -20, -20, 0)); // off the canvas: nothing changes
    QCOMPARE(replay.text().constData(), shared);
    QVERIFY(canvas.box(100, 100, 30, 20, 0xFF00, true));
    QCOMPARE(replay.text(), PictureReplay::compose(canvas.picture()));
    QVERIFY(replay.text() != drawn);
    canvas.clear();
    QCOMPARE(replay.text(), Protocol::ComposeClear());
}

QTEST_GUILESS_MAIN(tst_PictureReplay)
#include "tst_picturereplay.moc"
