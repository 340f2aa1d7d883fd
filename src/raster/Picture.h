#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture's pixels without Qt, so that the server links no display libraries and the
// browser page's rasteriser builds from the same code. Each pixel is 0xffRRGGBB and the rows
// follow each other without padding: the layout of QImage::Format_RGB32, so a window can show
// the pixels without converting them.
class Picture
{
public:
    Picture() = default;
    // Every pixel white.
    Picture(int width, int height);

    bool isNull() const { return m_width == 0 || m_height == 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Bytes per row.
    int bytesPerLine() const { return m_width * 4; }

    std::uint32_t *scanLine(int y)
    {
        return m_pixels.data() + std::size_t(y) * std::size_t(m_width);
    }
    const std::uint32_t *constScanLine(int y) const
    {
        return m_pixels.data() + std::size_t(y) * std::size_t(m_width);
    }
    const std::uint32_t *constBits() const { return m_pixels.data(); }

    // The colour is stored opaque whatever its top byte says.
    void fill(std::uint32_t rgb);
    std::uint32_t pixel(int x, int y) const { return constScanLine(y)[x]; }
    void setPixel(int x, int y, std::uint32_t rgb) { scanLine(y)[x] = rgb | 0xff000000u; }

    bool operator==(const Picture &other) const;
    bool operator!=(const Picture &other) const { return !(*this == other); }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};
