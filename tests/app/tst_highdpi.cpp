#include "app/CanvasView.h"
#include "app/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

// The canvas on a screen with two device pixels per pixel (QT_SCALE_FACTOR=2, set before the
// application starts): each picture pixel shows as a sharp 2 x 2 block, and a pointer on either
// half of a pixel draws on that pixel.
class tst_HighDpi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void screenIsScaled();
    void clickLandsOnPixelUnderPointer_data();
    void clickLandsOnPixelUnderPointer();
    void pictureScaledWithoutSmoothing();

private:
    // Presses and drags by nothing with freehand: one dot at the pixel under the pointer.
    void dotAt(const QPointF &position);

    frmMain *window = nullptr;
    CanvasView *view = nullptr;
};

void tst_HighDpi::init()
{
    window = new frmMain;
    view = window->pictDraw();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void tst_HighDpi::cleanup()
{
    delete window;
    window = nullptr;
}

void tst_HighDpi::dotAt(const QPointF &position)
{
    const QPointF global = view->mapToGlobal(position);
    QMouseEvent press(QEvent::MouseButtonPress, position, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, position, global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, position, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

void tst_HighDpi::screenIsScaled()
{
    QCOMPARE(window->devicePixelRatio(), 2.0);
    QCOMPARE(view->devicePixelRatio(), 2.0);
}

void tst_HighDpi::clickLandsOnPixelUnderPointer_data()
{
    // Pointer positions in widget pixels come in halves: one per device pixel.
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("left upper device pixel") << QPointF(0, 0);
    QTest::newRow("right lower device pixel") << QPointF(0.5, 0.5);
    QTest::newRow("right upper device pixel") << QPointF(0.5, 0);
    QTest::newRow("left lower device pixel") << QPointF(0, 0.5);
}

void tst_HighDpi::clickLandsOnPixelUnderPointer()
{
    QFETCH(QPointF, offset);
    const QRgb white = qRgb(255, 255, 255);
    // Odd and even pixels alike: a rounding of halves would move one or the other.
    for (const QPoint pixel : {QPoint(41, 23), QPoint(100, 60), QPoint(7, 200)}) {
        const QPoint edge = view->contentsRect().topLeft();
        dotAt(QPointF(pixel + edge) + offset);
        const QImage picture = window->canvas().picture();
        QVERIFY2(picture.pixel(pixel) != white,
                 qPrintable(QStringLiteral("nothing at %1,%2").arg(pixel.x()).arg(pixel.y())));
        for (const QPoint step : {QPoint(1, 0), QPoint(0, 1), QPoint(-1, 0), QPoint(0, -1)})
            QCOMPARE(picture.pixel(pixel + step), white);
    }
}

void tst_HighDpi::pictureScaledWithoutSmoothing()
{
    const QPoint pixel(120, 80);
    dotAt(QPointF(pixel + view->contentsRect().topLeft()));
    const QRgb ink = window->canvas().picture().pixel(pixel);
    QVERIFY(ink != qRgb(255, 255, 255));

    const QPixmap shown = view->grab();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    const QImage device = shown.toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint block = (pixel + view->contentsRect().topLeft()) * 2;
    // The dot fills its 2 x 2 block exactly; around it the white is untouched by blending.
    for (int dy = -2; dy < 4; ++dy) {
        for (int dx = -2; dx < 4; ++dx) {
            const bool inside = dx >= 0 && dx < 2 && dy >= 0 && dy < 2;
            const QRgb expected = inside ? ink : qRgb(255, 255, 255);
            QCOMPARE(device.pixel(block + QPoint(dx, dy)), expected);
        }
    }
}

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_HighDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
