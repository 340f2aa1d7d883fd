/*
 * Checks the pixels each Canvas shape produces, comparing counts, bounds and connectivity rather
 * than whole reference images. Thin lines light one pixel per step along their longer axis, both
 * ends included, and wider pens give a band pen pixels across with round caps. A box of width w
 * spans w+1 pixels, its outline grows inward with the pen, and negative sizes mirror the corners.
 * An ellipse given half the larger side and height over width fills the same bounds as the
 * matching filled box, its outline is one closed ring, and the only colours drawn are white and
 * the drawing colour.
 */
#include "../support/ColourCount.h"
#include "canvas/Canvas.h"

#include <QTest>

#include <queue>

namespace {

constexpr quint32 Red = 255;
constexpr quint32 Blue = 16711680;
const QRgb White = qRgb(255, 255, 255);

// The smallest rectangle holding every pixel that is not white.
QRect drawnBounds(const QImage &image)
{
    // Starts null, so an all-white image gives a null rectangle, and two blank pictures compare
    // equal.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != White)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// How many 8-connected groups the pixels of the colour form.
int colourComponents(const QImage &image, QRgb colour)
{
    // One flag per pixel, indexed y * width + x, marks pixels already given to a group, so each
    // pixel is queued at most once.
    QVector<bool> seen(image.width() * image.height(), false);
    int components = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Each unseen pixel of the colour starts a new group, which the breadth-first fill
            // below marks completely, so the count is the number of separate pieces.
            if (seen[y * image.width() + x] || image.pixel(x, y) != colour)
                continue;
            ++components;
            std::queue<QPoint> todo;
            todo.push(QPoint(x, y));
            seen[y * image.width() + x] = true;
            while (!todo.empty()) {
                const QPoint p = todo.front();
                todo.pop();
                // All eight neighbours, diagonals included, count as joined, so a thin outline
                // whose steps go diagonally stays one group; the centre pixel itself is already
                // seen and is skipped.
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint q(p.x() + dx, p.y() + dy);
                        if (!image.rect().contains(q) || seen[q.y() * image.width() + q.x()] ||
                            image.pixel(q) != colour)
                            continue;
                        seen[q.y() * image.width() + q.x()] = true;
                        todo.push(q);
                    }
                }
            }
        }
    }
    return components;
}

// Whether white pixels 4-connected to from reach to: an outline has a gap between them.
bool whiteReaches(const QImage &image, QPoint from, QPoint to)
{
    // Fills white pixels through the four straight neighbours only, so a path cannot slip between
    // two outline pixels that touch at a corner, and an 8-connected outline counts as closed.
    QVector<bool> seen(image.width() * image.height(), false);
    std::queue<QPoint> todo;
    todo.push(from);
    // from is neither bounds-checked nor colour-checked; the caller passes a point inside the
    // image that it has already found white.
    seen[from.y() * image.width() + from.x()] = true;
    while (!todo.empty()) {
        const QPoint p = todo.front();
        todo.pop();
        if (p == to)
            return true;
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + step;
            if (!image.rect().contains(q) || seen[q.y() * image.width() + q.x()] ||
                image.pixel(q) != White)
                continue;
            seen[q.y() * image.width() + q.x()] = true;
            todo.push(q);
        }
    }
    return false;
}

} // namespace

class tst_CanvasShapes : public QObject
{
    Q_OBJECT

private slots:
    void thinLines_data();
    void thinLines();
    void thickLineCoversPenWidthWithRoundCaps_data();
    void thickLineCoversPenWidthWithRoundCaps();
    void zeroLengthLineIsADot_data();
    void zeroLengthLineIsADot();
    void boxes_data();
    void boxes();
    void negativeBoxSizesSwapCorners();
    void ellipseSpansTheSameBoxPixels_data();
    void ellipseSpansTheSameBoxPixels();
    void ellipseOutlineIsClosedAndInside_data();
    void ellipseOutlineIsClosedAndInside();
    void negativeAspectUsesMagnitude();
    void onlyExactColoursAreDrawn();
};

