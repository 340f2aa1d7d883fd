#include "app/Artwork.h"

#include <QtTest>

// The window icon, the canvas pointer and the tool pictures.
class tst_Artwork : public QObject
{
    Q_OBJECT

private slots:
    void windowIcon_data();
    void windowIcon();
    void pointerImage();
    void pointerCursor();
    void toolPictures();
};

namespace {
bool isWhite(QRgb p)
{
    return qAlpha(p) == 255 && qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
}
bool isBlack(QRgb p)
{
    return qAlpha(p) == 255 && qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0;
}
bool isClear(QRgb p)
{
    return qAlpha(p) == 0;
}
} // namespace

void tst_Artwork::windowIcon_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("32") << 32;
    QTest::newRow("16") << 16;
}

void tst_Artwork::windowIcon()
{
    QFETCH(int, size);
    QVERIFY(Artwork::windowIcon().availableSizes().contains(QSize(size, size)));
    const QImage image = Artwork::windowIconImage(size);
    QCOMPARE(image.size(), QSize(size, size));
    // Transparent round the balloon, white inside it, and the pencil's colour in the middle.
    QVERIFY(isClear(image.pixel(0, 0)));
    QVERIFY(isClear(image.pixel(size - 1, size - 1)));
    QVERIFY(isWhite(image.pixel(size * 6 / 32, size * 8 / 32)));
    int white = 0, coloured = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb p = image.pixel(x, y);
            white += qAlpha(p) == 255 && qGray(p) >= 230;
            coloured += qAlpha(p) == 255 && QColor(p).hsvSaturation() > 100;
        }
    QVERIFY2(white > size * size / 5, "the balloon is white");
    QVERIFY2(coloured > 0, "a coloured pencil sits in the balloon");
}

void tst_Artwork::pointerImage()
{
    const QImage image = Artwork::canvasPointerImage();
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY(isBlack(image.pixel(Artwork::PointerHotX, Artwork::PointerHotY)));
    int black = 0, white = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb p = image.pixel(x, y);
            QVERIFY2(isBlack(p) || isWhite(p) || isClear(p), "two colours and transparency");
            if (isBlack(p)) {
                ++black;
                // The tip points to the lower left: no black pixel lies further that way.
                QVERIFY(y - x <= Artwork::PointerHotY - Artwork::PointerHotX);
                // The white outline: every black pixel is enclosed by opaque pixels.
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                    QVERIFY2(!isClear(image.pixel(QPoint(x, y) + d)),
                             qPrintable(
                                 QStringLiteral("black at %1,%2 touches the clear").arg(x).arg(y)));
            } else if (isWhite(p)) {
                ++white;
            }
        }
    QVERIFY(black > 40);
    QVERIFY(white > 40);
    // The pencil runs up to the right from the tip.
    QVERIFY(!isClear(image.pixel(24, 9)));
    QVERIFY(isClear(image.pixel(3, 3)));
    QVERIFY(isClear(image.pixel(28, 28)));
}

void tst_Artwork::pointerCursor()
{
    const QCursor cursor = Artwork::canvasCursor();
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(10, 23));
    QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
}

void tst_Artwork::toolPictures()
{
    QList<QImage> pictures;
    for (int tool = 0; tool < 4; ++tool) {
        const QImage picture = Artwork::toolPicture(tool);
        QCOMPARE(picture.size(), QSize(29, 29));
        QVERIFY(!pictures.contains(picture));
        pictures << picture;
    }
    // The line runs from top left to bottom right.
    const QImage line = pictures[1];
    for (int i = 4; i <= 24; ++i)
        QVERIFY(isBlack(line.pixel(i, i)));
    QVERIFY(isClear(line.pixel(24, 4)));
    QVERIFY(isClear(line.pixel(4, 24)));
    // The ellipse and the rectangle are outlines, wider than high, with an empty middle.
    const QImage ellipse = pictures[2];
    QVERIFY(isClear(ellipse.pixel(14, 14)));
    QVERIFY(qAlpha(ellipse.pixel(3, 14)) + qAlpha(ellipse.pixel(4, 14)) > 128);
    QVERIFY(qAlpha(ellipse.pixel(14, 7)) + qAlpha(ellipse.pixel(14, 8)) > 128);
    QVERIFY(isClear(ellipse.pixel(14, 4)));
    const QImage box = pictures[3];
    QVERIFY(isClear(box.pixel(14, 14)));
    QVERIFY(isBlack(box.pixel(4, 7)) && isBlack(box.pixel(24, 21)) && isBlack(box.pixel(14, 7)));
    // The pencil points to the lower left.
    const QImage pencil = pictures[0];
    QVERIFY(qAlpha(pencil.pixel(5, 23)) > 0);
    QVERIFY(isClear(pencil.pixel(4, 4)));
    QVERIFY(isClear(pencil.pixel(24, 24)));
}

QTEST_MAIN(tst_Artwork)
#include "tst_artwork.moc"
