/*
 * Checks that a ToolState built over a Canvas tracks the current tool, palette colour, pen item
 * and box fill, sets the canvas pen width from the pen item, and emits its change signals only
 * when a value actually changes. Each test builds its own Canvas and ToolState, so no state
 * carries from one test to the next. Data-driven rows pair each palette box from 1 to 16 with its
 * stored value and the RGB that Canvas::toRgb gives for it, and pair each pen item with its width.
 */
#include "canvas/Canvas.h"
#include "canvas/ToolState.h"

#include <QSignalSpy>
#include <QTest>

class tst_ToolState : public QObject
{
    Q_OBJECT

private slots:
    void startsWithFreehandBlackThinPenNoFill();
    void toolClicks();
    void paletteColours_data();
    void paletteColours();
    void colourBoxZeroDoesNothing();
    void penItems_data();
    void penItems();
    void choosingTheCheckedItemKeepsIt();
    void fillFlips();
};

void tst_ToolState::startsWithFreehandBlackThinPenNoFill()
{
    Canvas canvas;
    // Setting width 10 before ToolState exists shows that the constructor itself puts the canvas
    // back to the thin pen's width of 1.
    QVERIFY(canvas.setPenWidth(10));
    ToolState tools(canvas);
    QCOMPARE(tools.Tool(), 0);
    QCOMPARE(tools.currentColour(), 0u);
    QCOMPARE(tools.penItem(), ToolState::LineS);
    QCOMPARE(canvas.penWidth(), 1);
    QVERIFY(!tools.boxFill());
}

void tst_ToolState::toolClicks()
{
    Canvas canvas;
    ToolState tools(canvas);
    QSignalSpy changed(&tools, &ToolState::toolChanged);
    tools.picTool_Click(2);
    QCOMPARE(tools.Tool(), 2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 2);
    // Clicking the tool that is already current changes nothing and emits nothing, so the count
    // stays at one.
    tools.picTool_Click(2); // already current
    QCOMPARE(tools.Tool(), 2);
    QCOMPARE(changed.count(), 1);
    tools.picTool_Click(3);
    QCOMPARE(tools.Tool(), 3);
    tools.picTool_Click(0);
    QCOMPARE(tools.Tool(), 0);
    // Boxes 4 and -1 are outside 0 to 3 and are ignored, so only the clicks on 2, 3 and 0 count,
    // which makes three signals.
    tools.picTool_Click(4); // no such box
    tools.picTool_Click(-1);
    QCOMPARE(tools.Tool(), 0);
    QCOMPARE(changed.count(), 3);
}

void tst_ToolState::paletteColours_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QRgb>("rgb");
    // The stored value keeps red in the low byte, so 255 is red and 16711680 (0xFF0000) is blue;
    // olive's 32896 (0x8080) gives red 128, green 128.
    QTest::newRow("1 white") << 1 << 16777215u << qRgb(255, 255, 255);
    QTest::newRow("2 black") << 2 << 0u << qRgb(0, 0, 0);
    QTest::newRow("3 grey") << 3 << 8421504u << qRgb(128, 128, 128);
    QTest::newRow("4 light grey") << 4 << 12632256u << qRgb(192, 192, 192);
    QTest::newRow("5 dark red") << 5 << 128u << qRgb(128, 0, 0);
    QTest::newRow("6 red") << 6 << 255u << qRgb(255, 0, 0);
    QTest::newRow("7 olive") << 7 << 32896u << qRgb(128, 128, 0);
    QTest::newRow("8 yellow") << 8 << 65535u << qRgb(255, 255, 0);
    QTest::newRow("9 dark green") << 9 << 32768u << qRgb(0, 128, 0);
    QTest::newRow("10 green") << 10 << 65280u << qRgb(0, 255, 0);
    QTest::newRow("11 teal") << 11 << 8421376u << qRgb(0, 128, 128);
    QTest::newRow("12 cyan") << 12 << 16776960u << qRgb(0, 255, 255);
    QTest::newRow("13 navy") << 13 << 8388608u << qRgb(0, 0, 128);
    QTest::newRow("14 blue") << 14 << 16711680u << qRgb(0, 0, 255);
    QTest::newRow("15 purple") << 15 << 8388736u << qRgb(128, 0, 128);
    QTest::newRow("16 magenta") << 16 << 16711935u << qRgb(255, 0, 255);
}

