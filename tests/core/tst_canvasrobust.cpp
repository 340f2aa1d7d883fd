#include "../support/ColourCount.h"
#include "canvas/Canvas.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

// The picture is fed from the network: whatever the numbers, a drawing call does no more work
// than the picture's visible rows ask for, and the picture stays a picture.

namespace {

constexpr quint32 Red = 255;
const QRgb White = qRgb(255, 255, 255);
constexpr float Huge = 2e9f;
const float Inf = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float FloatMax = std::numeric_limits<float>::max();
// Bounds on the work of one drawing call, whatever its numbers.
constexpr qint64 MaxSpans = 2 * (Canvas::Width + Canvas::Height);
constexpr qint64 MaxPixels = qint64(Canvas::Width) * Canvas::Height;

enum Shape
{
    Line,
    Box,
    FilledBox,
    Ellipse
};

struct Call
{
    Shape shape;
    float a, b, c, d; // line: x1 y1 x2 y2; box: left top width height; ellipse: cx cy radius aspect
};

bool draw(Canvas &canvas, const Call &call)
{
    switch (call.shape) {
    case Line:
        return canvas.line(call.a, call.b, call.c, call.d, Red);
    case Box:
    case FilledBox:
        return canvas.box(call.a, call.b, call.c, call.d, Red, call.shape == FilledBox);
    case Ellipse:
        return canvas.ellipse(call.a, call.b, call.c, Red, call.d);
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Call)

class tst_CanvasRobust : public QObject
{
    Q_OBJECT

private slots:
    void extremeValuesCostOnlyThePicture_data();
    void extremeValuesCostOnlyThePicture();
    void hugeShapesShowTheirVisiblePart();
    void shortLinesCostTheirSize();
};

void tst_CanvasRobust::extremeValuesCostOnlyThePicture_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("pen");
    QTest::addColumn<bool>("accepted");

    const QList<int> pens = {1, 10, 32767};
    for (int pen : pens) {
        auto row = [pen](const char *name) { return &QTest::addRow("%s, pen %d", name, pen); };
        *row("line across from far away") << Call{Line, -Huge, -Huge, Huge, Huge} << pen << true;
        *row("line far away") << Call{Line, Huge, Huge, Huge, -Huge} << pen << true;
        *row("line of float extremes") << Call{Line, -FloatMax, 3, FloatMax, 5} << pen << true;
        *row("line with infinity") << Call{Line, 0, 0, Inf, 5} << pen << false;
        *row("line with NaN") << Call{Line, NaN, 0, 5, 5} << pen << false;
        *row("box huge") << Call{Box, -Huge, -Huge, 2 * Huge, 2 * Huge} << pen << true;
        *row("filled box huge") << Call{FilledBox, -Huge, -Huge, 2 * Huge, 2 * Huge} << pen << true;
        *row("box negative huge") << Call{Box, Huge, Huge, -2 * Huge, -Huge} << pen << true;
        *row("box float extremes")
            << Call{Box, -FloatMax, -FloatMax, FloatMax, FloatMax} << pen << true;
        *row("box with NaN") << Call{Box, 0, 0, NaN, 5} << pen << false;
        *row("box with infinity") << Call{Box, 0, 0, 5, -Inf} << pen << false;
        *row("ellipse radius huge") << Call{Ellipse, 240, 135, Huge, 1} << pen << true;
        *row("ellipse far away") << Call{Ellipse, -Huge, Huge, Huge, 0.5f} << pen << true;
        *row("ellipse radius float max") << Call{Ellipse, 0, 0, FloatMax, 1e-30f} << pen << true;
        *row("ellipse aspect 0") << Call{Ellipse, 240, 135, 100, 0} << pen << true;
        *row("ellipse aspect negative") << Call{Ellipse, 240, 135, 100, -3} << pen << true;
        *row("ellipse aspect infinite") << Call{Ellipse, 240, 135, 100, Inf} << pen << true;
        *row("ellipse aspect huge") << Call{Ellipse, 240, 135, Huge, FloatMax} << pen << true;
        *row("ellipse aspect tiny") << Call{Ellipse, 240, 135, Huge, 1e-38f} << pen << true;
        *row("ellipse radius 0") << Call{Ellipse, 240, 135, 0, 1} << pen << true;
        *row("ellipse radius negative") << Call{Ellipse, 240, 135, -20, 1} << pen << false;
        *row("ellipse aspect NaN") << Call{Ellipse, 240, 135, 20, NaN} << pen << false;
        *row("ellipse radius NaN") << Call{Ellipse, 240, 135, NaN, 1} << pen << false;
        *row("ellipse centre infinite") << Call{Ellipse, -Inf, 135, 20, 1} << pen << false;
    }
}

void tst_CanvasRobust::extremeValuesCostOnlyThePicture()
{
    QFETCH(Call, call);
    QFETCH(int, pen);
    QFETCH(bool, accepted);
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(pen));
    const DrawWork before = canvas.work();
    QCOMPARE(draw(canvas, call), accepted);
    const DrawWork cost = canvas.work() - before;
    // A few runs per row or column of the picture and each pixel written a few times at
    // most, however far the numbers reach; a refused call does nothing at all.
    QVERIFY2(cost.spans <= MaxSpans, qPrintable(QStringLiteral("%1 runs").arg(cost.spans)));
    QVERIFY2(cost.pixels <= MaxPixels, qPrintable(QStringLiteral("%1 pixels").arg(cost.pixels)));
    if (!accepted)
        QCOMPARE(cost.spans, 0);
    // Refused calls leave the picture white; every picture holds only white and the colour.
    const int red = countColour(canvas.picture(), Canvas::toRgb(Red));
    if (!accepted)
        QCOMPARE(red, 0);
    QCOMPARE(red + countColour(canvas.picture(), White), Canvas::Width * Canvas::Height);
    QCOMPARE(canvas.penWidth(), pen);
}

