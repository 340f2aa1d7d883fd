#include "../core/PictureSessions.h"
#include "app/CanvasView.h"
#include "app/ColourBox.h"
#include "app/ToolBox.h"
#include "app/frmMain.h"

#include <QAction>
#include <QPaintEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// The canvas widget driven by real mouse and key events: what it draws into the picture, what
// it previews, and the lines the network sends for it, read by a client of a running server.
class tst_pictDraw : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonBits();
    void freehand();
    void straightLine();
    void ellipse();
    void ownEllipseEqualsPeers_data();
    void ownEllipseEqualsPeers();
    void filledBox();
    void escapeCancels();
    void otherButtonsDrawNothing();
    void clickGivesFocus();
    void repaintsOnlyDirtyArea();

private:
    // Widget position of a drawing-area pixel: inside the 2-pixel edge.
    static QPoint at(int x, int y) { return QPoint(x + 2, y + 2); }
    void pickTool(int tool);
    void pickColour(int box);
    QByteArrayList receivedLines();

    frmMain *window = nullptr;
    CanvasView *view = nullptr;
    QTcpSocket *client = nullptr;
    QByteArray pending;
    int markers = 0;
};

// Counts the paint events of a widget and the area they covered.
class PaintWatcher : public QObject
{
public:
    QRegion painted;
    int events = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++events;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

void tst_pictDraw::init()
{
    window = new frmMain;
    view = qobject_cast<CanvasView *>(window->pictDraw());
    QVERIFY(view);
    window->session().setRole(Role::Server);
    window->session().setPort(0); // the system chooses
    window->session().start();
    const quint16 port = window->session().listeningPort();
    QVERIFY(port != 0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    client = new QTcpSocket;
    connect(client, &QTcpSocket::readyRead, client, [this] { pending += client->readAll(); });
    client->connectToHost(QHostAddress::LocalHost, port);
    // The count line, then the replay of the ring, which ends with the same line; nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(pending, QByteArray("300 2\r\n300 2\r\n"), 10000);
    pending.clear();
    QCOMPARE(receivedLines(), QByteArrayList{});
}

void tst_pictDraw::cleanup()
{
    delete client;
    client = nullptr;
    pending.clear();
    delete window;
    window = nullptr;
}

QByteArrayList tst_pictDraw::receivedLines()
{
    // The server sends a marker after whatever the drawing sent: once the marker is here,
    // so is every line before it, and any line too many.
    const QByteArray marker = "999 marker " + QByteArray::number(++markers) + "\r\n";
    window->session().send(marker);
    if (!QTest::qWaitFor([&] { return pending.contains(marker); }, 10000))
        return {"no marker"};
    QByteArrayList lines;
    while (pending.contains('\n')) {
        const int end = pending.indexOf('\n') + 1;
        const QByteArray line = pending.left(end);
        pending.remove(0, end);
        if (line == marker)
            break;
        lines << line;
    }
    return lines;
}

void tst_pictDraw::pickTool(int tool)
{
    QTest::mouseClick(window->findChild<ToolBox *>(QStringLiteral("picTool%1").arg(tool)),
                      Qt::LeftButton);
    QCOMPARE(window->tools().Tool(), tool);
}

void tst_pictDraw::pickColour(int box)
{
    QTest::mouseClick(window->findChild<ColourBox *>(QStringLiteral("picColor%1").arg(box)),
                      Qt::LeftButton);
}

void tst_pictDraw::buttonBits()
{
    QCOMPARE(CanvasView::buttonBits(Qt::NoButton), 0);
    QCOMPARE(CanvasView::buttonBits(Qt::LeftButton), 1);
    QCOMPARE(CanvasView::buttonBits(Qt::RightButton), 2);
    QCOMPARE(CanvasView::buttonBits(Qt::MiddleButton), 4);
    QCOMPARE(CanvasView::buttonBits(Qt::LeftButton | Qt::MiddleButton), 5);
    QCOMPARE(CanvasView::buttonBits(Qt::BackButton), 0);
}

void tst_pictDraw::freehand()
{
    window->findChild<QAction *>(QStringLiteral("menuLineM"))->trigger();
    QTest::mousePress(view, Qt::LeftButton, {}, at(10, 10));
    QTest::mouseMove(view, at(20, 15));
    QTest::mouseMove(view, at(40, 15));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(40, 15));
    const QImage picture = window->canvas().picture();
    // The first move starts at its own rounded point; each move sends one segment.
    QCOMPARE(receivedLines(),
             (QByteArrayList{"110 20 15 20 15 0 5\r\n", "110 20 15 40 15 0 5\r\n"}));
    QCOMPARE(picture.pixelColor(30, 15), QColor(Qt::black));
    QCOMPARE(picture.pixelColor(30, 17), QColor(Qt::black)); // the pen is 5 wide
    QCOMPARE(picture.pixelColor(30, 20), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(10, 10), QColor(Qt::white)); // the press draws nothing
    QCOMPARE(view->grab().toImage().pixelColor(at(30, 15)), QColor(Qt::black));
}

void tst_pictDraw::straightLine()
{
    pickTool(1);
    pickColour(6);
    QTest::mousePress(view, Qt::LeftButton, {}, at(10, 40));
    QTest::mouseMove(view, at(30, 50));
    QTest::mouseMove(view, at(50, 60));
    // The preview is shown on the widget but is not part of the picture.
    const LinePreview preview = window->canvas().SelectLine();
    QVERIFY(preview.Visible);
    QCOMPARE(QPointF(preview.X2, preview.Y2), QPointF(50, 60));
    QCOMPARE(window->canvas().picture().pixelColor(30, 50), QColor(Qt::white));
    QCOMPARE(view->grab().toImage().pixelColor(at(30, 50)), QColor(255, 0, 0));
    QCOMPARE(receivedLines(), QByteArrayList{});

    QTest::mouseRelease(view, Qt::LeftButton, {}, at(50, 60));
    QCOMPARE(receivedLines(), QByteArrayList{"110 10 40 50 60 255 1\r\n"});
    QCOMPARE(window->canvas().picture().pixelColor(30, 50), QColor(255, 0, 0));
    QVERIFY(!window->canvas().SelectLine().Visible);
}

void tst_pictDraw::ellipse()
{
    pickTool(2);
    pickColour(14);
    const QImage before = window->canvas().picture();
    QTest::mousePress(view, Qt::LeftButton, {}, at(100, 100));
    QTest::mouseMove(view, at(110, 104));
    const ShapePreview preview = window->canvas().SelectShape();
    QVERIFY(preview.Visible);
    QCOMPARE(preview.Shape, ShapePreview::Oval);
    QCOMPARE(QRectF(preview.Left, preview.Top, preview.Width, preview.Height),
             QRectF(100, 100, 10, 4));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(110, 104));
    // 10 by 4 becomes 9 by 3: radius 4.5, aspect 3/9, centre in the middle.
    QCOMPARE(receivedLines(), QByteArrayList{"120 104.5 101.5 4.5 0.3333333 16711680 1\r\n"});
    const QImage &after = window->canvas().picture();
    int inside = 0;
    for (int y = 95; y < 110; ++y)
        for (int x = 95; x < 115; ++x) {
            if (after.pixel(x, y) == before.pixel(x, y))
                continue;
            QVERIFY2(x >= 100 && x <= 109 && y >= 100 && y <= 103,
                     qPrintable(QStringLiteral("drawn outside at %1,%2").arg(x).arg(y)));
            QCOMPARE(after.pixelColor(x, y), QColor(0, 0, 255));
            ++inside;
        }
    QVERIFY(inside > 10);
    QVERIFY(!window->canvas().SelectShape().Visible);
}

