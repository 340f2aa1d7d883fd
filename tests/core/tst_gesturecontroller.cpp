/*
 * Drives a GestureController with mouse and key calls and checks two things together: the protocol
 * lines its sender receives, and the canvas picture at the moment each line goes out. Each test
 * builds a Desk, picks tool, colour and pen through ToolState, then plays press, move and release
 * calls. Freehand sends a "110" segment on every move, while the line, ellipse and box tools only
 * move a preview on the canvas and send one line on release. Esc, another button or a move without
 * buttons ends the drag, and the tests check that nothing more is sent or drawn.
 */
#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"
#include "canvas/GestureController.h"
#include "canvas/ToolState.h"

#include <QTest>

namespace {

// The tests take a new canvas to be all this colour, so drawnBounds counts every other colour as
// drawn.
const QRgb White = qRgb(255, 255, 255);
// Button arguments are bit flags: Left | Right (3) reports both held at once, and 0 is a move with
// no button.
constexpr int Left = 1;
constexpr int Right = 2;
// Key code for KeyPress; other codes, such as the 13 in escCancelsADrag, leave the drag as it is.
constexpr int Esc = 27;

// Smallest rectangle holding every non-white pixel, built by uniting one-pixel rects; an all-white
// image gives an empty QRect, which the tests read as nothing drawn.
QRect drawnBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != White)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A canvas with its tools and a gesture controller whose sender records every line together
// with what the picture showed at that moment.
struct Desk
{
    // Members are built in declaration order, so canvas and tools exist before gestures takes
    // them, and sent and drawnWhenSent exist before the sender can be called.
    Canvas canvas;
    ToolState tools{canvas};
    QList<QByteArray> sent;
    QList<QRect> drawnWhenSent;
    GestureController gestures{canvas, tools, [this](const QByteArray &line) {
                                   sent << line;
                                   // Bounds are read inside the sender, so comparing them with the
                                   // final picture shows whether a line was drawn before it was
                                   // handed on.
                                   drawnWhenSent << drawnBounds(canvas.picture());
                               }};
};

} // namespace

class tst_GestureController : public QObject
{
    Q_OBJECT

private slots:
    void freehandClickSendsNothing();
    void freehandSendsOneSegmentPerMove();
    void freehandThroughTheCornerStaysJoined();
    void freehandPressStartsANewStroke();
    void straightLine();
    void lineClickWithoutMove();
    void ellipseRelease_data();
    void ellipseRelease();
    void boxRelease_data();
    void boxRelease();
    void degenerateReleasesSendNothing_data();
    void degenerateReleasesSendNothing();
    void previewGrowsOnlyRightAndDown();
    void escCancelsADrag_data();
    void escCancelsADrag();
    void escStopsFreehand();
    void otherButtonCancels();
    void twoButtonsCancel();
    void plainMoveEndsDragging();
    void secondReleaseRepeatsOnTheOutline();
};

void tst_GestureController::freehandClickSendsNothing()
{
    Desk desk;
    desk.gestures.MouseDown(Left, 10, 10);
    QVERIFY(desk.gestures.Dragging());
    // The press started a drag, but with no move between press and release nothing is sent or
    // drawn.
    desk.gestures.MouseUp(Left, 10, 10);
    QVERIFY(desk.sent.isEmpty());
    QVERIFY(drawnBounds(desk.canvas.picture()).isEmpty());
}

