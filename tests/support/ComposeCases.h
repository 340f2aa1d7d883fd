#pragma once

// Message lines composed from chosen numbers, as the desktop composes them: whole and
// fractional, negative, tiny, far beyond the canvas and beyond 32 bits, halves that round
// away from zero, every kind of line, boxes filled and not. Shared by the tests that hold the
// browser page's module to the desktop's lines.
#include "protocol/MessageComposer.h"

#include <QByteArray>
#include <QList>
#include <limits>

struct ComposeCase
{
    const char *name;
    char kind; // 'c' clear, 'p' ping, 'f' freehand step, 'l' straight line, 'e' ellipse, 'b' box
    double a = 0, b = 0, c = 0, d = 0; // the numbers in the line's order (radius as c)
    double aspect = 0;
    bool filled = false;
    quint32 colour = 0;
    int pen = 1;
};

inline QList<ComposeCase> composeCases()
{
    const double big = double(std::numeric_limits<qint32>::max());
    return {
        {"clear", 'c'},
        {"ping", 'p'},
        {"freehand, whole", 'f', 120, 45, 123, 47, 0, false, 255, 1},
        {"freehand, fractions", 'f', 12, 8, 12.5, 7.25, 0, false, 0, 5},
        {"freehand, negative", 'f', -3, -40, -2.75, -41.5, 0, false, 65280, 10},
        {"freehand, 32-bit ends", 'f', big, -big - 1, 3e9, -1e10, 0, false, 16777215, 1},
        {"line, whole", 'l', 10, 200, 300, 20, 0, false, 128, 5},
        {"line, thirds", 'l', 1.0 / 3, 2.0 / 3, 100.0 / 3, -200.0 / 3, 0, false, 8421504, 1},
        {"line, large coordinates", 'l', 1234567, 123456792, 2147483647, -2147483648.0, 0, false,
         255, 10},
        {"line, tiny", 'l', 0.0001, -0.00001, 1.5e-7, 5e-30, 0, false, 0, 1},
        {"line, halves away from zero", 'l', 1234566.5, -1234566.5, 0.5, -0.5, 0, false, 0, 1},
        {"ellipse, drawn", 'e', 105.5, 79.5, 20.5, 0, 27.0 / 41.0, false, 0, 10},
        {"ellipse, flat", 'e', 22.5, 30, 2.5, 0, 0, false, 255, 1},
        {"ellipse, tall", 'e', 21.5, 34.5, 4.5, 0, 3, false, 16711680, 5},
        {"ellipse, huge radius", 'e', -5e8, 7e9, 100000000000000.5, 0, 1e-6, false, 0, 1},
        {"ellipse, radius of 15 digits", 'e', 0, 0, 2.0 / 3, 0, 2.0 / 3, false, 0, 1},
        {"box, filled", 'b', 40, 30, 100, 50, 0, true, 255, 1},
        {"box, outline", 'b', 40, 30, 100, 50, 0, false, 16777215, 10},
        {"box, fractions", 'b', 40.5, 30.25, 99.75, 0.125, 0, true, 32768, 5},
        {"box, negative", 'b', -20, -30.5, -1, -0.25, 0, false, 0, 1},
        {"box, large", 'b', 1e7, 3e9, 16777217, 1e30, 0, true, 0, 10},
    };
}

// The line the desktop composes for a case, with its CR LF.
inline QByteArray desktopComposed(const ComposeCase &c)
{
    using namespace Protocol;
    switch (c.kind) {
    case 'c':
        return ComposeClear();
    case 'p':
        return ComposePing();
    case 'f':
        return ComposeFreehandStep(qint32(c.a), qint32(c.b), float(c.c), float(c.d), c.colour,
                                   c.pen);
    case 'l':
        return ComposeStraightLine(float(c.a), float(c.b), float(c.c), float(c.d), c.colour, c.pen);
    case 'e':
        return ComposeEllipse(float(c.a), float(c.b), c.c, float(c.aspect), c.colour, c.pen);
    case 'b':
        return ComposeBox(float(c.a), float(c.b), float(c.c), float(c.d), c.filled, c.colour,
                          c.pen);
    }
    return {};
}
