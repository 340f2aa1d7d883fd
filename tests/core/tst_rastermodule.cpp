// The browser page's module, its entries compiled natively, against the desktop: the
// rasteriser against Canvas and DrawMessages (the same results, changed areas and pixels),
// the composers against Protocol's and the gestures against GestureController (the same
// lines and outlines, step for step).
#include "../support/ComposeCases.h"
#include "../support/DesktopLine.h"
#include "../support/GestureScripts.h"
#include "../support/WildLines.h"
#include "GestureModule.h"
#include "RasterModule.h"
#include "canvas/Canvas.h"
#include "canvas/ToolState.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

// Copies the line into the module's own buffer and draws it from there, returning qb_draw's
// result. A line longer than qb_line_capacity() gives -1 and never reaches the buffer. Only
// line.size() bytes are copied, with no terminating zero, so the length passed to qb_draw is what
// bounds the read.
int moduleDraw(const QByteArray &line)
{
    if (line.size() > qb_line_capacity())
        return -1;
    std::memcpy(qb_line(), line.constData(), size_t(line.size()));
    const int result = qb_draw(int(line.size()));
    // A line starting with 100 is handed to qb_draw like any other and then followed by a separate
    // qb_clear. The result returned is still qb_draw's own, and clearWhitensAndMarksEverything
    // shows that qb_clear marks the whole picture changed.
    if (line.startsWith("100"))
        qb_clear();
    return result;
}

// The first pixel where the module's RGBA differs from the canvas, or an empty text.
QString firstDifference(const Canvas &canvas)
{
    const Picture &picture = canvas.pixels();
    const unsigned char *rgba = qb_rgba();
    for (int y = 0; y < picture.height(); ++y) {
        const quint32 *row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // The module's buffer is packed row after row, four bytes per pixel and width pixels
            // per row, with no padding, so pixel (x, y) starts at (y * width + x) * 4. At a width
            // of 480, for example, (2, 1) starts at byte 1928.
            const unsigned char *p = rgba + (size_t(y) * size_t(picture.width()) + size_t(x)) * 4;
            // Bytes R, G, B become 0xffRRGGBB, the canvas's scanline form; bytes 12 34 56 become
            // 0xff123456. Alpha is checked on its own, so a module pixel that is not fully opaque
            // counts as a difference even when its colour matches.
            const quint32 pixel = 0xff000000u | quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
            if (p[3] != 0xff || pixel != row[x])
                return QStringLiteral("(%1, %2): canvas %3, module %4")
                    .arg(x)
                    .arg(y)
                    .arg(row[x], 8, 16)
                    .arg(pixel, 8, 16);
        }
    }
    // Every pixel matched, which the tests check by comparing against QString().
    return QString();
}

// The module's area changed since the last take, as the canvas would have signalled it.
QRect moduleDirty()
{
    // The module marks an empty area with a left edge beyond the right one. That gives a null
    // QRect, the same as united() over no signals. The edges are inclusive, so the rectangle is
    // built from QPoint corners: left 0 and right Width - 1 give a rectangle Width pixels wide.
    if (qb_dirty_left() > qb_dirty_right())
        return QRect();
    return QRect(QPoint(qb_dirty_left(), qb_dirty_top()),
                 QPoint(qb_dirty_right(), qb_dirty_bottom()));
}

// Reads the module's line outline into the desktop's LinePreview type, so that outcomeJson
// compares it with the desktop's outcome field by field.
LinePreview moduleLineOutline()
{
    LinePreview line;
    line.Visible = qb_line_outline_shown() != 0;
    line.X1 = qb_line_outline_x1();
    line.Y1 = qb_line_outline_y1();
    line.X2 = qb_line_outline_x2();
    line.Y2 = qb_line_outline_y2();
    line.BorderColor = qb_line_outline_colour();
    return line;
}

ShapePreview moduleShapeOutline()
{
    ShapePreview shape;
    shape.Visible = qb_shape_outline_shown() != 0;
    // qb_shape_outline_shown() is read twice. Any nonzero value makes the outline visible, and 2
    // picks a rectangle. Every other value, 0 included, leaves Oval.
    shape.Shape = qb_shape_outline_shown() == 2 ? ShapePreview::Rectangle : ShapePreview::Oval;
    shape.Left = qb_shape_outline_left();
    shape.Top = qb_shape_outline_top();
    shape.Width = qb_shape_outline_width();
    shape.Height = qb_shape_outline_height();
    shape.BorderColor = qb_shape_outline_colour();
    return shape;
}

