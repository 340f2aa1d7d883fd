#pragma once

#include <cstdint>

// The two rubber-band outlines shown above the picture while a stroke is dragged. They are
// one-pixel solid outlines and never part of the picture itself.

struct LinePreview
{
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    std::uint32_t BorderColor = 0;
    bool Visible = false;
};

struct ShapePreview
{
    enum Kind
    {
        Oval,
        Rectangle
    };
    Kind Shape = Oval;
    float Left = 0, Top = 0, Width = 0, Height = 0;
    std::uint32_t BorderColor = 0;
    bool Visible = false;
};