void tst_GestureController::freehandSendsOneSegmentPerMove()
{
    Desk desk;
    desk.gestures.MouseDown(Left, 12.5f, 7.5f);
    desk.gestures.MouseMove(Left, 12.5f, 7.5f); // starts at the rounded point, halves to even
    desk.gestures.MouseMove(Left, 20, 8.25f);
    desk.gestures.MouseUp(Left, 20, 8.25f);
    // The second segment also starts at 12 8, the rounded form of the previous point 12.5 7.5,
    // while its end 20 8.25 stays exact; "0 1" are the default colour value and pen width.
    QCOMPARE(desk.sent,
             (QList<QByteArray>{"110 12 8 12.5 7.5 0 1\r\n", "110 12 8 20 8.25 0 1\r\n"}));
    // Each segment is drawn before it is sent.
    QVERIFY(!desk.drawnWhenSent.at(0).isEmpty());
    // Row 8 from x 12 to 20, nine pixels wide and one high, was already drawn when the second line
    // went out.
    QVERIFY(desk.drawnWhenSent.at(1).contains(QRect(12, 8, 9, 1)));
}

void tst_GestureController::freehandThroughTheCornerStaysJoined()
{
    Desk desk;
    // Colour item 6 goes out as the value 255, and Canvas::toRgb(255) is what the picture must
    // show.
    desk.tools.picColor_Click(6); // red
    desk.gestures.MouseDown(Left, 3, 3);
    // The press point 3 3 is not used: the first move gives a dot at 2 2, and each later move
    // joins from the last point, so the pixels checked below run unbroken down the diagonal and
    // back along row 0.
    desk.gestures.MouseMove(Left, 2, 2);
    desk.gestures.MouseMove(Left, 0, 0);
    desk.gestures.MouseMove(Left, 3, 0);
    QCOMPARE(desk.sent, (QList<QByteArray>{"110 2 2 2 2 255 1\r\n", "110 2 2 0 0 255 1\r\n",
                                           "110 0 0 3 0 255 1\r\n"}));
    const QRgb red = Canvas::toRgb(255);
    for (const QPoint p : {QPoint(2, 2), QPoint(1, 1), QPoint(0, 0), QPoint(1, 0), QPoint(3, 0)})
        QCOMPARE(desk.canvas.picture().pixel(p), red);
}

void tst_GestureController::freehandPressStartsANewStroke()
{
    Desk desk;
    desk.gestures.MouseDown(Left, 10, 10);
    desk.gestures.MouseMove(Left, 10, 10);
    desk.gestures.MouseMove(Left, 15, 10);
    desk.gestures.MouseUp(Left, 15, 10);
    // A buttonless move between strokes; the next press must not carry 15 10 over as a start
    // point.
    desk.gestures.MouseMove(0, 100, 100);
    desk.gestures.MouseDown(Left, 100, 100);
    desk.gestures.MouseMove(Left, 100, 101);
    // The new stroke starts at its own first move, not at the end of the previous one.
    QCOMPARE(desk.sent.last(), QByteArray("110 100 101 100 101 0 1\r\n"));
}

void tst_GestureController::straightLine()
{
    Desk desk;
    // Tool 1 is the straight line; colour item 5 goes out as 128 and the medium pen as width 5,
    // both at the end of the sent line.
    desk.tools.picTool_Click(1);
    desk.tools.picColor_Click(5); // dark red
    desk.tools.menuLineM_Click();
    desk.gestures.MouseDown(Left, 10, 200);
    desk.gestures.MouseMove(Left, 150, 100);
    // While dragging, the line exists only as a LinePreview from the press point to the latest
    // move.
    LinePreview preview = desk.canvas.SelectLine();
    QVERIFY(preview.Visible);
    QCOMPARE(preview.BorderColor, 128u);
    QCOMPARE(QLineF(preview.X1, preview.Y1, preview.X2, preview.Y2), QLineF(10, 200, 150, 100));
    desk.gestures.MouseMove(Left, 300, 20);
    QVERIFY(drawnBounds(desk.canvas.picture()).isEmpty()); // previews are not the picture
    desk.gestures.MouseUp(Left, 1, 1); // a release takes the outline's ends, not its own
    QCOMPARE(desk.sent, QList<QByteArray>{"110 10 200 300 20 128 5\r\n"});
    // Drawing the same line once with pen 5 on a fresh canvas must give the identical picture, so
    // the preview left no trace.
    Canvas expected;
    expected.setPenWidth(5);
    expected.line(10, 200, 300, 20, 128);
    QCOMPARE(desk.canvas.picture(), expected.picture());
    QCOMPARE(desk.drawnWhenSent.at(0), drawnBounds(expected.picture()));
    QVERIFY(!desk.canvas.SelectLine().Visible);
    // The gesture keeps its pen width: 5 is still set afterwards.
    QVERIFY(desk.gestures.Dragging()); // until the next move without the button
    QCOMPARE(desk.canvas.penWidth(), 5);
}