void tst_CanvasShapes::thinLines_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QVector<QPoint>>("expected"); // some pixels on the line
    QTest::addColumn<int>("pixels");               // how many the line has
    // Counts include both end points: x 10 to 30 gives 21 pixels, and y 40 down to 10 gives 31.
    QTest::newRow("horizontal") << QPointF(10, 20) << QPointF(30, 20)
                                << QVector<QPoint>{{10, 20}, {20, 20}, {30, 20}} << 21;
    QTest::newRow("backwards vertical")
        << QPointF(5, 40) << QPointF(5, 10) << QVector<QPoint>{{5, 10}, {5, 40}} << 31;
    QTest::newRow("diagonal") << QPointF(0, 0) << QPointF(10, 10)
                              << QVector<QPoint>{{0, 0}, {5, 5}, {10, 10}} << 11;
    // The steep line spans 10 rows and 2 columns, so it gets one pixel per row of its longer axis:
    // 11.
    QTest::newRow("steep") << QPointF(100, 100) << QPointF(102, 110)
                           << QVector<QPoint>{{100, 100}, {101, 105}, {102, 110}} << 11;
    // Only x 0..4 remain after clipping, 5 pixels, as if the part off the picture were never
    // drawn.
    QTest::newRow("clipped at the edge")
        << QPointF(-50, 3) << QPointF(4, 3) << QVector<QPoint>{{0, 3}, {4, 3}} << 5;
}

void tst_CanvasShapes::thinLines()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QVector<QPoint>, expected);
    QFETCH(int, pixels);
    Canvas canvas;
    QVERIFY(canvas.line(from.x(), from.y(), to.x(), to.y(), Red));
    for (const QPoint &p : expected)
        QCOMPARE(canvas.picture().pixel(p), Canvas::toRgb(Red));
    // Counting the colour over the whole picture catches stray pixels as well as gaps.
    QCOMPARE(countColour(canvas.picture(), Canvas::toRgb(Red)), pixels);
}

void tst_CanvasShapes::thickLineCoversPenWidthWithRoundCaps_data()
{
    QTest::addColumn<int>("pen");
    QTest::newRow("5") << 5;
    QTest::newRow("10") << 10;
    QTest::newRow("2") << 2;
}

void tst_CanvasShapes::thickLineCoversPenWidthWithRoundCaps()
{
    QFETCH(int, pen);
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(pen));
    // Column 150 crosses only the horizontal line at y 50 and row 150 only the vertical line at x
    // 300, so each count is the band's width across.
    QVERIFY(canvas.line(100, 50, 200, 50, Red));
    QVERIFY(canvas.line(300, 100, 300, 200, Red));
    const QImage &image = canvas.picture();
    const QRgb red = Canvas::toRgb(Red);
    int rows = 0;
    for (int y = 0; y < Canvas::Height; ++y)
        rows += image.pixel(150, y) == red ? 1 : 0;
    QCOMPARE(rows, pen);
    int columns = 0;
    for (int x = 0; x < Canvas::Width; ++x)
        columns += image.pixel(x, 150) == red ? 1 : 0;
    QCOMPARE(columns, pen);
    // Round caps: the line reaches past its end on its axis but not into the square corner.
    const QRect bounds = drawnBounds(image);
    // Round caps reach left of x 100 by at most half the pen plus one; with pen 10 the leftmost
    // drawn column lies between 94 and 99.
    QVERIFY(bounds.left() < 100 && bounds.left() >= 100 - pen / 2 - 1);
    // From pen 5 up, the cap's leftmost column must be red on the line's axis at y 50 but white at
    // the band's top row, which a square cap would fill.
    if (pen >= 5) {
        QCOMPARE(image.pixel(bounds.left(), 50), red);
        QCOMPARE(image.pixel(bounds.left(), bounds.top()), White);
    }
}

void tst_CanvasShapes::zeroLengthLineIsADot_data()
{
    QTest::addColumn<int>("pen");
    QTest::addColumn<int>("pixels");
    QTest::newRow("1") << 1 << 1;
    // A pen-5 dot is the 5 by 5 square, 25 pixels, less its four corners: 21.
    QTest::newRow("5: disc without the corners") << 5 << 21;
}