void tst_CanvasRobust::hugeShapesShowTheirVisiblePart()
{
    Canvas canvas;
    const QRgb red = Canvas::toRgb(Red);
    // A line between far-away points crosses the picture where it should.
    QVERIFY(canvas.line(-Huge, -Huge, Huge, Huge, Red));
    QCOMPARE(canvas.picture().pixel(100, 100), red);
    QCOMPARE(canvas.picture().pixel(270, 270), red);
    QCOMPARE(canvas.picture().pixel(101, 100), White);

    // The widest pen meets itself inside a box around the picture and paints everything.
    canvas.clear();
    QVERIFY(canvas.setPenWidth(32767));
    QVERIFY(canvas.box(-1000, -1000, 3000, 3000, Red, false));
    QCOMPARE(countColour(canvas.picture(), red), Canvas::Width * Canvas::Height);

    // A thin outline of a huge box lies outside the picture.
    canvas.clear();
    QVERIFY(canvas.setPenWidth(1));
    QVERIFY(canvas.box(-Huge, -Huge, 2 * Huge, 2 * Huge, Red, false));
    QCOMPARE(countColour(canvas.picture(), red), 0);

    // A very flat, very wide ellipse shows as its two long edges across the picture:
    // semi-axes 2e9 and 20 around (240, 135) cover the rows 115..155.
    canvas.clear();
    QVERIFY(canvas.ellipse(240, 135, Huge, Red, 1e-8f));
    for (int x : {0, 240, 480}) {
        QCOMPARE(canvas.picture().pixel(x, 115), red);
        QCOMPARE(canvas.picture().pixel(x, 155), red);
        QCOMPARE(canvas.picture().pixel(x, 114), White);
        QCOMPARE(canvas.picture().pixel(x, 135), White);
    }
}

// A server draws every line it relays, tens of thousands a second: a short stroke costs what
// its own few rows ask for, wherever it lies. (Its speed is measured by bench/uiprobe.)
void tst_CanvasRobust::shortLinesCostTheirSize()
{
    Canvas canvas;
    QRandomGenerator random(42);
    for (int i = 0; i < 50'000; ++i) {
        const float x = float(random.bounded(481));
        const float y = float(random.bounded(271));
        const int dx = random.bounded(20);
        const int dy = random.bounded(20);
        const int pen = i % 3 == 0 ? 10 : i % 3 == 1 ? 5 : 1;
        QVERIFY(canvas.setPenWidth(pen));
        const DrawWork before = canvas.work();
        QVERIFY(
            canvas.line(x, y, x + float(dx), y + float(dy), quint32(random.bounded(0x1000000))));
        const DrawWork cost = canvas.work() - before;
        // The pen's square swept along the segment: its rows (or columns, for a thin line),
        // each once, and no pixel outside that band's bounds.
        const int extent = std::max(dx, dy) + pen + 1;
        const int area = (dx + pen + 1) * (dy + pen + 1);
        QVERIFY2(cost.spans >= 1 && cost.spans <= extent,
                 qPrintable(QStringLiteral("line %1: %2 runs").arg(i).arg(cost.spans)));
        QVERIFY2(cost.pixels <= area,
                 qPrintable(QStringLiteral("line %1: %2 pixels").arg(i).arg(cost.pixels)));
    }
}

QTEST_GUILESS_MAIN(tst_CanvasRobust)
#include "tst_canvasrobust.moc"
