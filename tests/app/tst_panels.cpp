/*
 * Checks the main window's tool strip and colour palette with Qt Test: where each named child
 * widget sits, its tooltip, the pixels it draws, and how left clicks change the tool and current
 * colour held by window->tools(). init builds a new frmMain before each test function and each
 * palette data row, and cleanup deletes it, so every check starts from tool 0 and black. Children
 * are found by object name through childOf and pixels are read from grabbed images, so each test
 * shows the window and waits for it to be exposed first.
 */
#include "../support/WindowChildren.h"
#include "app/ColourBox.h"
#include "app/ToolBox.h"
#include "app/frmMain.h"

#include <QtTest>

// The tool strip and the palette of the main window: places, looks, tooltips and clicks.
class tst_Panels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toolStrip();
    void toolClick();
    void palette_data();
    void palette();
    void paletteClick();

private:
    // Searches inside the window of the running test, so it is only usable between init and
    // cleanup.
    template <typename T> T *child(const QString &name) { return childOf<T>(window, name); }

    // Owned by the test object; null outside a test function.
    frmMain *window = nullptr;
};

void tst_Panels::init()
{
    window = new frmMain;
}

void tst_Panels::cleanup()
{
    delete window;
    window = nullptr;
}

void tst_Panels::toolStrip()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *strip = child<QWidget>(QStringLiteral("Picture2"));
    QCOMPARE(strip->geometry(), QRect(9, 15, 31, 136));
    QCOMPARE(pixelOf(strip, QPoint(15, 33)), Back); // between two tool boxes
    const QStringList tips{"手書き", "直線", "円", "四角"};
    const QColor windowColour = QApplication::palette().color(QPalette::Base);
    for (int i = 0; i < 4; ++i) {
        auto *box = child<ToolBox>(QStringLiteral("picTool%1").arg(i));
        QCOMPARE(box->parentWidget(), strip);
        // Boxes stack at a 35-pixel pitch with height 31, leaving a 4-pixel gap: box 0 covers y
        // 0..30 and box 1 starts at 35, which is why strip y 33 shows the background.
        QCOMPARE(box->geometry(), QRect(0, 35 * i, 31, 31));
        QCOMPARE(box->toolTip(), tips[i]);
        const QImage shown = box->grab().toImage();
        QCOMPARE(shown.pixelColor(15, 1), windowColour); // above every picture
        // Only the current tool, 0 at start, has a border.
        QCOMPARE(box->isSelected(), i == 0);
        // The border is sampled at the middle of the left edge and at the bottom-right corner.
        QCOMPARE(shown.pixelColor(0, 15) == QColor(Qt::black), i == 0);
        QCOMPARE(shown.pixelColor(30, 30) == QColor(Qt::black), i == 0);
    }
}

void tst_Panels::toolClick()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Picking 2 twice checks that clicking the selected tool keeps it selected; ending on 0 sets
    // up the right-click check below.
    for (int pick : {2, 2, 3, 0}) {
        QTest::mouseClick(child<ToolBox>(QStringLiteral("picTool%1").arg(pick)), Qt::LeftButton);
        QCOMPARE(window->tools().Tool(), pick);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(child<ToolBox>(QStringLiteral("picTool%1").arg(i))->isSelected(), i == pick);
    }
    // Only a left click picks a tool.
    QTest::mouseClick(child<ToolBox>(QStringLiteral("picTool1")), Qt::RightButton);
    QCOMPARE(window->tools().Tool(), 0);
}

