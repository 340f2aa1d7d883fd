#pragma once

// How fast the picture takes the strokes a server draws while relaying: short lines of the
// three pen widths, and shapes with far-away numbers that only touch the picture.
class DrawTiming
{
public:
    // Prints lines per second and the slowest far-away shape, each the median of `rounds`.
    static void run(int rounds);
};
