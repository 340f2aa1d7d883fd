#pragma once

#include <QFrame>

class Canvas;
class GestureController;

// The canvas widget `pictDraw`: shows the picture with its two preview outlines inside the
// standard sunken border and hands pointer and key input to the gesture controller, in pixels
// of the drawing area.
class CanvasView : public QFrame
{
    Q_OBJECT
public:
    CanvasView(Canvas &canvas, GestureController &gestures, QWidget *parent = nullptr);

    // Button bits as the gestures expect them: 1 left, 2 right, 4 middle.
    static int buttonBits(Qt::MouseButtons buttons);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void repaintArea(const QRect &dirty);
    void repaintPending();
    QPointF drawingPoint(const QMouseEvent *event) const;

    Canvas &m_canvas;
    GestureController &m_gestures;
    QRect m_pending; // picture area changed since the last repaint was asked for
};
