#pragma once

#include "raster/DrawWork.h"
#include "raster/Picture.h"
#include "raster/PixelArea.h"

#include <cstdint>

// Fills horizontal runs of one colour into a picture, clipped to the image, and
// remembers the area it touched. Every shape of the canvas is rasterised as such runs, so a
// shape costs at most one pass over the visible rows, whatever its coordinates.
class SpanPainter
{
public:
    // Slack for values that should land exactly on a pixel centre but carry float error.
    static constexpr double Tolerance = 1e-6;

    SpanPainter(Picture &image, std::uint32_t colour);

    // Pixels first..last of row y; all three are whole numbers held as doubles so that
    // far-away values clip without overflowing an int.
    void fill(double y, double first, double last);

    // The pixels of row y whose centres lie within [left, right].
    void cover(double y, double left, double right);

    // The columns first..last of the pixels whose centres lie within [left, right], clipped
    // to 0..width - 1; false when none are left.
    static bool coveredColumns(double left, double right, int width, int &first, int &last);

    // One pixel, given by its centre rounded half up.
    void plot(double x, double y);

    // For rasterisers that store pixels themselves (one store per pixel, clipped once per
    // shape rather than per pixel): the picture, the stored colour, and account() to record
    // what they wrote.
    Picture &picture() { return m_image; }
    std::uint32_t colour() const { return m_colour; }
    // Counts the runs asked for and the pixels written, and widens the touched area to
    // hold the given one (nothing when it is empty).
    void account(std::int64_t spans, std::int64_t pixels, const PixelArea &area);

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // The area changed so far (empty when nothing visible was drawn).
    PixelArea touched() const;
    // The runs asked for and the pixels written so far.
    const DrawWork &work() const { return m_work; }

private:
    // Columns from..to of the row, all inside the picture, in the colour; counted.
    void fillRow(int row, int from, int to);
    Picture &m_image;
    std::uint32_t m_colour;
    int m_left, m_top, m_right, m_bottom;
    DrawWork m_work;
};
