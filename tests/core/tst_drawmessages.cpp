/*
 * Checks that each of the three drawing-message readers either draws the same picture as a direct
 * Canvas call with the expected values on a fresh canvas, or returns Dropped or Failed and leaves
 * the canvas white with its pen width untouched. Each test's data table pairs a reader, chosen
 * through the Reader enum and dispatched by run, with a received line. expectedPicture builds the
 * reference image from an Expected record, and allWhite tells whether anything was drawn at all.
 * The last test varies only the fill word of a box line, to check which words fill the box's
 * interior.
 */
#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"

#include <QTest>

#include <limits>

namespace {

// The colour of a fresh canvas as these tests assume it: allWhite treats any other pixel as drawn,
// and the box test uses it for the pixel just outside the outline.
const QRgb White = qRgb(255, 255, 255);

// Names which message reader run calls, so one data table can mix line, circle and box rows.
enum Reader
{
    LineReader,
    CircleReader,
    BoxReader
};

// Hands the line to the reader named by the row and returns its DrawResult unchanged; the Failed
// after the switch is reached only for a value outside the three enumerators.
DrawResult run(Reader reader, Canvas &canvas, const QByteArray &line)
{
    switch (reader) {
    case LineReader:
        return DrawLineMsg(canvas, line);
    case CircleReader:
        return DrawCircleMsg(canvas, line);
    case BoxReader:
        return DrawBoxMsg(canvas, line);
    }
    return DrawResult::Failed;
}

// What a line should draw, as a direct call on a fresh canvas.
struct Expected
{
    // Chooses which Canvas call expectedPicture makes, and so how a, b, c and d are read.
    enum Kind
    {
        Line,
        Ellipse,
        Box
    } kind;
    float a, b, c, d; // line: ends; ellipse: centre, radius, aspect; box: corner, size
    // The colour number handed to the canvas call, in the same numeric form the message line
    // carries it.
    quint32 colour;
    // Pen width for the reference drawing; the reader must draw with the line's pen yet leave the
    // canvas's own pen width as it was, which drawsWhatTheLineSays checks.
    int pen;
    // Read only for Box; the default lets line and ellipse rows leave it out of their brace lists.
    bool filled = false;
};

// Draws on a fresh canvas, so the reference does not depend on what the test canvas held before;
// ellipse takes the aspect (d) after the colour, which is not the field order of a circle line.
QImage expectedPicture(const Expected &e)
{
    Canvas canvas;
    canvas.setPenWidth(e.pen);
    if (e.kind == Expected::Line)
        canvas.line(e.a, e.b, e.c, e.d, e.colour);
    else if (e.kind == Expected::Ellipse)
        canvas.ellipse(e.a, e.b, e.c, e.colour, e.d);
    else
        canvas.box(e.a, e.b, e.c, e.d, e.colour, e.filled);
    return canvas.picture();
}

bool allWhite(const QImage &image)
{
    // Returns false at the first pixel that is not white; an image with no pixels counts as white.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != White)
                return false;
    return true;
}

} // namespace

// Lets these custom types be used as QTest data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(DrawResult)

class tst_DrawMessages : public QObject
{
    Q_OBJECT

private slots:
    void drawsWhatTheLineSays_data();
    void drawsWhatTheLineSays();
    void dropsOrFailsWithoutDrawing_data();
    void dropsOrFailsWithoutDrawing();
    void filledOnlyForExactlyBF_data();
    void filledOnlyForExactlyBF();
};

