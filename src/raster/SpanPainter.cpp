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
    fillRow(int(y), int(first), int(last));
}

bool SpanPainter::coveredColumns(double left, double right, int width, int &first, int &last)
{
    // The same columns as ceil(left - Tolerance)..floor(right + Tolerance) clipped, but
    // clipped before rounding: inside the image a whole part by truncation is exact and needs
    // no call to the maths library.
    const double low = left - Tolerance;
    const double high = right + Tolerance;
    const int lastColumn = width - 1;
    // ceil(low) <= lastColumn and floor(high) >= 0, with NaN left out.
    if (!(low <= double(lastColumn) && high >= 0))
        return false;
    first = 0;
    if (low > 0) {
        first = int(low);
        if (double(first) < low)
            ++first;
    }
    last = high >= double(lastColumn) ? lastColumn : int(high);
    return first <= last;
}

void SpanPainter::cover(double y, double left, double right)
{
    ++m_work.spans;
    int from = 0;
    int to = 0;
    if (!(y >= 0 && y < m_image.height()) ||
        !coveredColumns(left, right, m_image.width(), from, to))
        return;
    fillRow(int(y), from, to);
}

void SpanPainter::fillRow(int row, int from, int to)
{
    std::uint32_t *pixels = m_image.scanLine(row);
    std::fill(pixels + from, pixels + to + 1, m_colour);
    m_work.pixels += to - from + 1;
    m_left = std::min(m_left, from);
    m_right = std::max(m_right, to);
    m_top = std::min(m_top, row);
    m_bottom = std::max(m_bottom, row);
}

void SpanPainter::account(std::int64_t spans, std::int64_t pixels, const PixelArea &area)
{
    m_work.spans += spans;
    m_work.pixels += pixels;
    if (area.isEmpty())
        return;
    m_left = std::min(m_left, area.left);
    m_right = std::max(m_right, area.right);
    m_top = std::min(m_top, area.top);
    m_bottom = std::max(m_bottom, area.bottom);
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