// Compact JSON of an outcome, used only in the failure message of gesturesAreTheDesktops.
QString describe(const GestureOutcome &outcome)
{
    return QString::fromUtf8(QJsonDocument(outcomeJson(outcome)).toJson(QJsonDocument::Compact));
}

// Joins the rectangles carried as the first argument of each pictureChanged signal the spy caught.
// With no signals it stays a null QRect, which is what moduleDirty() gives when the module marked
// nothing.
QRect united(const QSignalSpy &spy)
{
    QRect area;
    for (const QList<QVariant> &signal : spy)
        area |= signal.at(0).toRect();
    return area;
}

} // namespace

class tst_RasterModule : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsWhiteAndTheCanvasSize();
    void paletteIsTheDesktops();
    void edgeCases_data();
    void edgeCases();
    void randomLinesInOneSession_data();
    void randomLinesInOneSession();
    void clearWhitensAndMarksEverything();
    void lineBufferTakesTheLongestLine();
    void composesTheDesktopsLines_data();
    void composesTheDesktopsLines();
    void gesturesAreTheDesktops_data();
    void gesturesAreTheDesktops();
};

void tst_RasterModule::init()
{
    // QtTest calls init before each test function and before each data row, so every row starts on
    // a freshly initialised module; the test requires qb_init to return 1.
    QCOMPARE(qb_init(), 1);
}

void tst_RasterModule::startsWhiteAndTheCanvasSize()
{
    QCOMPARE(qb_width(), Canvas::Width);
    QCOMPARE(qb_height(), Canvas::Height);
    const Canvas canvas;
    QCOMPARE(firstDifference(canvas), QString());
    // A fresh picture is all news to the page.
    QCOMPARE(moduleDirty(), QRect(0, 0, Canvas::Width, Canvas::Height));
    // Taking the changed area empties it, so moduleDirty() is null until something is drawn again.
    qb_take_dirty();
    QVERIFY(moduleDirty().isNull());
}

void tst_RasterModule::paletteIsTheDesktops()
{
    // The desktop numbers its palette boxes from 1 and the module indexes them from 0, so box n is
    // compared with index n - 1. The indices just outside that range, -1 and PaletteSize, give 0.
    for (int box = 1; box <= ToolState::PaletteSize; ++box) {
        const quint32 colour = ToolState::PaletteColour(box);
        QCOMPARE(qb_palette_colour(box - 1), colour);
        // The top byte of Canvas::toRgb is masked off, so only the 24 colour bits have to match.
        QCOMPARE(qb_to_rgb(colour), Canvas::toRgb(colour) & 0xFFFFFFu);
    }
    QCOMPARE(qb_palette_colour(-1), 0u);
    QCOMPARE(qb_palette_colour(ToolState::PaletteSize), 0u);
    QCOMPARE(qb_to_rgb(255), 0xFF0000u); // red in the low byte of a colour value
    // Blue in the high byte moves to the low byte, the reverse of the case above.
    QCOMPARE(qb_to_rgb(0xFF0000), 0x0000FFu);
}

