#pragma once

#include <cstdint>
#include <string>

// Composers for every kind of message line in standard C++ alone: the desktop's
// Protocol::Compose* wrap them, and the browser page's module runs them as they are. Each
// returns one whole line with its CR LF.
namespace LineComposer {

std::string ComposeClear();                   // "100 Cls"
std::string ComposePing();                    // "600 Ping"
std::string ComposePong();                    // "610 Pong"
std::string ComposeCount(std::int64_t count); // "300 <count>"

// "110": a freehand step starts at the previous point in whole pixels.
std::string ComposeFreehandStep(std::int32_t x1, std::int32_t y1, float x2, float y2,
                                std::uint32_t colour, int penWidth);
// "110": a straight line between the two preview ends.
std::string ComposeStraightLine(float x1, float y1, float x2, float y2, std::uint32_t colour,
                                int penWidth);
// "120": centre, radius (double real form), aspect = height / width.
std::string ComposeEllipse(float centreX, float centreY, double radius, float aspect,
                           std::uint32_t colour, int penWidth);
// "130": corner, relative size, "BF" when filled, "B" for an outline.
std::string ComposeBox(float left, float top, float width, float height, bool filled,
                       std::uint32_t colour, int penWidth);

} // namespace LineComposer