void tst_CanvasShapes::zeroLengthLineIsADot()
{
    QFETCH(int, pen);
    QFETCH(int, pixels);
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(pen));
    QVERIFY(canvas.line(40, 40, 40, 40, Red));
    QCOMPARE(canvas.picture().pixel(40, 40), Canvas::toRgb(Red));
    QCOMPARE(countColour(canvas.picture(), Canvas::toRgb(Red)), pixels);
}

void tst_CanvasShapes::boxes_data()
{
    QTest::addColumn<int>("pen");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("middleDrawn");
    // Box from (10, 10) with width 29 and height 19: 30 x 20 pixels.
    QTest::newRow("outline") << 1 << false << 2 * 30 + 2 * 18 << false;
    QTest::newRow("filled") << 1 << true << 600 << true;
    // Pen 5 grows inward on every side and leaves a 20 by 10 hole: 600 - 200 = 400 pixels.
    QTest::newRow("thick outline inside") << 5 << false << 600 - 20 * 10 << false;
    QTest::newRow("filled thick") << 10 << true << 600 << true;
    // On a box 20 pixels high, two 10-wide bands meet in the middle, so the outline fills all 600
    // pixels like a filled box.
    QTest::newRow("pen meets itself") << 10 << false << 600 << true;
}

void tst_CanvasShapes::boxes()
{
    QFETCH(int, pen);
    QFETCH(bool, filled);
    QFETCH(int, pixels);
    QFETCH(bool, middleDrawn);
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(pen));
    QVERIFY(canvas.box(10, 10, 29, 19, Blue, filled));
    const QRgb blue = Canvas::toRgb(Blue);
    // The bounds stay 30 by 20 whatever the pen, so the outline never spills outside the box.
    QCOMPARE(drawnBounds(canvas.picture()), QRect(10, 10, 30, 20));
    QCOMPARE(countColour(canvas.picture(), blue), pixels);
    QCOMPARE(canvas.picture().pixel(24, 19) == blue, middleDrawn);
    // Column 10 + pen - 1 is the innermost column of the left band; when the middle is empty, the
    // column after it must be white.
    QCOMPARE(canvas.picture().pixel(10 + pen - 1, 19), blue);
    if (!middleDrawn)
        QCOMPARE(canvas.picture().pixel(10 + pen, 19), White);
}

void tst_CanvasShapes::negativeBoxSizesSwapCorners()
{
    Canvas forward;
    Canvas backward;
    QVERIFY(forward.box(10, 20, 30, 15, Red, false));
    // Left 40 with width -30 spans the same 10..40 as left 10 with width 30, and likewise for the
    // height, so the pictures must match pixel for pixel.
    QVERIFY(backward.box(40, 35, -30, -15, Red, false));
    QCOMPARE(backward.picture(), forward.picture());
}

void tst_CanvasShapes::ellipseSpansTheSameBoxPixels_data()
{
    QTest::addColumn<QRectF>("box"); // left, top, width, height as passed to box()
    QTest::addColumn<int>("pen");
    QTest::newRow("wide, even sides") << QRectF(20, 30, 40, 20) << 1;
    QTest::newRow("wide, odd sides") << QRectF(85, 66, 41, 27) << 1;
    QTest::newRow("wide, odd sides, thick") << QRectF(85, 66, 41, 27) << 10;
    QTest::newRow("tall") << QRectF(200, 10, 9, 30) << 1;
    QTest::newRow("circle") << QRectF(300, 100, 50, 50) << 5;
    QTest::newRow("small") << QRectF(5, 5, 3, 9) << 1;
    QTest::newRow("flat") << QRectF(100, 200, 30, 0) << 1;
}

