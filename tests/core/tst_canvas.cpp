/*
 * Checks the Canvas drawing surface through its public calls. A new canvas is a white 481 by 271
 * RGB32 picture with pen width 1. Colours are 24-bit values with red in the low byte, and pen
 * widths outside 1..32767 are refused. Colours with any bit above the low 24 make every drawing
 * call fail without touching the picture. Each accepted drawing emits pictureChanged once with
 * exactly the rectangle of pixels it altered, found here by comparing copies taken before and
 * after; line and shape previews stay off the picture and report their repaint area through
 * previewChanged instead.
 */
#include "../support/ColourCount.h"
#include "canvas/Canvas.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// Per the toRgb rows, 255 is pure red and 16711680 (0xFF0000) is pure blue, since the low byte
// carries red.
constexpr quint32 Red = 255;
constexpr quint32 Blue = 16711680;
const QRgb White = qRgb(255, 255, 255);

// The smallest rectangle holding every pixel that differs between the two images.
QRect differingBounds(const QImage &a, const QImage &b)
{
    // A default QRect is null, and uniting a null rectangle with another yields the other, so the
    // first differing pixel seeds the bounds and identical images give a null rectangle.
    QRect bounds;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

class tst_Canvas : public QObject
{
    Q_OBJECT

private slots:
    void startsWhiteWithThinPen();
    void toRgb_data();
    void toRgb();
    void setPenWidth_data();
    void setPenWidth();
    void refusedColourDrawsNothing_data();
    void refusedColourDrawsNothing();
    void pictureChangedNamesChangedArea();
    void clearWhitensAllAndKeepsPreviews();
    void previewsNeverTouchThePicture();
    void previewChangedCoversOldAndNewOutline();
};

// Pen width 1 and both previews hidden are the defaults the other tests rely on when they build a
// fresh Canvas.
void tst_Canvas::startsWhiteWithThinPen()
{
    Canvas canvas;
    QCOMPARE(canvas.picture().size(), QSize(481, 271));
    QCOMPARE(canvas.picture().format(), QImage::Format_RGB32);
    QCOMPARE(countColour(canvas.picture(), White), 481 * 271);
    QCOMPARE(canvas.penWidth(), 1);
    QVERIFY(!canvas.SelectLine().Visible);
    QVERIFY(!canvas.SelectShape().Visible);
}

// The last row shows the byte order: 0x123456 maps to red 0x56, green 0x34, blue 0x12; olive 32896
// is 0x008080, so red and green are both 128.
void tst_Canvas::toRgb_data()
{
    QTest::addColumn<quint32>("colour");
    QTest::addColumn<QRgb>("rgb");
    QTest::newRow("red") << 255u << qRgb(255, 0, 0);
    QTest::newRow("green") << 65280u << qRgb(0, 255, 0);
    QTest::newRow("blue") << 16711680u << qRgb(0, 0, 255);
    QTest::newRow("olive") << 32896u << qRgb(128, 128, 0);
    QTest::newRow("bytes in order") << 0x123456u << qRgb(0x56, 0x34, 0x12);
}

void tst_Canvas::toRgb()
{
    QFETCH(quint32, colour);
    QFETCH(QRgb, rgb);
    QCOMPARE(Canvas::toRgb(colour), rgb);
}

void tst_Canvas::setPenWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("accepted");
    // Accepted widths run from 1 up to 32767, while 0, negatives and 32768 are refused.
    QTest::newRow("1") << 1 << true;
    QTest::newRow("10") << 10 << true;
    QTest::newRow("32767") << 32767 << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("-5") << -5 << false;
    QTest::newRow("32768") << 32768 << false;
}

void tst_Canvas::setPenWidth()
{
    QFETCH(int, width);
    QFETCH(bool, accepted);
    Canvas canvas;
    // Width 7 is set first so a refused call can be seen to keep the previous width rather than
    // fall back to the default of 1.
    QVERIFY(canvas.setPenWidth(7));
    QCOMPARE(canvas.setPenWidth(width), accepted);
    QCOMPARE(canvas.penWidth(), accepted ? width : 7);
}

void tst_Canvas::refusedColourDrawsNothing_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<quint32>("colour");
    // Each row sets at least one bit above the low 24 colour bits, and line, box and ellipse must
    // all refuse such a colour.
    QTest::newRow("line, high byte") << 0 << 0x1000000u;
    QTest::newRow("box, all bits") << 1 << 0xFFFFFFFFu;
    QTest::newRow("ellipse, high byte") << 2 << 0x80000000u;
}

void tst_Canvas::refusedColourDrawsNothing()
{
    QFETCH(int, shape);
    QFETCH(quint32, colour);
    Canvas canvas;
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    bool drawn = true;
    if (shape == 0)
        drawn = canvas.line(10, 10, 100, 100, colour);
    else if (shape == 1)
        drawn = canvas.box(10, 10, 100, 100, colour, true);
    else
        drawn = canvas.ellipse(100, 100, 50, colour, 1);
    QVERIFY(!drawn);
    // A refusal leaves every pixel white and emits no pictureChanged, so listeners see nothing at
    // all.
    QCOMPARE(countColour(canvas.picture(), White), Canvas::Width * Canvas::Height);
    QCOMPARE(changed.count(), 0);
}

