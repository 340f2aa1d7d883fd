#include "raster/GestureMachine.h"

#include "protocol/LineComposer.h"
#include "raster/GestureSink.h"
#include "raster/Stroke.h"

#include <cmath>
#include <limits>

namespace {

// Nearest whole number, a half to the even neighbour, kept within 32 bits.
std::int32_t roundEven(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::nearbyint(value);
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(rounded);
}

} // namespace

void GestureMachine::press(int button, float x, float y, const ToolChoices &choices)
{
    if (button != LeftButton) {
        // Another button cancels a drag; the outlines go with the next move or release.
        m_dragging = false;
        return;
    }
    m_dragging = true;
    switch (choices.tool) {
    case ToolChoices::Freehand:
        m_lastX = 0;
        m_lastY = 0;
        m_hasLast = false;
        break;
    case ToolChoices::StraightLine:
        m_line = LinePreview();
        m_line.X1 = m_line.X2 = x;
        m_line.Y1 = m_line.Y2 = y;
        m_line.BorderColor = choices.colour;
        m_line.Visible = true;
        showLine();
        break;
    case ToolChoices::Ellipse:
    case ToolChoices::Box:
        m_shape = ShapePreview();
        m_shape.Shape =
            choices.tool == ToolChoices::Ellipse ? ShapePreview::Oval : ShapePreview::Rectangle;
        m_shape.Left = x;
        m_shape.Top = y;
        m_shape.BorderColor = choices.colour;
        m_shape.Visible = true;
        showShape();
        break;
    default:
        break;
    }
}

void GestureMachine::move(int buttons, float x, float y, const ToolChoices &choices)
{
    if (!guard(buttons))
        return;
    switch (choices.tool) {
    case ToolChoices::Freehand:
        freehandStep(x, y, choices);
        break;
    case ToolChoices::StraightLine:
        m_line.X2 = x;
        m_line.Y2 = y;
        showLine();
        break;
    case ToolChoices::Ellipse:
    case ToolChoices::Box:
        growShape(x, y);
        break;
    default:
        break;
    }
}

void GestureMachine::release(int button, const ToolChoices &choices)
{
    if (!guard(button))
        return;
    switch (choices.tool) {
    case ToolChoices::StraightLine:
        finishLine(choices);
        break;
    case ToolChoices::Ellipse:
        finishEllipse(choices);
        break;
    case ToolChoices::Box:
        finishBox(choices);
        break;
    default:
        break; // freehand: the last segment went out with the last move
    }
}

void GestureMachine::key(int keyAscii)
{
    if (keyAscii == EscapeKey)
        cancel();
}

bool GestureMachine::guard(int button)
{
    if (button == LeftButton && m_dragging)
        return true;
    cancel();
    return false;
}

void GestureMachine::cancel()
{
    m_dragging = false;
    m_line.Visible = false;
    showLine();
    m_shape.Visible = false;
    showShape();
}

void GestureMachine::freehandStep(float x, float y, const ToolChoices &choices)
{
    if (!m_hasLast) {
        m_lastX = roundEven(x);
        m_lastY = roundEven(y);
        m_hasLast = true;
    }
    Stroke step;
    step.line =
        LineComposer::ComposeFreehandStep(m_lastX, m_lastY, x, y, choices.colour, choices.penWidth);
    m_sink.stroke(step);
    // Stored only after the stroke went out: a move handled while the sink is busy still
    // starts from the previous point.
    m_lastX = roundEven(x);
    m_lastY = roundEven(y);
}

void GestureMachine::growShape(float x, float y)
{
    // The preview grows only to the right of and below the press point.
    const float width = x - m_shape.Left;
    const float height = y - m_shape.Top;
    m_shape.Width = width > 0 ? width : 0;
    m_shape.Height = height > 0 ? height : 0;
    showShape();
}

void GestureMachine::finishLine(const ToolChoices &choices)
{
    Stroke line;
    line.line = LineComposer::ComposeStraightLine(m_line.X1, m_line.Y1, m_line.X2, m_line.Y2,
                                                  choices.colour, choices.penWidth);
    m_sink.stroke(line);
    m_line.Visible = false;
    showLine();
}

void GestureMachine::finishEllipse(const ToolChoices &choices)
{
    // Reduced by 1 so that the second corner is the last pixel inside the preview.
    m_shape.Width -= 1;
    m_shape.Height -= 1;
    showShape();
    const float w = m_shape.Width;
    const float h = m_shape.Height;
    // Nothing to draw for a click without a drag or a drag that never went right or below:
    // a width of 0 would divide the aspect by zero and a negative side is meaningless.
    if (w > 0 && h >= 0) {
        const float aspect = h / w;
        std::int32_t larger = roundEven(w);
        if (double(h) > double(larger))
            larger = roundEven(h);
        Stroke ellipse;
        ellipse.line =
            LineComposer::ComposeEllipse(w / 2 + m_shape.Left, h / 2 + m_shape.Top, larger / 2.0,
                                         aspect, choices.colour, choices.penWidth);
        m_sink.stroke(ellipse);
    }
    m_shape.Visible = false;
    showShape();
}

void GestureMachine::finishBox(const ToolChoices &choices)
{
    m_shape.Width -= 1;
    m_shape.Height -= 1;
    showShape();
    // A negative side comes from a preview that never grew that way: nothing to draw.
    if (m_shape.Width >= 0 && m_shape.Height >= 0) {
        Stroke box;
        box.line =
            LineComposer::ComposeBox(m_shape.Left, m_shape.Top, m_shape.Width, m_shape.Height,
                                     choices.fill, choices.colour, choices.penWidth);
        m_sink.stroke(box);
    }
    m_shape.Visible = false;
    showShape();
}

void GestureMachine::showLine()
{
    m_sink.showLine(m_line);
}

void GestureMachine::showShape()
{
    m_sink.showShape(m_shape);
}