void tst_GestureController::lineClickWithoutMove()
{
    Desk desk;
    desk.tools.picTool_Click(1);
    desk.gestures.MouseDown(Left, 10, 20);
    desk.gestures.MouseUp(Left, 10, 20);
    // Without a move the line runs from the press to itself, sent with length zero and the default
    // colour 0 and pen 1, and drawn as one pixel.
    QCOMPARE(desk.sent, QList<QByteArray>{"110 10 20 10 20 0 1\r\n"});
    QCOMPARE(drawnBounds(desk.canvas.picture()), QRect(10, 20, 1, 1));
}

void tst_GestureController::ellipseRelease_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<int>("penItem");
    QTest::addColumn<QByteArray>("line");
    // Values come from the dragged size less one: for 10 x 4 from (20, 30) the centre is 20 + 9/2
    // = 24.5 and 30 + 3/2 = 31.5, the radius is the larger half 4.5, and the ratio is height over
    // width, 3/9, written to seven decimals. The 4 x 10 row swaps sides, so the ratio becomes 9/3
    // = 3.
    QTest::addRow("10 x 4") << QPointF(20, 30) << QPointF(30, 34) << int(ToolState::LineS)
                            << QByteArray("120 24.5 31.5 4.5 0.3333333 0 1\r\n");
    QTest::addRow("4 x 10") << QPointF(20, 30) << QPointF(24, 40) << int(ToolState::LineS)
                            << QByteArray("120 21.5 34.5 4.5 3 0 1\r\n");
    QTest::addRow("42 x 28, thick") << QPointF(85, 66) << QPointF(127, 94) << int(ToolState::LineL)
                                    << QByteArray("120 105.5 79.5 20.5 0.6585366 0 10\r\n");
    // Height 1 leaves 0 after subtracting one, so the ratio is 0, yet the line is still sent.
    QTest::addRow("6 x 1, flat") << QPointF(20, 30) << QPointF(26, 31) << int(ToolState::LineS)
                                 << QByteArray("120 22.5 30 2.5 0 0 1\r\n");
    QTest::addRow("square, medium")
        << QPointF(100, 100) << QPointF(151, 151) << int(ToolState::LineM)
        << QByteArray("120 125 125 25 1 0 5\r\n");
}

void tst_GestureController::ellipseRelease()
{
    QFETCH(QPointF, press);
    QFETCH(QPointF, move);
    QFETCH(int, penItem);
    QFETCH(QByteArray, line);
    Desk desk;
    desk.tools.picTool_Click(2);
    // LineS is the default width 1, so only the other two pen items need a menu click.
    if (penItem == ToolState::LineM)
        desk.tools.menuLineM_Click();
    else if (penItem == ToolState::LineL)
        desk.tools.menuLineL_Click();
    desk.gestures.MouseDown(Left, press.x(), press.y());
    desk.gestures.MouseMove(Left, move.x(), move.y());
    const ShapePreview preview = desk.canvas.SelectShape();
    QVERIFY(preview.Visible);
    QCOMPARE(preview.Shape, ShapePreview::Oval);
    desk.gestures.MouseUp(Left, move.x(), move.y());
    QCOMPARE(desk.sent, QList<QByteArray>{line});
    // Drawn before it went out, exactly as every peer draws the line (the centre and radius
    // read as whole pixels), and within the previewed pixels.
    Canvas peer;
    // A second canvas draws the sent line as a receiving peer would; equal pictures mean the
    // sender drew exactly what others will see.
    QCOMPARE(DrawMessage(peer, line), DrawResult::Drawn);
    QCOMPARE(desk.canvas.picture(), peer.picture());
    const QRect previewed(press.toPoint(), QSize(int(preview.Width), int(preview.Height)));
    QVERIFY(previewed.contains(drawnBounds(desk.canvas.picture())));
    QCOMPARE(desk.drawnWhenSent.at(0), drawnBounds(peer.picture()));
    QVERIFY(!desk.canvas.SelectShape().Visible);
    // After release the hidden outline is one pixel narrower than the previewed one, the same
    // shrink secondReleaseRepeatsOnTheOutline relies on.
    QCOMPARE(desk.canvas.SelectShape().Width, preview.Width - 1);
}