void tst_RasterModule::edgeCases_data()
{
    QTest::addColumn<QByteArray>("line");
    // A 1 followed by 400 zeros is ten to the 400th, far past the largest double, and still past
    // it after E-1.
    const QByteArray longDigits = "1" + QByteArray(400, '0');
    // Each drawing command is tried with CR LF, LF and no line ending. The lines also use int
    // extremes and values just past them, fractions and exponents, and missing or doubled-space
    // fields. Some have a word or a tab where a number belongs, and some have colours and pen
    // widths out of range. Other commands and an empty line close the list.
    const char *const lines[] = {
        "110 10 20 30 40 255 5\r\n",
        "110 10 20 30 40 255 5\n",
        "110 10 20 30 40 255 5",
        "110 -2147483648 -2147483648 2147483647 2147483647 255 1\r\n",
        "110 -2147483648 135 2147483647 135 255 7\r\n",
        "110 240 -2000000000 240 2000000000 65280 32767\r\n",
        "110 -1 20 30 20 255 1\r\n",
        "110 2.5 3.5 100.4 -0.5 65280 1\r\n",
        "110 1.5E2 20 3e1 40 255 2\r\n",
        "110 10 20 2147483648 40 255 1\r\n",
        "110 1E10 20\r\n",
        "110 10 20 30 40 255\r\n",
        "110 10  30 40 255 1\r\n",
        "110\r\n",
        "110",
        "110 10 20 30 40 16777216 1\r\n",
        "110 10 20 30 40 -1 1\r\n",
        "110 10 20 30 40 255 0\r\n",
        "110 10 20 30 40 255 32768\r\n",
        "110 10 20 30 40 255 -32769\r\n",
        "110 100 100 100 100 255 10\r\n",
        "110 100 100 100 100 255 1\r\n",
        "110 abc 20 30 40 255 1\r\n",
        "110 10\t 20 30 40 255 1\r\n",
        "120 105.5 79.5 20.5 0.6585366 0 10\r\n",
        "120 200 100 60 2.5 255 1\r\n",
        "120 50 50 20  16711680 1\r\n",
        "120 60 60 20 -1 255 1\r\n",
        "120 60 60 20 1E999 255 1\r\n",
        "120 60 60 20 1E39 255 3\r\n",
        "120 60 60 20 1E-50 255 3\r\n",
        "120 60 60 20 0 255 3\r\n",
        "120 240 135 2000000000 1 255 1\r\n",
        "120 240 135 2000000000 0.0001 255 40\r\n",
        "120 240 135 300 1 255 32767\r\n",
        "120 -1 -1 30 1 255 1\r\n",
        "120 50 50 0 1 255 1\r\n",
        "120 50 50 0 1 255 9\r\n",
        "120 50 50 -20 1 255 1\r\n",
        "120 50 50 20 1\r\n",
        "120 50 50 20\r\n",
        "120 50 50 20 1",
        "120 50 50 20 1 255\r\n",
        "120 50 50  1 255 1\r\n",
        "120 50 50 20 1 99999999 5\r\n",
        "120 50 50 20 1 255 40000\r\n",
        "130 40 30 100 50 BF 255 1\r\n",
        "130 40 30 100 50 BF 255 1\n",
        "130 40 30 100 50 BF 255 1",
        "130 40 30 100 50 B 8388608 10\r\n",
        "130 40 30 100 50 bf 255 1\r\n",
        "130 40 30 100 50 X 255 1\r\n",
        "130 40 30 100 50  255 1\r\n",
        "130 40 30 -1 50 BF 255 1\r\n",
        "130 140 80 -100 -50 B 255 3\r\n",
        "130 40 30 20 20 B 255 11\r\n",
        "130 -2147483648 -2147483648 2147483647 2147483647 BF 128 1\r\n",
        "130 -2147483648 -2147483648 2147483647 2147483647 B 128 5\r\n",
        "130 40 30 100 50 BF\r\n",
        "130 40 30 100 50 BF",
        "130 40 30 100 50 BF 255\r\n",
        "130 40 30 100\r\n",
        "130 40 30 100 50 B 255 32768\r\n",
        "130 40 30 100 50 B 16777216 1\r\n",
        "130 40.5 30.5 99.5 49.5 BF 255 1\r\n",
        "100 Cls\r\n",
        "300 3\r\n",
        "600 Ping\r\n",
        "11",
        "",
    };
    for (const char *line : lines) {
        // Row names are the lines themselves with CR and LF spelled out, so rows that differ only
        // in their ending get distinct, printable tags; the empty line gets a tag of its own.
        const QByteArray name = QByteArray(line).replace("\r", "\\r").replace("\n", "\\n");
        QTest::newRow(name.isEmpty() ? "empty line" : name.constData()) << QByteArray(line);
    }
    // Numbers beyond a double, written with digits: huge, so the line is refused, or tiny.
    QTest::newRow("digits beyond a double") << "110 " + longDigits + "E-1 20 30 40 255 1\r\n";
    // A 1 placed 400 zeros behind the point, times ten to the fifth, is still far below the
    // smallest double.
    QTest::newRow("tiny digits") << "110 0." + QByteArray(400, '0') + "1E5 20 30 40 255 1\r\n";
    QTest::newRow("aspect of digits beyond a double")
        << "120 100 100 50 " + longDigits + "E-1 255 3\r\n";
}