void tst_Canvas::pictureChangedNamesChangedArea()
{
    Canvas canvas;
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    // A line starting left of the picture, a box running past the bottom-right corner and an
    // ellipse of aspect 0.5; each reported rectangle must reflect the clipping.
    const std::function<bool()> draws[] = {
        [&] { return canvas.line(-20, 30, 50, 60, Red); },
        [&] { return canvas.box(400, 200, 200, 200, Blue, false); },
        [&] { return canvas.ellipse(240, 135, 30, Red, 0.5f); },
    };
    for (const auto &draw : draws) {
        // copy() takes a deep copy, so later drawing cannot change the snapshot through shared
        // image data.
        const QImage before = canvas.picture().copy();
        changed.clear();
        QVERIFY(draw());
        QCOMPARE(changed.count(), 1);
        // The signal's first argument must be the tight bounds of the change, neither larger nor
        // smaller.
        QCOMPARE(changed.at(0).at(0).toRect(), differingBounds(before, canvas.picture()));
    }
    changed.clear();
    // A line with both ends off the picture is still accepted, but since no pixel changes no
    // signal is sent.
    QVERIFY(canvas.line(-100, -100, -50, -10, Red)); // wholly off the picture
    QCOMPARE(changed.count(), 0);
}

void tst_Canvas::clearWhitensAllAndKeepsPreviews()
{
    Canvas canvas;
    // Width 480 and height 270 cover 481 by 271 pixels, the whole picture, so the clear has every
    // pixel to whiten.
    QVERIFY(canvas.box(0, 0, 480, 270, Red, true));
    ShapePreview shape;
    shape.Left = 10;
    shape.Width = 20;
    shape.Height = 20;
    shape.Visible = true;
    canvas.setSelectShape(shape);
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    canvas.clear();
    QCOMPARE(countColour(canvas.picture(), White), Canvas::Width * Canvas::Height);
    QCOMPARE(changed.count(), 1);
    // clear reports the whole picture as changed and leaves the shape preview as it was.
    QCOMPARE(changed.at(0).at(0).toRect(), QRect(0, 0, 481, 271));
    QVERIFY(canvas.SelectShape().Visible);
    QCOMPARE(canvas.SelectShape().Width, 20.f);
}

void tst_Canvas::previewsNeverTouchThePicture()
{
    Canvas canvas;
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    LinePreview line;
    line.X2 = 100;
    line.Y2 = 100;
    line.Visible = true;
    canvas.setSelectLine(line);
    ShapePreview shape;
    shape.Width = 100;
    shape.Height = 100;
    shape.Visible = true;
    canvas.setSelectShape(shape);
    // Setting previews sends no pictureChanged and leaves every pixel white.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(countColour(canvas.picture(), White), Canvas::Width * Canvas::Height);
}

void tst_Canvas::previewChangedCoversOldAndNewOutline()
{
    Canvas canvas;
    QSignalSpy changed(&canvas, &Canvas::previewChanged);
    ShapePreview shape;
    shape.Left = 100;
    shape.Top = 50;
    shape.Width = 40;
    shape.Height = 30;
    shape.Visible = true;
    canvas.setSelectShape(shape);
    QCOMPARE(changed.count(), 1);
    const QRect first = changed.at(0).at(0).toRect();
    // Left 100, Top 50, Width 40, Height 30 occupy 41 by 31 pixels, the same inclusive size as
    // box; the repaint area covers that outline but not the whole picture.
    QVERIFY(first.contains(QRect(100, 50, 41, 31)));
    QVERIFY(!first.contains(QRect(0, 0, 481, 271)));

    canvas.setSelectShape(shape); // no change, nothing to repaint
    QCOMPARE(changed.count(), 1);

    shape.Left = 300;
    canvas.setSelectShape(shape);
    QCOMPARE(changed.count(), 2);
    const QRect moved = changed.at(1).at(0).toRect();
    // Moving the shape reports one rectangle holding both the old and the new outline, so the old
    // one is erased in the same repaint.
    QVERIFY(moved.contains(QRect(100, 50, 41, 31)));
    QVERIFY(moved.contains(QRect(300, 50, 41, 31)));

    shape.Visible = false;
    canvas.setSelectShape(shape);
    QCOMPARE(changed.count(), 3);
    // Hiding the shape still reports the area of the outline that was last shown.
    QVERIFY(changed.at(2).at(0).toRect().contains(QRect(300, 50, 41, 31)));

    LinePreview line;
    line.X1 = 470;
    line.Y1 = 260;
    line.X2 = 5000;
    line.Y2 = 9000;
    line.Visible = true;
    canvas.setSelectLine(line);
    QCOMPARE(changed.count(), 4);
    const QRect clipped = changed.at(3).at(0).toRect();
    // A line ending far outside is clipped: the reported area stays inside the picture yet covers
    // the corner from 470,260 to 480,270.
    QVERIFY(QRect(0, 0, 481, 271).contains(clipped));
    QVERIFY(clipped.contains(QRect(470, 260, 11, 11)));
}

// The guiless main builds only a QCoreApplication, so Canvas and its signals need no display.
QTEST_GUILESS_MAIN(tst_Canvas)
#include "tst_canvas.moc"