void tst_GestureController::boxRelease_data()
{
    QTest::addColumn<bool>("fill");
    QTest::addColumn<int>("penItem");
    QTest::addColumn<QByteArray>("line");
    // Box lines carry the press corner, the previewed size less one (30 x 20 becomes 29 19), "BF"
    // for filled or "B" for outline, the colour value and the pen width.
    QTest::addRow("filled, thick")
        << true << int(ToolState::LineL) << QByteArray("130 5 6 29 19 BF 255 10\r\n");
    QTest::addRow("outline, medium")
        << false << int(ToolState::LineM) << QByteArray("130 5 6 29 19 B 255 5\r\n");
}

void tst_GestureController::boxRelease()
{
    QFETCH(bool, fill);
    QFETCH(int, penItem);
    QFETCH(QByteArray, line);
    Desk desk;
    desk.tools.picTool_Click(3);
    desk.tools.picColor_Click(6); // red
    if (penItem == ToolState::LineL)
        desk.tools.menuLineL_Click();
    else
        desk.tools.menuLineM_Click();
    if (fill)
        desk.tools.manuBoxF_Click();
    desk.gestures.MouseDown(Left, 5, 6);
    // Only the last move sets the outline; this earlier one leaves no mark on the 30 x 20 result.
    desk.gestures.MouseMove(Left, 20, 10);
    desk.gestures.MouseMove(Left, 35, 26);
    QCOMPARE(desk.canvas.SelectShape().Shape, ShapePreview::Rectangle);
    QCOMPARE(QSizeF(desk.canvas.SelectShape().Width, desk.canvas.SelectShape().Height),
             QSizeF(30, 20));
    desk.gestures.MouseUp(Left, 35, 26);
    QCOMPARE(desk.sent, QList<QByteArray>{line});
    const QImage &picture = desk.canvas.picture();
    // The bounds are exactly the previewed 30 x 20, so a thick pen grows inward from the outline,
    // not out past it.
    QCOMPARE(drawnBounds(picture), QRect(5, 6, 30, 20));
    QCOMPARE(picture.pixel(5, 6), Canvas::toRgb(255));
    QCOMPARE(picture.pixel(9, 10), Canvas::toRgb(255)); // the pen lies inside the box
    QCOMPARE(picture.pixel(20, 16) == White, !fill);
    QVERIFY(!desk.canvas.SelectShape().Visible);
}

void tst_GestureController::degenerateReleasesSendNothing_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QPointF>("move"); // relative to the press at (50, 50)
    QTest::addRow("ellipse click") << 2 << QPointF(0, 0);
    QTest::addRow("ellipse without height") << 2 << QPointF(10, 0);
    QTest::addRow("ellipse without width") << 2 << QPointF(0, 10);
    // An ellipse 1 wide is dropped, while a 6 x 1 ellipse and a 1 x 1 box are sent.
    QTest::addRow("ellipse one pixel wide") << 2 << QPointF(1, 10);
    // Moving above and left of the press leaves a 0 x 0 outline, since the preview only grows
    // right and down.
    QTest::addRow("ellipse up and left") << 2 << QPointF(-10, -10);
    QTest::addRow("box click") << 3 << QPointF(0, 0);
    QTest::addRow("box without width") << 3 << QPointF(-5, 10);
    QTest::addRow("box without height") << 3 << QPointF(10, 0);
}

