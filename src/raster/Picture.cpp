/*
 * Keeps a picture's pixels in one vector; negative sizes clamp to 0, and fill stores each pixel
 * opaque.
 */
#include "raster/Picture.h"

#include <algorithm>

Picture::Picture(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_pixels(std::size_t(m_width) * std::size_t(m_height), 0xffffffffu)
{
    // A 0 by 5 request ends as 0 by 0, equal to a default Picture.
    if (m_pixels.empty())
        m_width = m_height = 0;
}

void Picture::fill(std::uint32_t rgb)
{
    std::fill(m_pixels.begin(), m_pixels.end(), rgb | 0xff000000u);
}

bool Picture::operator==(const Picture &other) const
{
    return m_width == other.m_width && m_height == other.m_height && m_pixels == other.m_pixels;
}
