#include "RasterModule.h"

#include "raster/DrawExecution.h"
#include "raster/Palette.h"
#include "raster/PixelArea.h"
#include "raster/RasterCanvas.h"

#include <cstdint>
#include <string_view>

namespace {

// A line of the line limit (32,767 characters) is refused by the receive side; one shorter
// than that, with its CR LF, fits.
constexpr int LineCapacity = 32768;
constexpr int PixelCount = RasterCanvas::Width * RasterCanvas::Height;

char lineBuffer[LineCapacity];
// Static, so the page's view of it stays valid: the module's memory never grows.
unsigned char rgbaBuffer[PixelCount * 4];
PixelArea dirty;

RasterCanvas &canvas()
{
    static RasterCanvas theCanvas;
    return theCanvas;
}

// Copies the changed pixels (0xffRRGGBB) into the RGBA bytes and adds them to the dirty area.
void publish(const PixelArea &area)
{
    if (area.isEmpty())
        return;
    const Picture &picture = canvas().pixels();
    for (int y = area.top; y <= area.bottom; ++y) {
        const std::uint32_t *row = picture.constScanLine(y);
        unsigned char *out = rgbaBuffer + (std::size_t(y) * RasterCanvas::Width + area.left) * 4;
        for (int x = area.left; x <= area.right; ++x) {
            const std::uint32_t pixel = row[x];
            *out++ = (pixel >> 16) & 0xFF;
            *out++ = (pixel >> 8) & 0xFF;
            *out++ = pixel & 0xFF;
            *out++ = 0xFF;
        }
    }
    dirty = dirty.united(area);
}

// Makes the picture on first use, with its RGBA copy.
RasterCanvas &ready()
{
    static const bool made = [] {
        canvas();
        publish({0, 0, RasterCanvas::Width - 1, RasterCanvas::Height - 1});
        return true;
    }();
    (void)made;
    return canvas();
}

bool hasCode(std::string_view line, std::string_view code)
{
    return line.substr(0, 3) == code;
}

} // namespace

extern "C" {

int qb_init()
{
    RasterCanvas &target = ready();
    target = RasterCanvas();
    target.takeChanged();
    publish({0, 0, RasterCanvas::Width - 1, RasterCanvas::Height - 1});
    return 1;
}

int qb_width()
{
    return RasterCanvas::Width;
}

int qb_height()
{
    return RasterCanvas::Height;
}

char *qb_line()
{
    return lineBuffer;
}

int qb_line_capacity()
{
    return LineCapacity;
}

int qb_draw(int length)
{
    if (length < 0 || length > LineCapacity)
        return 3;
    RasterCanvas &target = ready();
    const std::string_view line(lineBuffer, std::size_t(length));
    DrawResult result = DrawResult::Dropped;
    if (hasCode(line, "110"))
        result = ExecuteLineMsg(target, line);
    else if (hasCode(line, "120"))
        result = ExecuteCircleMsg(target, line);
    else if (hasCode(line, "130"))
        result = ExecuteBoxMsg(target, line);
    else
        return 3;
    publish(target.takeChanged());
    switch (result) {
    case DrawResult::Drawn:
        return 0;
    case DrawResult::Dropped:
        return 1;
    case DrawResult::Failed:
        break;
    }
    return 2;
}

void qb_clear()
{
    RasterCanvas &target = ready();
    target.clear();
    publish(target.takeChanged());
}

unsigned char *qb_rgba()
{
    ready();
    return rgbaBuffer;
}

int qb_dirty_left()
{
    return dirty.left;
}

int qb_dirty_top()
{
    return dirty.top;
}

int qb_dirty_right()
{
    return dirty.right;
}

int qb_dirty_bottom()
{
    return dirty.bottom;
}

void qb_take_dirty()
{
    dirty = PixelArea();
}

unsigned qb_palette_colour(int index)
{
    if (index < 0 || index >= Palette::Size)
        return 0;
    return Palette::Colour(index + 1);
}

unsigned qb_to_rgb(unsigned colour)
{
    return RasterCanvas::toRgb(colour) & 0xFFFFFFu;
}

} // extern "C"