void tst_ToolState::paletteColours()
{
    QFETCH(int, index);
    QFETCH(quint32, value);
    QFETCH(QRgb, rgb);
    QCOMPARE(ToolState::PaletteColour(index), value);
    QCOMPARE(Canvas::toRgb(value), rgb);
    Canvas canvas;
    ToolState tools(canvas);
    QSignalSpy changed(&tools, &ToolState::colourChanged);
    tools.picColor_Click(index);
    QCOMPARE(tools.currentColour(), value);
    QCOMPARE(changed.count(), value == 0 ? 0 : 1);    // black is already current
    QCOMPARE(ToolState::PaletteColour(index), value); // the palette keeps its colour
}

void tst_ToolState::colourBoxZeroDoesNothing()
{
    Canvas canvas;
    ToolState tools(canvas);
    // Box 6 first makes red current, so the spy only sees the clicks on boxes 0 and 17, which are
    // outside 1 to 16 and leave 255 with no signal.
    tools.picColor_Click(6);
    QSignalSpy changed(&tools, &ToolState::colourChanged);
    tools.picColor_Click(0);
    tools.picColor_Click(17);
    QCOMPARE(tools.currentColour(), 255u);
    QCOMPARE(changed.count(), 0);
    tools.picColor_Click(2);
    QCOMPARE(tools.currentColour(), 0u);
}

void tst_ToolState::penItems_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("width");
    QTest::newRow("thin") << int(ToolState::LineS) << 1;
    QTest::newRow("medium") << int(ToolState::LineM) << 5;
    QTest::newRow("thick") << int(ToolState::LineL) << 10;
}

void tst_ToolState::penItems()
{
    QFETCH(int, item);
    QFETCH(int, width);
    Canvas canvas;
    ToolState tools(canvas);
    tools.menuLineL_Click(); // start from another item than the thin one
    tools.menuLineM_Click();
    QSignalSpy changed(&tools, &ToolState::penItemChanged);
    if (item == ToolState::LineS)
        tools.menuLineS_Click();
    else if (item == ToolState::LineM)
        tools.menuLineM_Click();
    else
        tools.menuLineL_Click();
    QCOMPARE(int(tools.penItem()), item);
    QCOMPARE(canvas.penWidth(), width);
    // The setup leaves medium checked, so the medium row clicks the checked item and expects no
    // signal, while the thin and thick rows expect one.
    QCOMPARE(changed.count(), item == ToolState::LineM ? 0 : 1);
}

void tst_ToolState::choosingTheCheckedItemKeepsIt()
{
    Canvas canvas;
    ToolState tools(canvas);
    tools.menuLineM_Click();
    QSignalSpy changed(&tools, &ToolState::penItemChanged);
    tools.menuLineM_Click();
    QCOMPARE(tools.penItem(), ToolState::LineM);
    QCOMPARE(canvas.penWidth(), 5);
    QCOMPARE(changed.count(), 0);
}

void tst_ToolState::fillFlips()
{
    Canvas canvas;
    ToolState tools(canvas);
    QSignalSpy changed(&tools, &ToolState::boxFillChanged);
    // Each click flips box fill and emits the new value, so two clicks give true and then false.
    tools.manuBoxF_Click();
    QVERIFY(tools.boxFill());
    tools.manuBoxF_Click();
    QVERIFY(!tools.boxFill());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
}

QTEST_GUILESS_MAIN(tst_ToolState)
#include "tst_toolstate.moc"