void tst_pictDraw::ownEllipseEqualsPeers_data()
{
    QTest::addColumn<int>("pen"); // 0 thin, 1 medium, 2 thick
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    // The sides after the release's reduction by 1: odd sides put the centre on a half pixel,
    // which a peer reads rounded to the even neighbour.
    QTest::newRow("9 x 3, thin") << 0 << QPoint(100, 100) << QPoint(110, 104);
    QTest::newRow("10 x 4, thin") << 0 << QPoint(100, 100) << QPoint(111, 105);
    QTest::newRow("41 x 27, thick") << 2 << QPoint(85, 66) << QPoint(127, 94);
    QTest::newRow("40 x 26, thick") << 2 << QPoint(85, 66) << QPoint(126, 93);
    QTest::newRow("21 x 30, medium") << 1 << QPoint(301, 151) << QPoint(323, 182);
    QTest::newRow("30 x 21, medium") << 1 << QPoint(300, 150) << QPoint(331, 172);
    QTest::newRow("3 x 2, thin") << 0 << QPoint(11, 9) << QPoint(15, 12);
    QTest::newRow("2 x 0, thin") << 0 << QPoint(20, 20) << QPoint(23, 21);
    QTest::newRow("101 x 57, thick") << 2 << QPoint(350, 200) << QPoint(452, 258);
}

