/*
 * Implements the canvas's drawing calls: each checks its colour and numbers, builds a SpanPainter
 * on the picture in the converted colour, hands it to a Raster function, then adds the painter's
 * work to the total and merges its touched area into the changed area. clear and setPicture mark
 * the whole picture changed, and takeChanged hands that area over and empties it.
 */
#include "raster/RasterCanvas.h"

#include "raster/Raster.h"
#include "raster/SpanPainter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

bool finite(std::initializer_list<float> values)
{
    // True for an empty list; a single NaN or infinity makes it false.
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

constexpr PixelArea Everything{0, 0, RasterCanvas::Width - 1, RasterCanvas::Height - 1};

} // namespace

RasterCanvas::RasterCanvas() : m_picture(Width, Height)
{
    m_picture.fill(toRgb(MaxColour));
}

std::uint32_t RasterCanvas::toRgb(std::uint32_t colour)
{
    // Swaps the low and high bytes and sets full alpha: colour 0x0000FF becomes pixel 0xffFF0000,
    // and green stays in place.
    return 0xff000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

void RasterCanvas::clear()
{
    m_picture.fill(toRgb(MaxColour));
    m_changed = Everything;
}

bool RasterCanvas::setPicture(const Picture &picture)
{
    if (picture.width() != Width || picture.height() != Height)
        return false;
    m_picture = picture;
    m_changed = Everything;
    return true;
}

bool RasterCanvas::setPenWidth(int width)
{
    if (width < 1 || width > MaxPenWidth)
        return false;
    m_penWidth = width;
    return true;
}

bool RasterCanvas::line(float x1, float y1, float x2, float y2, std::uint32_t colour)
{
    // Checked before any painter exists, so a refused call neither draws, counts work nor widens
    // the changed area.
    if (colour > MaxColour || !finite({x1, y1, x2, y2}))
        return false;
    SpanPainter painter(m_picture, toRgb(colour));
    if (m_penWidth == 1)
        Raster::ThinLine(painter, x1, y1, x2, y2);
    else
        Raster::RoundLine(painter, x1, y1, x2, y2, m_penWidth);
    m_work += painter.work();
    // united merges this call's touched area, which is empty when every pixel fell outside the
    // picture.
    m_changed = m_changed.united(painter.touched());
    return true;
}

bool RasterCanvas::box(float left, float top, float width, float height, std::uint32_t colour,
                       bool filled)
{
    if (colour > MaxColour || !finite({left, top, width, height}))
        return false;
    SpanPainter painter(m_picture, toRgb(colour));
    // The second corner in double: left + width may not fit a float.
    Raster::Box(painter, left, top, double(left) + width, double(top) + height, m_penWidth, filled);
    m_work += painter.work();
    m_changed = m_changed.united(painter.touched());
    return true;
}

bool RasterCanvas::ellipse(float centreX, float centreY, float radius, std::uint32_t colour,
                           float aspect)
{
    if (colour > MaxColour || !finite({centreX, centreY, radius}) || radius < 0 ||
        std::isnan(aspect))
        return false;
    // Example: radius 10, aspect 0.5 gives a = 10, b = 5; aspect -4 gives ratio 4, a = 2.5, b =
    // 10.
    const double ratio = std::abs(double(aspect));
    double a = radius;
    double b = radius;
    if (ratio < 1)
        b = radius * ratio;
    else
        a = radius / ratio; // 0 for an infinite aspect
    SpanPainter painter(m_picture, toRgb(colour));
    Raster::EllipseOutline(painter, centreX, centreY, a, b, m_penWidth);
    m_work += painter.work();
    m_changed = m_changed.united(painter.touched());
    return true;
}

PixelArea RasterCanvas::takeChanged()
{
    const PixelArea changed = m_changed;
    // Emptied so that the next call reports only the changes made after this one.
    m_changed = PixelArea();
    return changed;
}
