#include "canvas/GestureController.h"

#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"
#include "canvas/ToolState.h"
#include "raster/Stroke.h"

#include <utility>

GestureController::GestureController(Canvas &canvas, const ToolState &tools, Sender send,
                                     QObject *parent)
    : QObject(parent), m_canvas(canvas), m_tools(tools), m_send(std::move(send))
{
}

void GestureController::MouseDown(int button, float x, float y)
{
    m_machine.press(button, x, y, choices());
}

void GestureController::MouseMove(int buttons, float x, float y)
{
    m_machine.move(buttons, x, y, choices());
}

void GestureController::MouseUp(int button, float, float)
{
    m_machine.release(button, choices());
}

void GestureController::KeyPress(int keyAscii)
{
    m_machine.key(keyAscii);
}

ToolChoices GestureController::choices() const
{
    // The pen width lives on the canvas, where the pen menu puts it.
    ToolChoices now;
    now.tool = m_tools.Tool();
    now.colour = m_tools.currentColour();
    now.penWidth = m_canvas.penWidth();
    now.fill = m_tools.boxFill();
    return now;
}

void GestureController::showLine(const LinePreview &preview)
{
    m_canvas.setSelectLine(preview);
}

void GestureController::showShape(const ShapePreview &preview)
{
    m_canvas.setSelectShape(preview);
}

void GestureController::stroke(const Stroke &stroke)
{
    // Drawn on the own picture from the very line that goes out, so that the drawer's picture
    // is every peer's: a peer reads the line's numbers rounded, and so does this.
    const QByteArray line(stroke.line.data(), qsizetype(stroke.line.size()));
    DrawMessage(m_canvas, line);
    if (m_send)
        m_send(line);
}
