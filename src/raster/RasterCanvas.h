#pragma once

#include "raster/DrawTarget.h"
#include "raster/DrawWork.h"
#include "raster/Picture.h"
#include "raster/PixelArea.h"

#include <cstdint>

// The canvas's picture, pen width and drawing rules in standard C++ alone: the desktop's
// Canvas draws through it, and the browser page runs the very same code compiled to
// WebAssembly, so both show the same pixels for the same lines.
//
// Drawing rules (the picture is fed from the network, so any value may come in):
// - No antialiasing: every drawn pixel has exactly the colour given. Pixel (x, y) has its
//   centre at the whole coordinates (x, y).
// - A colour value beyond MaxColour, or a coordinate, size or radius that is NaN or
//   infinite, is refused: the call returns false and draws nothing. So are a negative radius
//   and a NaN aspect.
// - A box covers the pixels from (left, top) to (left + width, top + height), both corners
//   included and each rounded half up, so width 29 covers 30 pixels; a negative width or
//   height just puts the second corner on the other side.
// - A negative aspect counts by its magnitude; aspect 0 gives a flat horizontal ellipse, an
//   infinite one a flat vertical ellipse, radius 0 a dot.
// - Coordinates far outside the picture are fine: only the visible part costs time.
class RasterCanvas : public DrawTarget
{
public:
    static constexpr int Width = 481;
    static constexpr int Height = 271;
    static constexpr int MaxPenWidth = 32767;
    static constexpr std::uint32_t MaxColour = 0xFFFFFF;

    // White, pen width 1.
    RasterCanvas();

    // A colour value holds red in the low byte, green in the second and blue in the third;
    // the pixel is 0xffRRGGBB.
    static std::uint32_t toRgb(std::uint32_t colour);

    const Picture &pixels() const { return m_picture; }
    void clear();
    // Puts back a saved picture; refused (false, nothing changed) unless it is Width x Height.
    bool setPicture(const Picture &picture);

    int penWidth() const override { return m_penWidth; }
    // 1..MaxPenWidth.
    bool setPenWidth(int width) override;

    // Lines have round caps; a line of length 0 is a dot of the pen's width.
    bool line(float x1, float y1, float x2, float y2, std::uint32_t colour) override;
    // A pen wider than 1 draws the outline inside the box.
    bool box(float left, float top, float width, float height, std::uint32_t colour,
             bool filled) override;
    // aspect = vertical / horizontal semi-axis; below 1 the radius is the horizontal one.
    // The outline lies inside the ellipse.
    bool ellipse(float centreX, float centreY, float radius, std::uint32_t colour,
                 float aspect) override;

    // What the drawing calls have cost since the canvas was made.
    DrawWork work() const { return m_work; }

    // The pixels changed since the last call (clear and setPicture count as the whole
    // picture); empty when nothing visible changed.
    PixelArea takeChanged();

private:
    Picture m_picture;
    int m_penWidth = 1;
    DrawWork m_work;
    PixelArea m_changed;
};
