#pragma once

#include <cstdint>
#include <string>

// A finished stroke of a gesture: the figure for the drawer's own picture, with the geometry
// as the gesture holds it (unrounded), and the message line every other peer draws from.
struct Stroke
{
    enum Kind
    {
        Line,
        Ellipse,
        Box
    };
    Kind kind = Line;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;       // Line
    float centreX = 0, centreY = 0, aspect = 0; // Ellipse
    double radius = 0;
    float left = 0, top = 0, width = 0, height = 0; // Box
    bool filled = false;
    std::uint32_t colour = 0;
    int penWidth = 1;
    std::string line; // with its CR LF
};
