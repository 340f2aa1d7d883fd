#include "CanvasView.h"
#include "Artwork.h"

#include "canvas/Canvas.h"
#include "canvas/GestureController.h"
#include "image/PictureImage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

CanvasView::CanvasView(Canvas &canvas, GestureController &gestures, QWidget *parent)
    : QFrame(parent), m_canvas(canvas), m_gestures(gestures)
{
    setObjectName(QStringLiteral("pictDraw"));
    // The standard 2-pixel sunken edge leaves exactly the picture's size inside.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFixedSize(Canvas::Width + 2 * 2, Canvas::Height + 2 * 2);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // a move with no button held also passes the gestures' guard
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Artwork::canvasCursor());
    connect(&canvas, &Canvas::pictureChanged, this, &CanvasView::repaintArea);
    connect(&canvas, &Canvas::previewChanged, this, &CanvasView::repaintArea);
}

int CanvasView::buttonBits(Qt::MouseButtons buttons)
{
    int bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= 1;
    if (buttons & Qt::RightButton)
        bits |= 2;
    if (buttons & Qt::MiddleButton)
        bits |= 4;
    return bits;
}

void CanvasView::repaintArea(const QRect &dirty)
{
    // A delivery may draw thousands of lines: their areas are joined and the widget is asked
    // once per turn of the event loop, which then paints it once.
    if (m_pending.isEmpty())
        QMetaObject::invokeMethod(this, &CanvasView::repaintPending, Qt::QueuedConnection);
    m_pending |= dirty;
}

void CanvasView::repaintPending()
{
    update(m_pending.translated(contentsRect().topLeft()) & contentsRect());
    m_pending = QRect();
}

QPointF CanvasView::drawingPoint(const QMouseEvent *event) const
{
    // On a scaled screen the pointer moves in fractions of a pixel; it is on the picture
    // pixel that contains it, so the fraction is dropped, not rounded.
    const QPointF p = event->position() - QPointF(contentsRect().topLeft());
    return QPointF(std::floor(p.x()), std::floor(p.y()));
}

void CanvasView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(event->rect() & area);
    painter.translate(area.topLeft());
    // On a scaled screen each picture pixel becomes a sharp block, never a blend.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The canvas's own pixels, not a copy: the view lives only for this paint.
    const QImage picture = PictureImage::view(m_canvas.pixels());
    const QRect target = event->rect().translated(-area.topLeft()) & picture.rect();
    painter.drawImage(target.topLeft(), picture, target);

    // The previews are one-pixel outlines above the picture, never drawn into it.
    const LinePreview line = m_canvas.SelectLine();
    if (line.Visible) {
        painter.setPen(QPen(QColor(Canvas::toRgb(line.BorderColor)), 0));
        painter.drawLine(QPointF(line.X1, line.Y1), QPointF(line.X2, line.Y2));
    }
    const ShapePreview shape = m_canvas.SelectShape();
    if (shape.Visible) {
        painter.setPen(QPen(QColor(Canvas::toRgb(shape.BorderColor)), 0));
        painter.setBrush(Qt::NoBrush);
        // Outline pixels span Width x Height, the same as the figure drawn at the release.
        const QRectF bounds(shape.Left, shape.Top, qMax(shape.Width - 1, 0.0f),
                            qMax(shape.Height - 1, 0.0f));
        if (shape.Shape == ShapePreview::Oval)
            painter.drawEllipse(bounds);
        else
            painter.drawRect(bounds);
    }
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = drawingPoint(event);
    m_gestures.MouseDown(buttonBits(event->button()), float(p.x()), float(p.y()));
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = drawingPoint(event);
    m_gestures.MouseMove(buttonBits(event->buttons()), float(p.x()), float(p.y()));
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = drawingPoint(event);
    m_gestures.MouseUp(buttonBits(event->button()), float(p.x()), float(p.y()));
}

void CanvasView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        m_gestures.KeyPress(27);
        return;
    }
    // Other typed characters go on as their code; the gestures act on Esc only.
    const QString text = event->text();
    if (text.size() == 1 && text.at(0).unicode() < 128)
        m_gestures.KeyPress(text.at(0).unicode());
    else
        QFrame::keyPressEvent(event);
}