// Expected values are what the reader should take from the line after rounding: coordinates and
// radius round half to even, while the ellipse aspect keeps its fraction.
void tst_DrawMessages::drawsWhatTheLineSays_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Expected>("expected");
    using E = Expected;
    QTest::newRow("segment") << LineReader << QByteArray("110 10 20 30 40 255 5\r\n")
                             << E{E::Line, 10, 20, 30, 40, 255, 5};
    QTest::newRow("coordinate -1 is drawn") << LineReader << QByteArray("110 -1 20 30 20 255 1\r\n")
                                            << E{E::Line, -1, 20, 30, 20, 255, 1};
    QTest::newRow("coordinate -2") << LineReader << QByteArray("110 -2 -2 50 50 128 10\r\n")
                                   << E{E::Line, -2, -2, 50, 50, 128, 10};
    // 2.5 becomes 2 and 3.5 becomes 4 because ties go to the even neighbour; 100.4 becomes 100 and
    // -0.5 becomes 0.
    QTest::newRow("reals rounded, ties to even")
        << LineReader << QByteArray("110 2.5 3.5 100.4 -0.5 65280 1\r\n")
        << E{E::Line, 2, 4, 100, 0, 65280, 1};
    QTest::newRow("ends in LF only") << LineReader << QByteArray("110 10 20 30 40 255 5\n")
                                     << E{E::Line, 10, 20, 30, 40, 255, 5};
    QTest::newRow("fields after the last ignored")
        << LineReader << QByteArray("110 10 20 30 40 255 5 99 x\r\n")
        << E{E::Line, 10, 20, 30, 40, 255, 5};
    // A field with no leading number reads as 0 and the line is still drawn; an empty field drops
    // the line instead.
    QTest::newRow("not a number reads 0") << LineReader << QByteArray("110 abc 20 30 40 255 1\r\n")
                                          << E{E::Line, 0, 20, 30, 40, 255, 1};
    // 105.5 becomes 106 and 79.5 becomes 80 (the even neighbours), 20.5 becomes 20, and the aspect
    // 0.6585366 is passed through unrounded.
    QTest::newRow("ellipse from a composed line")
        << CircleReader << QByteArray("120 105.5 79.5 20.5 0.6585366 0 10\r\n")
        << E{E::Ellipse, 106, 80, 20, 0.6585366f, 0, 10};
    QTest::newRow("aspect not rounded")
        << CircleReader << QByteArray("120 200 100 60 2.5 255 1\r\n")
        << E{E::Ellipse, 200, 100, 60, 2.5f, 255, 1};
    // Two blanks between radius and colour leave an empty aspect word, which reads as 0 and is
    // drawn; an empty numeric field in a line row is dropped instead.
    QTest::newRow("empty aspect word is 0")
        << CircleReader << QByteArray("120 50 50 20  16711680 1\r\n")
        << E{E::Ellipse, 50, 50, 20, 0, 16711680, 1};
    // An aspect of -1 in the line must give the same picture as aspect 1.
    QTest::newRow("aspect -1 is an aspect")
        << CircleReader << QByteArray("120 60 60 20 -1 255 1\r\n")
        << E{E::Ellipse, 60, 60, 20, 1, 255, 1};
    // 1E999 overflows a float, so the expected aspect is infinity and the line is drawn; an
    // integer field out of range fails instead.
    QTest::newRow("aspect beyond a float")
        << CircleReader << QByteArray("120 60 60 20 1E999 255 1\r\n")
        << E{E::Ellipse, 60, 60, 20, std::numeric_limits<float>::infinity(), 255, 1};
    QTest::newRow("centre -1 is drawn") << CircleReader << QByteArray("120 -1 -1 30 1 255 1\r\n")
                                        << E{E::Ellipse, -1, -1, 30, 1, 255, 1};
    QTest::newRow("box") << BoxReader << QByteArray("130 40 30 100 50 BF 255 1\r\n")
                         << E{E::Box, 40, 30, 100, 50, 255, 1, true};
    QTest::newRow("box outline, thick")
        << BoxReader << QByteArray("130 40 30 100 50 B 8388608 10\r\n")
        << E{E::Box, 40, 30, 100, 50, 8388608, 10, false};
    // A negative box width is drawn like a -1 coordinate, while a negative radius is refused in
    // the next table.
    QTest::newRow("box width -1 is drawn")
        << BoxReader << QByteArray("130 40 30 -1 50 BF 255 1\r\n")
        << E{E::Box, 40, 30, -1, 50, 255, 1, true};
}

void tst_DrawMessages::drawsWhatTheLineSays()
{
    QFETCH(Reader, reader);
    QFETCH(QByteArray, line);
    QFETCH(Expected, expected);
    Canvas canvas;
    // A pen width other than any row's, so a reader that changed the canvas's own pen would be
    // caught by the check two lines down.
    QVERIFY(canvas.setPenWidth(7)); // the user's pen
    QCOMPARE(run(reader, canvas, line), DrawResult::Drawn);
    QCOMPARE(canvas.penWidth(), 7);
    // Requires something visible, so two blank pictures cannot pass the comparison that follows.
    QVERIFY(!allWhite(canvas.picture()));
    QCOMPARE(canvas.picture(), expectedPicture(expected));
}

