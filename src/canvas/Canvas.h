#pragma once

#include "canvas/DrawTarget.h"
#include "canvas/DrawWork.h"
#include "canvas/Picture.h"
#include "canvas/Preview.h"
#include "canvas/RasterCanvas.h"

#include <QObject>
#include <QRect>

#include <memory>

class QImage;

// The shared picture and its two rubber-band outlines, without any widget: a window shows
// pixels() and the outlines and repaints what the signals name. The QImage functions come
// from the quibbo_image library; the core itself needs no Qt Gui.
//
// The picture, the pen width and the drawing rules are RasterCanvas's (see there), the code
// the browser page draws with too; Canvas adds the signals and the previews.
class Canvas : public QObject, public DrawTarget
{
    Q_OBJECT

public:
    static constexpr int Width = RasterCanvas::Width;
    static constexpr int Height = RasterCanvas::Height;
    static constexpr int MaxPenWidth = RasterCanvas::MaxPenWidth;

    explicit Canvas(QObject *parent = nullptr);

    // A colour value holds red in the low byte, green in the second and blue in the third;
    // the pixel is 0xffRRGGBB, the value of the same QRgb.
    static quint32 toRgb(quint32 colour);

    const Picture &pixels() const { return m_raster.pixels(); }
    // A copy of the picture that later drawing leaves alone (shared until the next change).
    QImage picture() const;
    void clear();
    // Puts back a saved picture; refused (false, nothing changed) unless it is Width x Height.
    bool setPicture(const Picture &picture);
    bool setPicture(const QImage &image);

    int penWidth() const override { return m_raster.penWidth(); }
    // 1..MaxPenWidth; anything else is refused and leaves the width unchanged.
    bool setPenWidth(int width) override;

    // Lines have round caps; a line of length 0 is a dot of the pen's width.
    bool line(float x1, float y1, float x2, float y2, quint32 colour) override;
    // A pen wider than 1 draws the outline inside the box.
    bool box(float left, float top, float width, float height, quint32 colour,
             bool filled) override;
    // aspect = vertical / horizontal semi-axis; below 1 the radius is the horizontal one.
    // The outline lies inside the ellipse.
    bool ellipse(float centreX, float centreY, float radius, quint32 colour, float aspect) override;

    // What the drawing calls have cost since the canvas was made.
    DrawWork work() const { return m_raster.work(); }

    LinePreview SelectLine() const { return m_selectLine; }
    void setSelectLine(const LinePreview &preview);
    ShapePreview SelectShape() const { return m_selectShape; }
    void setSelectShape(const ShapePreview &preview);

signals:
    void pictureChanged(const QRect &dirty);
    void previewChanged(const QRect &dirty);

private:
    // Tells what the last change to the picture touched.
    void changed();
    QRect outlineArea(double x1, double y1, double x2, double y2) const;
    QRect area(const LinePreview &preview) const;
    QRect area(const ShapePreview &preview) const;

    RasterCanvas m_raster;
    // The last picture() made, a QImage held opaquely; dropped at every change.
    mutable std::shared_ptr<const void> m_image;
    LinePreview m_selectLine;
    ShapePreview m_selectShape;
};
