#include "canvas/Canvas.h"

#include <algorithm>
#include <cmath>

namespace {

bool sameLine(const LinePreview &a, const LinePreview &b)
{
    return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2 &&
           a.BorderColor == b.BorderColor && a.Visible == b.Visible;
}

bool sameShape(const ShapePreview &a, const ShapePreview &b)
{
    return a.Shape == b.Shape && a.Left == b.Left && a.Top == b.Top && a.Width == b.Width &&
           a.Height == b.Height && a.BorderColor == b.BorderColor && a.Visible == b.Visible;
}

} // namespace

Canvas::Canvas(QObject *parent) : QObject(parent) {}

quint32 Canvas::toRgb(quint32 colour)
{
    return RasterCanvas::toRgb(colour);
}

void Canvas::clear()
{
    m_raster.clear();
    changed();
}

bool Canvas::setPicture(const Picture &picture)
{
    if (!m_raster.setPicture(picture))
        return false;
    changed();
    return true;
}

bool Canvas::setPenWidth(int width)
{
    return m_raster.setPenWidth(width);
}

bool Canvas::line(float x1, float y1, float x2, float y2, quint32 colour)
{
    if (!m_raster.line(x1, y1, x2, y2, colour))
        return false;
    changed();
    return true;
}

bool Canvas::box(float left, float top, float width, float height, quint32 colour, bool filled)
{
    if (!m_raster.box(left, top, width, height, colour, filled))
        return false;
    changed();
    return true;
}

bool Canvas::ellipse(float centreX, float centreY, float radius, quint32 colour, float aspect)
{
    if (!m_raster.ellipse(centreX, centreY, radius, colour, aspect))
        return false;
    changed();
    return true;
}

void Canvas::setSelectLine(const LinePreview &preview)
{
    if (sameLine(preview, m_selectLine))
        return;
    const QRect dirty = area(m_selectLine) | area(preview);
    m_selectLine = preview;
    if (!dirty.isEmpty())
        emit previewChanged(dirty);
}

void Canvas::setSelectShape(const ShapePreview &preview)
{
    if (sameShape(preview, m_selectShape))
        return;
    const QRect dirty = area(m_selectShape) | area(preview);
    m_selectShape = preview;
    if (!dirty.isEmpty())
        emit previewChanged(dirty);
}

void Canvas::changed()
{
    const PixelArea area = m_raster.takeChanged();
    if (area.isEmpty())
        return;
    m_image.reset();
    emit pictureChanged(QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)));
}

QRect Canvas::outlineArea(double x1, double y1, double x2, double y2) const
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return QRect(0, 0, Width, Height);
    // One pixel of slack around the outline covers however the window rounds it; clip in
    // double, the values may be far beyond an int.
    const double left = std::max(std::floor(std::min(x1, x2)) - 1, 0.0);
    const double right = std::min(std::ceil(std::max(x1, x2)) + 1, double(Width - 1));
    const double top = std::max(std::floor(std::min(y1, y2)) - 1, 0.0);
    const double bottom = std::min(std::ceil(std::max(y1, y2)) + 1, double(Height - 1));
    if (!(left <= right && top <= bottom))
        return QRect();
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}

QRect Canvas::area(const LinePreview &preview) const
{
    if (!preview.Visible)
        return QRect();
    return outlineArea(preview.X1, preview.Y1, preview.X2, preview.Y2);
}

QRect Canvas::area(const ShapePreview &preview) const
{
    if (!preview.Visible)
        return QRect();
    return outlineArea(preview.Left, preview.Top, double(preview.Left) + preview.Width,
                       double(preview.Top) + preview.Height);
}
