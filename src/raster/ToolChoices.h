#pragma once

#include <cstdint>

// The user's drawing choices as a gesture reads them at each step: tool, current colour (as
// lines carry it), pen width and box fill.
struct ToolChoices
{
    enum Tool
    {
        Freehand = 0,
        StraightLine = 1,
        Ellipse = 2,
        Box = 3
    };
    int tool = Freehand;
    std::uint32_t colour = 0;
    int penWidth = 1;
    bool fill = false;
};