// Dropped rows lack a field or have an empty one; Failed rows have a field out of range: pen 0,
// negative, 32768 or above, colour below 0 or above 16777215, a number beyond 32 bits, or a
// negative radius.
void tst_DrawMessages::dropsOrFailsWithoutDrawing_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<DrawResult>("result");
    const DrawResult dropped = DrawResult::Dropped;
    const DrawResult failed = DrawResult::Failed;
    QTest::newRow("five fields") << LineReader << QByteArray("110 10 20 30 40 255\r\n") << dropped;
    QTest::newRow("empty field") << LineReader << QByteArray("110 10  30 40 255 1\r\n") << dropped;
    QTest::newRow("code only") << LineReader << QByteArray("110\r\n") << dropped;
    QTest::newRow("empty line") << LineReader << QByteArray() << dropped;
    QTest::newRow("pen 32768") << LineReader << QByteArray("110 10 20 30 40 255 32768\r\n")
                               << failed;
    QTest::newRow("pen -32769") << LineReader << QByteArray("110 10 20 30 40 255 -32769\r\n")
                                << failed;
    QTest::newRow("pen 0 refused")
        << LineReader << QByteArray("110 10 20 30 40 255 0\r\n") << failed;
    QTest::newRow("pen -1 refused")
        << LineReader << QByteArray("110 10 20 30 40 255 -1\r\n") << failed;
    QTest::newRow("colour beyond 24 bits")
        << LineReader << QByteArray("110 10 20 30 40 16777216 1\r\n") << failed;
    QTest::newRow("colour -1") << LineReader << QByteArray("110 10 20 30 40 -1 1\r\n") << failed;
    QTest::newRow("number beyond 32 bits")
        << LineReader << QByteArray("110 10 20 2147483648 40 255 1\r\n") << failed;
    // Failed, not Dropped: a field out of range counts even when the line runs short after it.
    QTest::newRow("out of range before missing")
        << LineReader << QByteArray("110 1E10 20\r\n") << failed;
    // With the aspect as the last field the circle line is dropped, whether or not CR LF follows.
    QTest::newRow("aspect word last")
        << CircleReader << QByteArray("120 50 50 20 1\r\n") << dropped;
    QTest::newRow("no aspect") << CircleReader << QByteArray("120 50 50 20\r\n") << dropped;
    QTest::newRow("aspect last, no CR LF")
        << CircleReader << QByteArray("120 50 50 20 1") << dropped;
    QTest::newRow("circle without pen")
        << CircleReader << QByteArray("120 50 50 20 1 255\r\n") << dropped;
    QTest::newRow("radius missing")
        << CircleReader << QByteArray("120 50 50  1 255 1\r\n") << dropped;
    QTest::newRow("negative radius refused")
        << CircleReader << QByteArray("120 50 50 -20 1 255 1\r\n") << failed;
    QTest::newRow("circle pen 40000")
        << CircleReader << QByteArray("120 50 50 20 1 255 40000\r\n") << failed;
    QTest::newRow("circle colour refused")
        << CircleReader << QByteArray("120 50 50 20 1 99999999 5\r\n") << failed;
    // The box line is dropped when its fill word is the last field, with or without CR LF.
    QTest::newRow("fill word last")
        << BoxReader << QByteArray("130 40 30 100 50 BF\r\n") << dropped;
    QTest::newRow("fill word last, no CR LF")
        << BoxReader << QByteArray("130 40 30 100 50 BF") << dropped;
    QTest::newRow("box without pen")
        << BoxReader << QByteArray("130 40 30 100 50 BF 255\r\n") << dropped;
    QTest::newRow("box height missing") << BoxReader << QByteArray("130 40 30 100\r\n") << dropped;
    QTest::newRow("box pen 32768")
        << BoxReader << QByteArray("130 40 30 100 50 B 255 32768\r\n") << failed;
    QTest::newRow("box colour refused")
        << BoxReader << QByteArray("130 40 30 100 50 B -5 1\r\n") << failed;
}

// Pen 5 is set first so a reader that changed the pen before giving up shows at the penWidth
// check; whichever result comes back, the canvas must stay entirely white.
void tst_DrawMessages::dropsOrFailsWithoutDrawing()
{
    QFETCH(Reader, reader);
    QFETCH(QByteArray, line);
    QFETCH(DrawResult, result);
    Canvas canvas;
    QVERIFY(canvas.setPenWidth(5));
    QCOMPARE(run(reader, canvas, line), result);
    QCOMPARE(canvas.penWidth(), 5);
    QVERIFY(allWhite(canvas.picture()));
}

// Only the exact upper-case word BF fills; lower case, an extra letter, another word, or an empty
// word (two blanks in the line) all give an outline that is still Drawn.
void tst_DrawMessages::filledOnlyForExactlyBF_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("filled");
    QTest::newRow("BF") << QByteArray("BF") << true;
    QTest::newRow("B") << QByteArray("B") << false;
    QTest::newRow("bf") << QByteArray("bf") << false;
    QTest::newRow("X") << QByteArray("X") << false;
    QTest::newRow("BFF") << QByteArray("BFF") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

// Corner 40,30 and size 100 by 50 with pen 1 put the far corner at 140,80, so both corners are
// coloured and 141,80 stays white; the centre 90,55 is coloured only for a filled box.
void tst_DrawMessages::filledOnlyForExactlyBF()
{
    QFETCH(QByteArray, word);
    QFETCH(bool, filled);
    Canvas canvas;
    const QByteArray line = "130 40 30 100 50 " + word + " 255 1\r\n";
    QCOMPARE(DrawBoxMsg(canvas, line), DrawResult::Drawn);
    // The pixel value the canvas stores for colour number 255, taken from Canvas::toRgb so the
    // checks do not hard-code it.
    const QRgb red = Canvas::toRgb(255);
    QCOMPARE(canvas.picture().pixel(40, 30), red);
    QCOMPARE(canvas.picture().pixel(140, 80), red);
    QCOMPARE(canvas.picture().pixel(141, 80), White);
    QCOMPARE(canvas.picture().pixel(90, 55) == red, filled);
}

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for this
// class, which is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_DrawMessages)
#include "tst_drawmessages.moc"
