#pragma once

#include <cstdint>

// What executing a received drawing line needs of a canvas: the pen width and the three
// shapes. The desktop's Canvas and the browser page's rasteriser both provide it, so one
// executor serves both.
class DrawTarget
{
public:
    virtual ~DrawTarget() = default;

    virtual int penWidth() const = 0;
    // False, and the width unchanged, for a width the canvas refuses.
    virtual bool setPenWidth(int width) = 0;

    // False, and nothing drawn, for values the canvas refuses.
    virtual bool line(float x1, float y1, float x2, float y2, std::uint32_t colour) = 0;
    virtual bool box(float left, float top, float width, float height, std::uint32_t colour,
                     bool filled) = 0;
    virtual bool ellipse(float centreX, float centreY, float radius, std::uint32_t colour,
                         float aspect) = 0;

protected:
    DrawTarget() = default;
    DrawTarget(const DrawTarget &) = default;
    DrawTarget &operator=(const DrawTarget &) = default;
};