void tst_RasterModule::edgeCases()
{
    QFETCH(QByteArray, line);
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(3)); // the user's pen, which a line never changes
    // Something on the picture first, so that clearing shows.
    QCOMPARE(desktopDraw(canvas, "130 0 0 480 270 BF 8421504 1\r\n"),
             moduleDraw("130 0 0 480 270 BF 8421504 1\r\n"));
    // The background's changed area is taken and the spy is created only afterwards, so both sides
    // report just the line under test.
    qb_take_dirty();
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    // A row fails on the first of four mismatches, checked in this order: result, the canvas's pen
    // width, changed area, then pixels.
    QCOMPARE(moduleDraw(line), desktopDraw(canvas, line));
    QCOMPARE(canvas.penWidth(), 3);
    QCOMPARE(moduleDirty(), united(changed));
    QCOMPARE(firstDifference(canvas), QString());
}

void tst_RasterModule::randomLinesInOneSession_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("lines");
    QTest::newRow("seed 15") << 15u << 3000;
    QTest::newRow("seed 481") << 481u << 3000;
}

void tst_RasterModule::randomLinesInOneSession()
{
    QFETCH(quint32, seed);
    QFETCH(int, lines);
    // A fixed seed makes each row replay the same 3000 lines on one Canvas and one module session,
    // so the picture left by earlier lines is the background for later ones.
    QRandomGenerator random(seed);
    Canvas canvas;
    QSignalSpy changed(&canvas, &Canvas::pictureChanged);
    int results[4] = {};
    int visible = 0;
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = WildLines::line(random);
        // The module's area and the spy are both emptied before each line, so the comparison that
        // follows covers that line alone.
        qb_take_dirty();
        changed.clear();
        const int result = desktopDraw(canvas, line);
        QCOMPARE(moduleDraw(line), result);
        QCOMPARE(moduleDirty(), united(changed));
        // results is indexed by the drawing result; the final check reads index 0 as drawn, 1 as
        // dropped and 2 as failed.
        ++results[result];
        // A line counts as visible when the canvas signalled any change for it. The full-picture
        // check below runs after every hundredth line, thirty times in 3000, the last time after
        // the final line.
        if (!changed.isEmpty())
            ++visible;
        // Each change is within the changed area; the whole picture now and then.
        if (i % 100 == 99 || i == lines - 1)
            QVERIFY2(firstDifference(canvas).isEmpty(),
                     qPrintable(QStringLiteral("after line %1 (%2): %3")
                                    .arg(i)
                                    .arg(QString::fromLatin1(line.trimmed()))
                                    .arg(firstDifference(canvas))));
    }
    // The lines reached every outcome and most of them drew something visible.
    QVERIFY2(results[0] > lines / 2 && results[1] > 10 && results[2] > 50,
             qPrintable(QStringLiteral("drawn %1, dropped %2, failed %3")
                            .arg(results[0])
                            .arg(results[1])
                            .arg(results[2])));
    // More than a third of the lines, over 1000 of 3000, must have raised pictureChanged.
    QVERIFY2(visible > lines / 3, qPrintable(QStringLiteral("%1 visible").arg(visible)));
}

void tst_RasterModule::clearWhitensAndMarksEverything()
{
    Canvas canvas;
    // Something is drawn first and its changed area taken, so a whole-picture area afterwards can
    // only come from the clear.
    const QByteArray line = "120 240 135 100 0.5 255 10\r\n";
    QCOMPARE(moduleDraw(line), desktopDraw(canvas, line));
    qb_take_dirty();
    qb_clear();
    canvas.clear();
    QCOMPARE(moduleDirty(), QRect(0, 0, Canvas::Width, Canvas::Height));
    QCOMPARE(firstDifference(canvas), QString());
    // The cleared module also matches a new Canvas, so clearing returns it to the starting picture
    // and not just to the desktop's.
    QCOMPARE(firstDifference(Canvas()), QString());
}

void tst_RasterModule::lineBufferTakesTheLongestLine()
{
    // The longest line a peer may send (32,766 characters and its CR LF) fits.
    QVERIFY(qb_line_capacity() >= 32768);
    // The prefix is 22 characters long, so 32744 x's bring it to 32766, and CR LF bring it to
    // 32768 bytes, the capacity required above.
    QByteArray line = "110 10 20 30 40 255 5 ";
    line += QByteArray(32766 - int(line.size()), 'x') + "\r\n";
    Canvas canvas;
    QCOMPARE(moduleDraw(line), desktopDraw(canvas, line));
    QCOMPARE(firstDifference(canvas), QString());
    // A length the buffer cannot hold is no drawing line.
    QCOMPARE(qb_draw(qb_line_capacity() + 1), NotDrawing);
    QCOMPARE(qb_draw(-1), NotDrawing);
}

