#pragma once

#include "canvas/DrawWork.h"
#include "canvas/Picture.h"
#include "canvas/Preview.h"

#include <QObject>
#include <QRect>

#include <memory>

class QImage;

// The shared picture and its two rubber-band outlines, without any widget: a window shows
// pixels() and the outlines and repaints what the signals name. The QImage functions come
// from the quibbo_image library; the core itself needs no Qt Gui.
//
// Drawing rules (the picture is fed from the network, so any value may come in):
// - No antialiasing: every drawn pixel has exactly the colour given. Pixel (x, y) has its
//   centre at the whole coordinates (x, y).
// - A colour value beyond 0xFFFFFF, or a coordinate, size or radius that is NaN or infinite,
//   is refused: the call returns false and draws nothing. So are a negative radius and a NaN
//   aspect.
// - A box covers the pixels from (left, top) to (left + width, top + height), both corners
//   included and each rounded half up, so width 29 covers 30 pixels; a negative width or
//   height just puts the second corner on the other side.
// - A negative aspect counts by its magnitude; aspect 0 gives a flat horizontal ellipse, an
//   infinite one a flat vertical ellipse, radius 0 a dot.
// - Coordinates far outside the picture are fine: only the visible part costs time.
class Canvas : public QObject
{
    Q_OBJECT

public:
    static constexpr int Width = 481;
    static constexpr int Height = 271;
    static constexpr int MaxPenWidth = 32767;

    explicit Canvas(QObject *parent = nullptr);

    // A colour value holds red in the low byte, green in the second and blue in the third;
    // the pixel is 0xffRRGGBB, the value of the same QRgb.
    static quint32 toRgb(quint32 colour);

    const Picture &pixels() const { return m_picture; }
    // A copy of the picture that later drawing leaves alone (shared until the next change).
    QImage picture() const;
    void clear();
    // Puts back a saved picture; refused (false, nothing changed) unless it is Width x Height.
    bool setPicture(const Picture &picture);
    bool setPicture(const QImage &image);

    int penWidth() const { return m_penWidth; }
    // 1..MaxPenWidth; anything else is refused and leaves the width unchanged.
    bool setPenWidth(int width);

    // Lines have round caps; a line of length 0 is a dot of the pen's width.
    bool line(float x1, float y1, float x2, float y2, quint32 colour);
    // A pen wider than 1 draws the outline inside the box.
    bool box(float left, float top, float width, float height, quint32 colour, bool filled);
    // aspect = vertical / horizontal semi-axis; below 1 the radius is the horizontal one.
    // The outline lies inside the ellipse.
    bool ellipse(float centreX, float centreY, float radius, quint32 colour, float aspect);

    // What the drawing calls have cost since the canvas was made.
    DrawWork work() const { return m_work; }

    LinePreview SelectLine() const { return m_selectLine; }
    void setSelectLine(const LinePreview &preview);
    ShapePreview SelectShape() const { return m_selectShape; }
    void setSelectShape(const ShapePreview &preview);

signals:
    void pictureChanged(const QRect &dirty);
    void previewChanged(const QRect &dirty);

private:
    void changed(const QRect &dirty);
    QRect outlineArea(double x1, double y1, double x2, double y2) const;
    QRect area(const LinePreview &preview) const;
    QRect area(const ShapePreview &preview) const;

    Picture m_picture;
    // The last picture() made, a QImage held opaquely; dropped at every change.
    mutable std::shared_ptr<const void> m_image;
    int m_penWidth = 1;
    DrawWork m_work;
    LinePreview m_selectLine;
    ShapePreview m_selectShape;
};
