#include "Artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// A pencil lying along +x with its tip at the origin: graphite point, sharpened wood, body,
// ferrule. Callers rotate and place it.
struct PencilShape
{
    QPolygonF outline, point, wood;
    qreal ferruleX;
};

PencilShape pencil(qreal length, qreal halfWidth)
{
    const qreal cone = halfWidth * 2.3;
    const qreal lead = cone * 0.4;
    PencilShape p;
    p.outline << QPointF(0, 0) << QPointF(cone, -halfWidth) << QPointF(length, -halfWidth)
              << QPointF(length, halfWidth) << QPointF(cone, halfWidth);
    p.point << QPointF(0, 0) << QPointF(lead, -halfWidth * 0.4) << QPointF(lead, halfWidth * 0.4);
    p.wood << QPointF(0, 0) << QPointF(cone, -halfWidth) << QPointF(cone, halfWidth);
    p.ferruleX = length - halfWidth * 1.2;
    return p;
}

QImage transparentImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage Artwork::windowIconImage(int size)
{
    QImage image = transparentImage(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);

    // The balloon: an ellipse with a tail to the lower left.
    QPainterPath balloon;
    balloon.addEllipse(QRectF(1.5, 2.5, 29, 21));
    QPainterPath tail;
    tail.moveTo(6, 18);
    tail.lineTo(3.5, 30);
    tail.lineTo(14, 22);
    tail.closeSubpath();
    balloon = balloon.united(tail);
    painter.setPen(QPen(Qt::black, size >= 32 ? 1.2 : 1.6));
    painter.setBrush(Qt::white);
    painter.drawPath(balloon);

    // The pencil inside, tip to the lower left like the canvas pointer.
    const PencilShape shape = pencil(19, 2.6);
    painter.translate(8.5, 18.5);
    painter.rotate(-40);
    painter.setPen(QPen(Qt::black, size >= 32 ? 0.8 : 1.0));
    painter.setBrush(QColor(240, 176, 32));
    painter.drawPolygon(shape.outline);
    painter.setBrush(QColor(250, 220, 170));
    painter.drawPolygon(shape.wood);
    painter.setBrush(Qt::black);
    painter.drawPolygon(shape.point);
    painter.setBrush(QColor(220, 90, 90));
    painter.drawRect(QRectF(shape.ferruleX, -2.6, 19 - shape.ferruleX, 5.2));
    return image;
}

QIcon Artwork::windowIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(windowIconImage(32)));
    icon.addPixmap(QPixmap::fromImage(windowIconImage(16)));
    return icon;
}

QImage Artwork::canvasPointerImage()
{
    QImage image = transparentImage(PointerSize);
    const PencilShape shape = pencil(24, 3);
    {
        QPainter painter(&image);
        // Hard edges: a pointer has only two colours and a transparent rest.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(PointerHotX + 0.5, PointerHotY + 0.5);
        painter.rotate(-45);
        // The white outline first, one pixel wider than the pencil all round.
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::white);
        painter.drawPolygon(shape.outline);
        // The black pencil: filled body, white wood with a black point, a ferrule line.
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::black);
        painter.drawPolygon(shape.outline);
        painter.setBrush(Qt::white);
        painter.drawPolygon(shape.wood);
        painter.setBrush(Qt::black);
        painter.drawPolygon(shape.point);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(QPointF(shape.ferruleX, -2), QPointF(shape.ferruleX, 2));
    }
    // Snap whatever the rasteriser produced to the two colours, and put the tip on the hot spot.
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                line[x] = qRgba(0, 0, 0, 0);
            else
                line[x] = qGray(line[x]) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    image.setPixel(PointerHotX, PointerHotY, qRgb(0, 0, 0));
    return image;
}

QCursor Artwork::canvasCursor()
{
    return QCursor(QPixmap::fromImage(canvasPointerImage()), PointerHotX, PointerHotY);
}

QImage Artwork::toolPicture(int tool)
{
    QImage image = transparentImage(ToolPictureSize);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    switch (tool) {
    case 0: {
        painter.setRenderHint(QPainter::Antialiasing);
        const PencilShape shape = pencil(25, 3);
        painter.translate(4.5, 24.5);
        painter.rotate(-45);
        painter.drawPolygon(shape.outline);
        painter.drawLine(shape.wood[1], shape.wood[2]);
        painter.setBrush(Qt::black);
        painter.drawPolygon(shape.point);
        painter.drawLine(QPointF(shape.ferruleX, -3), QPointF(shape.ferruleX, 3));
        break;
    }
    case 1:
        painter.drawLine(4, 4, 24, 24);
        break;
    case 2:
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(QRectF(3.5, 7.5, 22, 14));
        break;
    case 3:
        painter.drawRect(4, 7, 20, 14);
        break;
    default:
        break;
    }
    return image;
}