void tst_GestureController::degenerateReleasesSendNothing()
{
    QFETCH(int, tool);
    QFETCH(QPointF, move);
    Desk desk;
    desk.tools.picTool_Click(tool);
    desk.gestures.MouseDown(Left, 50, 50);
    desk.gestures.MouseMove(Left, 50 + move.x(), 50 + move.y());
    desk.gestures.MouseUp(Left, 50 + move.x(), 50 + move.y());
    QVERIFY(desk.sent.isEmpty());
    QVERIFY(drawnBounds(desk.canvas.picture()).isEmpty());
    QVERIFY(!desk.canvas.SelectShape().Visible);
}

void tst_GestureController::previewGrowsOnlyRightAndDown()
{
    Desk desk;
    desk.tools.picTool_Click(3);
    // Colour item 14 goes out as 16711680, which is also the preview's BorderColor.
    desk.tools.picColor_Click(14);
    desk.gestures.MouseDown(Left, 50, 50);
    ShapePreview preview = desk.canvas.SelectShape();
    QVERIFY(preview.Visible);
    QCOMPARE(preview.BorderColor, 16711680u);
    QCOMPARE(QRectF(preview.Left, preview.Top, preview.Width, preview.Height),
             QRectF(50, 50, 0, 0));
    // x 40 lies left of the press, so the width stays 0 while the height follows the fractional
    // 60.5 to 10.5.
    desk.gestures.MouseMove(Left, 40, 60.5f);
    preview = desk.canvas.SelectShape();
    QCOMPARE(QSizeF(preview.Width, preview.Height), QSizeF(0, 10.5));
    desk.gestures.MouseMove(Left, 60, 40);
    preview = desk.canvas.SelectShape();
    QCOMPARE(QRectF(preview.Left, preview.Top, preview.Width, preview.Height),
             QRectF(50, 50, 10, 0));
    // A box one pixel wide and high reduces to 0 x 0: a single pixel, still sent.
    desk.gestures.MouseMove(Left, 51, 51);
    desk.gestures.MouseUp(Left, 51, 51);
    QCOMPARE(desk.sent, QList<QByteArray>{"130 50 50 0 0 B 16711680 1\r\n"});
    QCOMPARE(drawnBounds(desk.canvas.picture()), QRect(50, 50, 1, 1));
}

void tst_GestureController::escCancelsADrag_data()
{
    QTest::addColumn<int>("tool");
    QTest::addRow("line") << 1;
    QTest::addRow("ellipse") << 2;
    QTest::addRow("box") << 3;
}

void tst_GestureController::escCancelsADrag()
{
    QFETCH(int, tool);
    Desk desk;
    desk.tools.picTool_Click(tool);
    desk.gestures.MouseDown(Left, 10, 10);
    desk.gestures.MouseMove(Left, 60, 50);
    desk.gestures.KeyPress(13); // other keys do nothing
    QVERIFY(desk.gestures.Dragging());
    // The line tool shows a LinePreview, the others a ShapePreview, hence either one.
    QVERIFY(desk.canvas.SelectLine().Visible || desk.canvas.SelectShape().Visible);
    desk.gestures.KeyPress(Esc);
    QVERIFY(!desk.gestures.Dragging());
    QVERIFY(!desk.canvas.SelectLine().Visible);
    QVERIFY(!desk.canvas.SelectShape().Visible);
    // The button is still held, but after Esc this move and release neither send nor draw.
    desk.gestures.MouseMove(Left, 70, 70);
    desk.gestures.MouseUp(Left, 70, 70);
    QVERIFY(desk.sent.isEmpty());
    QVERIFY(drawnBounds(desk.canvas.picture()).isEmpty());
}