void tst_Panels::palette_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QColor>("colour");
    // Box 0 stands alone at the left. From index 3 on, odd indices sit in the top row and even
    // ones in the bottom row, at x = 30 + 20 * ((index - 1) / 2); for example, 6 gives (5 / 2) =
    // 2, so x = 70, y = 20. Indices 1 and 2 share column 30 with the rows swapped.
    QTest::newRow("0 current") << 0 << QPoint(0, 10) << QColor(0, 0, 0);
    QTest::newRow("1 white") << 1 << QPoint(30, 20) << QColor(255, 255, 255);
    QTest::newRow("2 black") << 2 << QPoint(30, 0) << QColor(0, 0, 0);
    QTest::newRow("3 grey") << 3 << QPoint(50, 0) << QColor(128, 128, 128);
    QTest::newRow("4 light grey") << 4 << QPoint(50, 20) << QColor(192, 192, 192);
    QTest::newRow("5 dark red") << 5 << QPoint(70, 0) << QColor(128, 0, 0);
    QTest::newRow("6 red") << 6 << QPoint(70, 20) << QColor(255, 0, 0);
    QTest::newRow("7 olive") << 7 << QPoint(90, 0) << QColor(128, 128, 0);
    QTest::newRow("8 yellow") << 8 << QPoint(90, 20) << QColor(255, 255, 0);
    QTest::newRow("9 dark green") << 9 << QPoint(110, 0) << QColor(0, 128, 0);
    QTest::newRow("10 green") << 10 << QPoint(110, 20) << QColor(0, 255, 0);
    QTest::newRow("11 teal") << 11 << QPoint(130, 0) << QColor(0, 128, 128);
    QTest::newRow("12 cyan") << 12 << QPoint(130, 20) << QColor(0, 255, 255);
    QTest::newRow("13 navy") << 13 << QPoint(150, 0) << QColor(0, 0, 128);
    QTest::newRow("14 blue") << 14 << QPoint(150, 20) << QColor(0, 0, 255);
    QTest::newRow("15 purple") << 15 << QPoint(170, 0) << QColor(128, 0, 128);
    QTest::newRow("16 magenta") << 16 << QPoint(170, 20) << QColor(255, 0, 255);
}

void tst_Panels::palette()
{
    QFETCH(int, index);
    QFETCH(QPoint, place);
    QFETCH(QColor, colour);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *panel = child<QWidget>(QStringLiteral("Picture1"));
    QCOMPARE(panel->geometry(), QRect(45, 295, 191, 41));
    auto *box = child<ColourBox>(QStringLiteral("picColor%1").arg(index));
    QCOMPARE(box->parentWidget(), panel);
    QCOMPARE(box->geometry(), QRect(place, QSize(21, 21)));
    QCOMPARE(box->toolTip(), index == 0 ? QStringLiteral("現在の色") : QStringLiteral("パレット"));
    const QImage shown = box->grab().toImage();
    QCOMPARE(shown.pixelColor(10, 10), colour);
    QCOMPARE(shown.pixelColor(2, 2), colour);
    // A black box's border cannot be told from its fill, so the corner check passes for black.
    QVERIFY(shown.pixelColor(0, 0) != colour || colour == QColor(0, 0, 0)); // the border
    // Panel point (5, 2) lies above box 0, which starts at y 10, so it shows the panel itself.
    QCOMPARE(pixelOf(panel, QPoint(5, 2)), Back);
}

void tst_Panels::paletteClick()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *current = child<ColourBox>(QStringLiteral("picColor0"));
    auto *red = child<ColourBox>(QStringLiteral("picColor6"));
    QTest::mouseClick(red, Qt::LeftButton);
    // Red (255, 0, 0) reads back as 255, and black as 0.
    QCOMPARE(window->tools().currentColour(), quint32(255));
    QCOMPARE(current->grab().toImage().pixelColor(10, 10), QColor(255, 0, 0));
    QCOMPARE(red->grab().toImage().pixelColor(10, 10), QColor(255, 0, 0));
    // Box 0 does nothing; box 2 gives back black.
    QTest::mouseClick(current, Qt::LeftButton);
    QCOMPARE(window->tools().currentColour(), quint32(255));
    // Only the drawn colour of box 0 is checked here, not the value in tools().
    QTest::mouseClick(child<ColourBox>(QStringLiteral("picColor15")), Qt::LeftButton);
    QCOMPARE(current->grab().toImage().pixelColor(10, 10), QColor(128, 0, 128));
    QTest::mouseClick(child<ColourBox>(QStringLiteral("picColor2")), Qt::LeftButton);
    QCOMPARE(window->tools().currentColour(), quint32(0));
    QCOMPARE(current->grab().toImage().pixelColor(10, 10), QColor(0, 0, 0));
}

// Supplies main, which creates the application object that the widgets need.
QTEST_MAIN(tst_Panels)
#include "tst_panels.moc"