// The window draws its own ellipse from the line it sends, so its picture is the one every
// peer draws from that line, pixel for pixel.
void tst_pictDraw::ownEllipseEqualsPeers()
{
    QFETCH(int, pen);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    pickTool(2);
    pickColour(6);
    const char *pens[] = {"menuLineS", "menuLineM", "menuLineL"};
    window->findChild<QAction *>(QLatin1String(pens[pen]))->trigger();
    QTest::mousePress(view, Qt::LeftButton, {}, at(press.x(), press.y()));
    QTest::mouseMove(view, at(release.x(), release.y()));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(release.x(), release.y()));
    const QByteArrayList lines = receivedLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("120 "), lines.first().constData());
    const QImage own = window->canvas().picture().convertToFormat(QImage::Format_RGB32);
    QVERIFY(nonWhitePixels(own) > 0);
    const QImage peer = drawnFrom(lines.first()).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(own, peer);
}

void tst_pictDraw::filledBox()
{
    pickTool(3);
    pickColour(10);
    window->findChild<QAction *>(QStringLiteral("manuBoxF"))->trigger();
    QTest::mousePress(view, Qt::LeftButton, {}, at(200, 50));
    QTest::mouseMove(view, at(230, 70));
    QCOMPARE(window->canvas().SelectShape().Shape, ShapePreview::Rectangle);
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(230, 70));
    QCOMPARE(receivedLines(), QByteArrayList{"130 200 50 29 19 BF 65280 1\r\n"});
    const QImage &picture = window->canvas().picture();
    for (const QPoint p : {QPoint(200, 50), QPoint(215, 60), QPoint(229, 69)})
        QCOMPARE(picture.pixelColor(p), QColor(0, 255, 0));
    QCOMPARE(picture.pixelColor(230, 70), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(199, 60), QColor(Qt::white));
}

void tst_pictDraw::escapeCancels()
{
    pickTool(1);
    const QImage before = window->canvas().picture();
    QTest::mousePress(view, Qt::LeftButton, {}, at(10, 100));
    QTest::mouseMove(view, at(80, 120));
    QVERIFY(window->canvas().SelectLine().Visible);
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(!window->canvas().SelectLine().Visible);
    QCOMPARE(view->grab().toImage().pixelColor(at(45, 110)), QColor(Qt::white));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(80, 120));
    QCOMPARE(receivedLines(), QByteArrayList{});
    QCOMPARE(window->canvas().picture(), before);
}

void tst_pictDraw::otherButtonsDrawNothing()
{
    pickTool(1);
    const QImage before = window->canvas().picture();
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(view, button, {}, at(10, 200));
        QTest::mouseMove(view, at(90, 220));
        QTest::mouseRelease(view, button, {}, at(90, 220));
        QVERIFY(!window->canvas().SelectLine().Visible);
    }
    // A right press during a left drag cancels it.
    QTest::mousePress(view, Qt::LeftButton, {}, at(10, 200));
    QTest::mouseMove(view, at(50, 210));
    QVERIFY(window->canvas().SelectLine().Visible);
    QTest::mousePress(view, Qt::RightButton, {}, at(50, 210));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(50, 210));
    QCOMPARE(receivedLines(), QByteArrayList{});
    QCOMPARE(window->canvas().picture(), before);
}

void tst_pictDraw::clickGivesFocus()
{
    QTRY_VERIFY(view->hasFocus());
    view->clearFocus();
    QVERIFY(!view->hasFocus());
    pickTool(0); // a click elsewhere does not take the focus
    QVERIFY(!view->hasFocus());
    QTest::mouseClick(view, Qt::LeftButton, {}, at(5, 5));
    QVERIFY(view->hasFocus());
    QCOMPARE(receivedLines(), QByteArrayList{}); // a click without a move sends nothing
}

void tst_pictDraw::repaintsOnlyDirtyArea()
{
    pickTool(1);
    QTest::mousePress(view, Qt::LeftButton, {}, at(100, 100));
    PaintWatcher watcher;
    view->installEventFilter(&watcher);
    QTest::mouseMove(view, at(110, 110));
    // The first outline painted; only what the next move changes is watched.
    QTRY_VERIFY(watcher.events > 0);
    watcher.events = 0;
    watcher.painted = QRegion();
    QTest::mouseMove(view, at(120, 105));
    QTRY_VERIFY(watcher.events > 0);
    // The old and new outline, with the canvas's slack, and nothing of the rest.
    const QRect bounds = watcher.painted.boundingRect();
    QVERIFY2(QRect(at(98, 98), at(122, 112)).contains(bounds),
             qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                            .arg(bounds.x())
                            .arg(bounds.y())
                            .arg(bounds.width())
                            .arg(bounds.height())));
    QVERIFY(bounds.contains(QRect(at(100, 100), at(120, 110))));
    view->removeEventFilter(&watcher);
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(120, 105));
    QCOMPARE(receivedLines(), QByteArrayList{"110 100 100 120 105 0 1\r\n"});
}

QTEST_MAIN(tst_pictDraw)
#include "tst_pictdraw.moc"