void tst_GestureController::escStopsFreehand()
{
    Desk desk;
    desk.gestures.MouseDown(Left, 10, 10);
    desk.gestures.MouseMove(Left, 20, 10);
    desk.gestures.KeyPress(Esc);
    desk.gestures.MouseMove(Left, 30, 10);
    desk.gestures.MouseUp(Left, 30, 10);
    // Only the dot from the first move went out; after Esc the move to 30 10 adds no segment.
    QCOMPARE(desk.sent, QList<QByteArray>{"110 20 10 20 10 0 1\r\n"});
    QCOMPARE(drawnBounds(desk.canvas.picture()), QRect(20, 10, 1, 1));
}

void tst_GestureController::otherButtonCancels()
{
    Desk desk;
    desk.tools.picTool_Click(3);
    desk.gestures.MouseDown(Left, 10, 10);
    desk.gestures.MouseMove(Left, 60, 50);
    desk.gestures.MouseDown(Right, 60, 50);
    QVERIFY(!desk.gestures.Dragging());
    QVERIFY(desk.canvas.SelectShape().Visible); // until the next move or release
    // The release hides the preview the right press left showing, without sending the box.
    desk.gestures.MouseUp(Left, 60, 50);
    QVERIFY(!desk.canvas.SelectShape().Visible);
    QVERIFY(desk.sent.isEmpty());
    QVERIFY(drawnBounds(desk.canvas.picture()).isEmpty());
}

void tst_GestureController::twoButtonsCancel()
{
    Desk desk;
    desk.tools.picTool_Click(1);
    desk.gestures.MouseDown(Left, 10, 10);
    // A move reporting both buttons cancels at once and hides the preview, unlike a second press,
    // which leaves it until the next event.
    desk.gestures.MouseMove(Left | Right, 60, 50);
    QVERIFY(!desk.gestures.Dragging());
    QVERIFY(!desk.canvas.SelectLine().Visible);
    desk.gestures.MouseMove(Left, 70, 50);
    desk.gestures.MouseUp(Left, 70, 50);
    QVERIFY(desk.sent.isEmpty());
}

void tst_GestureController::plainMoveEndsDragging()
{
    Desk desk;
    desk.tools.picTool_Click(2);
    desk.gestures.MouseMove(0, 5, 5); // no drag: nothing happens
    QVERIFY(!desk.gestures.Dragging());
    desk.gestures.MouseDown(Left, 10, 10);
    desk.gestures.MouseMove(Left, 40, 40);
    desk.gestures.MouseUp(Left, 40, 40);
    QCOMPARE(desk.sent.size(), 1);
    // A release leaves Dragging true; only a buttonless move, as at 45 45, ends it, after which a
    // release sends nothing.
    QVERIFY(desk.gestures.Dragging());
    desk.gestures.MouseMove(0, 45, 45);
    QVERIFY(!desk.gestures.Dragging());
    desk.gestures.MouseUp(Left, 45, 45);
    QCOMPARE(desk.sent.size(), 1);
}

void tst_GestureController::secondReleaseRepeatsOnTheOutline()
{
    Desk desk;
    desk.tools.picTool_Click(3);
    desk.gestures.MouseDown(Left, 5, 6);
    desk.gestures.MouseMove(Left, 35, 26);
    desk.gestures.MouseUp(Left, 35, 26);
    // A second release while still dragging sends the box again from the outline, which the first
    // release shrank by one, so 29 19 becomes 28 18.
    desk.gestures.MouseUp(Left, 35, 26);
    QCOMPARE(desk.sent, (QList<QByteArray>{"130 5 6 29 19 B 0 1\r\n", "130 5 6 28 18 B 0 1\r\n"}));
}

QTEST_GUILESS_MAIN(tst_GestureController)
#include "tst_gesturecontroller.moc"