void tst_RasterModule::composesTheDesktopsLines_data()
{
    QTest::addColumn<int>("index");
    const QList<ComposeCase> cases = composeCases();
    // Rows carry only an index, and the test takes the case again from composeCases(), which must
    // therefore list the same cases in the same order both times.
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases.at(i).name) << i;
}

void tst_RasterModule::composesTheDesktopsLines()
{
    QFETCH(int, index);
    const ComposeCase c = composeCases().at(index);
    int length = 0;
    // Each kind letter picks a module composer. The freehand composer takes its first two values
    // as ints, and the ellipse composer takes its third value unconverted; the rest are floats. An
    // unknown kind leaves length at 0, which is compared as an empty line.
    switch (c.kind) {
    case 'c':
        length = qb_compose_clear();
        break;
    case 'p':
        length = qb_compose_ping();
        break;
    case 'f':
        length = qb_compose_freehand(int(c.a), int(c.b), float(c.c), float(c.d), c.colour, c.pen);
        break;
    case 'l':
        length = qb_compose_line(float(c.a), float(c.b), float(c.c), float(c.d), c.colour, c.pen);
        break;
    case 'e':
        length = qb_compose_ellipse(float(c.a), float(c.b), c.c, float(c.aspect), c.colour, c.pen);
        break;
    case 'b':
        length = qb_compose_box(float(c.a), float(c.b), float(c.c), float(c.d), c.filled ? 1 : 0,
                                c.colour, c.pen);
        break;
    }
    // qb_out() holds the composed bytes, and the returned length says how many of them belong to
    // this line.
    QCOMPARE(QByteArray(qb_out(), length), desktopComposed(c));
}

void tst_RasterModule::gesturesAreTheDesktops_data()
{
    QTest::addColumn<QByteArray>("script");
    for (const GestureScript &script : gestureScripts())
        QTest::newRow(script.name) << QByteArray(script.steps);
}

void tst_RasterModule::gesturesAreTheDesktops()
{
    QFETCH(QByteArray, script);
    const QList<GestureStep> steps = parsedSteps(script.constData());
    // The desktop plays the whole script first; the module then replays it step by step and must
    // match the desktop's outcome at each step.
    const QList<GestureOutcome> desktop = desktopOutcomes(steps);
    // Any gesture left from an earlier row is reset before the starting choices are set.
    qb_gesture_reset();
    qb_choose(0, 0, 1, 0); // a fresh window's choices
    int sent = 0;
    for (int i = 0; i < steps.size(); ++i) {
        const GestureStep &step = steps.at(i);
        // Choose and key leave length at 0, so their outcome carries no line, whatever qb_out
        // still holds. Press, move and release return the length of the line they composed.
        int length = 0;
        if (step.verb == QLatin1String("choose"))
            qb_choose(step.number, colourOf(step), penWidthOf(step.pen), step.fill ? 1 : 0);
        else if (step.verb == QLatin1String("press"))
            length = qb_press(step.number, step.x, step.y);
        else if (step.verb == QLatin1String("move"))
            length = qb_move(step.number, step.x, step.y);
        else if (step.verb == QLatin1String("release"))
            length = qb_release(step.number);
        else if (step.verb == QLatin1String("key"))
            qb_key(step.number);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step.verb));
        // The module's outcome gathers the same four parts as the desktop's: the line, whether a
        // drag is under way, and both outlines. The two outcomes are compared as JSON.
        const GestureOutcome module{QByteArray(qb_out(), length), qb_dragging() != 0,
                                    moduleLineOutline(), moduleShapeOutline()};
        const QString where = QStringLiteral("step %1 (%2)").arg(i).arg(step.verb);
        QVERIFY2(outcomeJson(module) == outcomeJson(desktop.at(i)),
                 qPrintable(where + QStringLiteral(": module ") + describe(module) +
                            QStringLiteral(", desktop ") + describe(desktop.at(i))));
        // Counts the steps at which the desktop sent a line; the check above has already required
        // the module to send the same.
        sent += desktop.at(i).line.isEmpty() ? 0 : 1;
    }
    // The scripts named so send nothing; every other one sends at least one line.
    const QByteArray name = QTest::currentDataTag();
    // Tags containing nothing sent or cancelled must send no line, and every other tag must send
    // at least one.
    QCOMPARE(sent == 0, name.contains("nothing sent") || name.contains("cancelled"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_RasterModule)
#include "tst_rastermodule.moc"
