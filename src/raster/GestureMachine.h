#pragma once

#include "raster/Preview.h"
#include "raster/ToolChoices.h"

#include <cstdint>

class GestureSink;

// Pointer and key events on the canvas turned into outlines and strokes, in standard C++
// alone: the desktop's GestureController wraps it, and the browser page's module runs it as
// it is. While the left button is held a line, ellipse or box is previewed and finished on
// release; freehand sends one segment per move. The tool, colour, pen and fill are read at
// each step, as the user may change them.
class GestureMachine
{
public:
    // Button bits as the pointer reports them.
    enum Button
    {
        LeftButton = 1,
        RightButton = 2,
        MiddleButton = 4
    };
    static constexpr int EscapeKey = 27;

    explicit GestureMachine(GestureSink &sink) : m_sink(sink) {}

    // button: the button pressed or released; buttons: the buttons held during a move.
    void press(int button, float x, float y, const ToolChoices &choices);
    void move(int buttons, float x, float y, const ToolChoices &choices);
    // The geometry comes from the outlines as the last move left them, not from the release.
    void release(int button, const ToolChoices &choices);
    void key(int keyAscii);

    bool dragging() const { return m_dragging; }
    const LinePreview &line() const { return m_line; }
    const ShapePreview &shape() const { return m_shape; }

private:
    bool guard(int button);
    void cancel();
    void freehandStep(float x, float y, const ToolChoices &choices);
    void growShape(float x, float y);
    void finishLine(const ToolChoices &choices);
    void finishEllipse(const ToolChoices &choices);
    void finishBox(const ToolChoices &choices);
    void showLine();
    void showShape();

    GestureSink &m_sink;
    LinePreview m_line;
    ShapePreview m_shape;
    bool m_dragging = false;
    // End of the last freehand segment in whole pixels; valid only once m_hasLast is set, so
    // a stroke through (0, 0) stays joined.
    std::int32_t m_lastX = 0;
    std::int32_t m_lastY = 0;
    bool m_hasLast = false;
};
