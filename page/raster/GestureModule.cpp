/*
 * Puts a GestureMachine behind a flat C interface. qb_choose stores the tool choices that press,
 * move and release forward with each pointer event. Each of those three calls returns the length
 * of the line composed during that call, or 0, and leaves the text in one static buffer read
 * through qb_out. The machine is created on first use and rebuilt by qb_gesture_reset; the outline
 * getters read its current line and shape previews. The qb_compose functions write into the same
 * buffer, so a caller must copy from qb_out before the next call that writes it.
 */
#include "GestureModule.h"

#include "protocol/LineComposer.h"
#include "raster/GestureMachine.h"
#include "raster/GestureSink.h"
#include "raster/Stroke.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

// Longer than any composed line: seven numbers of at most 22 characters and the code.
constexpr std::size_t OutCapacity = 256;
char outBuffer[OutCapacity];

int put(const std::string &line)
{
    // A line that cannot fit with its terminator leaves the buffer unchanged and yields 0, as an
    // empty line does.
    if (line.size() >= OutCapacity)
        return 0;
    std::memcpy(outBuffer, line.data(), line.size());
    outBuffer[line.size()] = '\0';
    return int(line.size());
}

// Keeps the line of the last stroke; the page reads the outlines from the machine itself.
class PageSink : public GestureSink
{
public:
    void showLine(const LinePreview &) override {}
    void showShape(const ShapePreview &) override {}
    // Several strokes in one call keep only the last line and its length.
    void stroke(const Stroke &stroke) override { m_length = put(stroke.line); }

    // The length of the line composed since the last take, or 0.
    int take()
    {
        const int length = m_length;
        m_length = 0;
        return length;
    }

private:
    int m_length = 0;
};

// Declared before gestures, so the sink exists before any machine that refers to it.
PageSink sink;
std::optional<GestureMachine> gestures;
ToolChoices choices;

GestureMachine &machine()
{
    // Built on first use, so every getter works before the first press.
    if (!gestures)
        gestures.emplace(sink);
    return *gestures;
}

} // namespace

extern "C" {

const char *qb_out()
{
    return outBuffer;
}

void qb_choose(int tool, unsigned colour, int penWidth, int fill)
{
    choices.tool = tool;
    choices.colour = colour;
    choices.penWidth = penWidth;
    choices.fill = fill != 0;
}

int qb_press(int button, float x, float y)
{
    // Clears any stale length, so the result reflects only this call.
    sink.take();
    machine().press(button, x, y, choices);
    return sink.take();
}

int qb_move(int buttons, float x, float y)
{
    sink.take();
    machine().move(buttons, x, y, choices);
    return sink.take();
}

int qb_release(int button)
{
    sink.take();
    machine().release(button, choices);
    return sink.take();
}

void qb_key(int keyAscii)
{
    machine().key(keyAscii);
}

int qb_dragging()
{
    return machine().dragging() ? 1 : 0;
}

void qb_gesture_reset()
{
    // Replaces the old machine with a new one and discards any pending line length.
    gestures.emplace(sink);
    sink.take();
}

int qb_line_outline_shown()
{
    return machine().line().Visible ? 1 : 0;
}

float qb_line_outline_x1()
{
    return machine().line().X1;
}

float qb_line_outline_y1()
{
    return machine().line().Y1;
}

float qb_line_outline_x2()
{
    return machine().line().X2;
}

float qb_line_outline_y2()
{
    return machine().line().Y2;
}

unsigned qb_line_outline_colour()
{
    return machine().line().BorderColor;
}

int qb_shape_outline_shown()
{
    const ShapePreview &shape = machine().shape();
    if (!shape.Visible)
        return 0;
    // Returns 1 for an oval, 2 for any other visible shape and 0 when hidden.
    return shape.Shape == ShapePreview::Oval ? 1 : 2;
}

float qb_shape_outline_left()
{
    return machine().shape().Left;
}

float qb_shape_outline_top()
{
    return machine().shape().Top;
}

float qb_shape_outline_width()
{
    return machine().shape().Width;
}

float qb_shape_outline_height()
{
    return machine().shape().Height;
}

unsigned qb_shape_outline_colour()
{
    return machine().shape().BorderColor;
}

int qb_compose_clear()
{
    return put(LineComposer::ComposeClear());
}

int qb_compose_ping()
{
    return put(LineComposer::ComposePing());
}

int qb_compose_freehand(int x1, int y1, float x2, float y2, unsigned colour, int penWidth)
{
    // The start takes whole numbers while the end keeps fractions.
    return put(LineComposer::ComposeFreehandStep(x1, y1, x2, y2, colour, penWidth));
}

int qb_compose_line(float x1, float y1, float x2, float y2, unsigned colour, int penWidth)
{
    return put(LineComposer::ComposeStraightLine(x1, y1, x2, y2, colour, penWidth));
}

int qb_compose_ellipse(float centreX, float centreY, double radius, float aspect, unsigned colour,
                       int penWidth)
{
    return put(LineComposer::ComposeEllipse(centreX, centreY, radius, aspect, colour, penWidth));
}

int qb_compose_box(float left, float top, float width, float height, int filled, unsigned colour,
                   int penWidth)
{
    // Any nonzero filled means a filled box.
    return put(LineComposer::ComposeBox(left, top, width, height, filled != 0, colour, penWidth));
}

} // extern "C"
