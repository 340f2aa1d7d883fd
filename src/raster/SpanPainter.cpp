#include "raster/SpanPainter.h"

#include <algorithm>
#include <cmath>
#include <limits>

SpanPainter::SpanPainter(Picture &image, std::uint32_t colour)
    : m_image(image), m_colour(colour), m_left(std::numeric_limits<int>::max()),
      m_top(std::numeric_limits<int>::max()), m_right(-1), m_bottom(-1)
{
}

void SpanPainter::fill(double y, double first, double last)
{
    ++m_work.spans;
    // Clip in double first: the values may be far beyond the range of an int, or NaN.
    if (!(y >= 0 && y < m_image.height()))
        return;
    first = std::max(first, 0.0);
    last = std::min(last, double(m_image.width() - 1));
    if (!(first <= last))
        return;
    const int row = int(y);
    const int from = int(first);
    const int to = int(last);
    std::uint32_t *pixels = m_image.scanLine(row);
    std::fill(pixels + from, pixels + to + 1, m_colour);
    m_work.pixels += to - from + 1;
    m_left = std::min(m_left, from);
    m_right = std::max(m_right, to);
    m_top = std::min(m_top, row);
    m_bottom = std::max(m_bottom, row);
}

void SpanPainter::cover(double y, double left, double right)
{
    fill(y, std::ceil(left - Tolerance), std::floor(right + Tolerance));
}

void SpanPainter::plot(double x, double y)
{
    const double column = std::floor(x + 0.5);
    fill(std::floor(y + 0.5), column, column);
}

PixelArea SpanPainter::touched() const
{
    if (m_right < 0)
        return PixelArea();
    return {m_left, m_top, m_right, m_bottom};
}