void tst_CanvasShapes::ellipseSpansTheSameBoxPixels()
{
    QFETCH(QRectF, box);
    QFETCH(int, pen);
    const float w = float(box.width());
    const float h = float(box.height());
    // As a caller does: half the larger side, height over width.
    const float radius = std::max(w, h) / 2;
    // For the flat row h is 0, so the aspect is 0; the tall row gives 30/9, above 1, with the
    // radius taken from the height.
    const float aspect = h / w;
    Canvas circle;
    Canvas rectangle;
    QVERIFY(circle.setPenWidth(pen));
    // The centre is left plus half the width: for the wide even row that is 40,40 with radius 20
    // and aspect 0.5.
    QVERIFY(
        circle.ellipse(float(box.left()) + w / 2, float(box.top()) + h / 2, radius, Red, aspect));
    QVERIFY(rectangle.box(box.left(), box.top(), w, h, Red, true));
    // The ellipse must reach exactly the first and last rows and columns of the filled box,
    // including its inclusive far edge.
    QCOMPARE(drawnBounds(circle.picture()), drawnBounds(rectangle.picture()));
}

void tst_CanvasShapes::ellipseOutlineIsClosedAndInside_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<int>("pen");
    QTest::newRow("circle") << QRectF(100, 50, 100, 100) << 1;
    QTest::newRow("wide") << QRectF(20, 100, 400, 60) << 1;
    QTest::newRow("tall") << QRectF(200, 10, 30, 250) << 1;
    QTest::newRow("odd") << QRectF(85, 66, 41, 27) << 1;
    QTest::newRow("thick") << QRectF(50, 50, 120, 80) << 10;
}

void tst_CanvasShapes::ellipseOutlineIsClosedAndInside()
{
    QFETCH(QRectF, box);
    QFETCH(int, pen);
    const float w = float(box.width());
    const float h = float(box.height());
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(pen));
    const QPointF centre = box.center();
    QVERIFY(canvas.ellipse(float(centre.x()), float(centre.y()), std::max(w, h) / 2, Red, h / w));
    const QImage &image = canvas.picture();
    // A single 8-connected piece rules out an outline broken into fragments.
    QCOMPARE(colourComponents(image, Canvas::toRgb(Red)), 1);
    const QPoint middle = centre.toPoint();
    QCOMPARE(image.pixel(middle), White);
    // The white centre cannot reach the corner at 0,0, so the ring has no gap a 4-connected path
    // could escape through.
    QVERIFY(!whiteReaches(image, middle, QPoint(0, 0)));
    // The outline is pen pixels thick on the horizontal axis, inside the bounds.
    int run = 0;
    // Walks right from the box's left edge along the middle row, counting until the first white; a
    // run starting late, or thicker or thinner than the pen, fails.
    for (int x = int(box.left()); image.pixel(x, middle.y()) != White; ++x)
        ++run;
    QCOMPARE(run, pen);
}

void tst_CanvasShapes::negativeAspectUsesMagnitude()
{
    Canvas positive;
    Canvas negative;
    QVERIFY(positive.ellipse(100, 100, 40, Red, 0.5f));
    QVERIFY(negative.ellipse(100, 100, 40, Red, -0.5f));
    // Only the aspect's magnitude matters: -0.5 draws exactly the 0.5 ellipse.
    QCOMPARE(negative.picture(), positive.picture());
}

void tst_CanvasShapes::onlyExactColoursAreDrawn()
{
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(10));
    // Fractional coordinates, a pen of 10 and an odd aspect exercise rounding and cap edges; a
    // blended or partial colour would spoil the final count.
    QVERIFY(canvas.line(3.3f, 7.7f, 401.2f, 230.9f, Red));
    QVERIFY(canvas.ellipse(240.3f, 135.6f, 100.7f, Red, 0.37f));
    QVERIFY(canvas.setPenWidth(1));
    QVERIFY(canvas.line(400.5f, 10.5f, 20.25f, 260.75f, Red));
    const int red = countColour(canvas.picture(), Canvas::toRgb(Red));
    // Over 1000 red pixels shows the shapes were really drawn, and red plus white equal to the
    // whole picture shows no other colour appeared.
    QVERIFY(red > 1000);
    QCOMPARE(red + countColour(canvas.picture(), White), Canvas::Width * Canvas::Height);
}

QTEST_GUILESS_MAIN(tst_CanvasShapes)
#include "tst_canvasshapes.moc"
