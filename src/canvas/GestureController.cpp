#include "canvas/GestureController.h"

#include "canvas/Canvas.h"
#include "canvas/ToolState.h"
#include "protocol/MessageComposer.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

enum ToolIndex
{
    Freehand = 0,
    StraightLine = 1,
    Ellipse = 2,
    BoxTool = 3
};

// Nearest whole number, a half to the even neighbour, kept within 32 bits.
qint32 roundEven(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::nearbyint(value);
    if (rounded <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    if (rounded >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(rounded);
}

} // namespace

GestureController::GestureController(Canvas &canvas, const ToolState &tools, Sender send,
                                     QObject *parent)
    : QObject(parent), m_canvas(canvas), m_tools(tools), m_send(std::move(send))
{
}

void GestureController::MouseDown(int button, float x, float y)
{
    if (button != LeftButton) {
        // Another button cancels a drag; the outlines go with the next move or release.
        m_dragging = false;
        return;
    }
    m_dragging = true;
    switch (m_tools.Tool()) {
    case Freehand:
        LastX = 0;
        LastY = 0;
        m_hasLast = false;
        break;
    case StraightLine: {
        LinePreview preview;
        preview.X1 = preview.X2 = x;
        preview.Y1 = preview.Y2 = y;
        preview.BorderColor = m_tools.currentColour();
        preview.Visible = true;
        m_canvas.setSelectLine(preview);
        break;
    }
    case Ellipse:
    case BoxTool: {
        ShapePreview preview;
        preview.Shape = m_tools.Tool() == Ellipse ? ShapePreview::Oval : ShapePreview::Rectangle;
        preview.Left = x;
        preview.Top = y;
        preview.BorderColor = m_tools.currentColour();
        preview.Visible = true;
        m_canvas.setSelectShape(preview);
        break;
    }
    default:
        break;
    }
}

void GestureController::MouseMove(int buttons, float x, float y)
{
    if (!guard(buttons))
        return;
    switch (m_tools.Tool()) {
    case Freehand:
        freehandStep(x, y);
        break;
    case StraightLine: {
        LinePreview preview = m_canvas.SelectLine();
        preview.X2 = x;
        preview.Y2 = y;
        m_canvas.setSelectLine(preview);
        break;
    }
    case Ellipse:
    case BoxTool:
        growShape(x, y);
        break;
    default:
        break;
    }
}

void GestureController::MouseUp(int button, float, float)
{
    // The geometry comes from the outlines as the last move left them.
    if (!guard(button))
        return;
    switch (m_tools.Tool()) {
    case StraightLine:
        finishLine();
        break;
    case Ellipse:
        finishEllipse();
        break;
    case BoxTool:
        finishBox();
        break;
    default:
        break; // freehand: the last segment went out with the last move
    }
}

void GestureController::KeyPress(int keyAscii)
{
    if (keyAscii == EscapeKey)
        cancel();
}

bool GestureController::guard(int button)
{
    if (button == LeftButton && m_dragging)
        return true;
    cancel();
    return false;
}

void GestureController::cancel()
{
    m_dragging = false;
    LinePreview line = m_canvas.SelectLine();
    line.Visible = false;
    m_canvas.setSelectLine(line);
    ShapePreview shape = m_canvas.SelectShape();
    shape.Visible = false;
    m_canvas.setSelectShape(shape);
}

void GestureController::freehandStep(float x, float y)
{
    if (!m_hasLast) {
        LastX = roundEven(x);
        LastY = roundEven(y);
        m_hasLast = true;
    }
    m_canvas.line(float(LastX), float(LastY), x, y, m_tools.currentColour());
    send(Protocol::ComposeFreehandStep(LastX, LastY, x, y, m_tools.currentColour(),
                                       m_canvas.penWidth()));
    // Stored only after sending: a move handled while the sender is busy still starts from
    // the previous point.
    LastX = roundEven(x);
    LastY = roundEven(y);
}

void GestureController::growShape(float x, float y)
{
    // The preview grows only to the right of and below the press point.
    ShapePreview preview = m_canvas.SelectShape();
    const float width = x - preview.Left;
    const float height = y - preview.Top;
    preview.Width = width > 0 ? width : 0;
    preview.Height = height > 0 ? height : 0;
    m_canvas.setSelectShape(preview);
}

void GestureController::finishLine()
{
    LinePreview preview = m_canvas.SelectLine();
    m_canvas.line(preview.X1, preview.Y1, preview.X2, preview.Y2, m_tools.currentColour());
    send(Protocol::ComposeStraightLine(preview.X1, preview.Y1, preview.X2, preview.Y2,
                                       m_tools.currentColour(), m_canvas.penWidth()));
    preview = m_canvas.SelectLine();
    preview.Visible = false;
    m_canvas.setSelectLine(preview);
}

void GestureController::finishEllipse()
{
    ShapePreview preview = m_canvas.SelectShape();
    // Reduced by 1 so that the second corner is the last pixel inside the preview.
    preview.Width -= 1;
    preview.Height -= 1;
    m_canvas.setSelectShape(preview);
    const float w = preview.Width;
    const float h = preview.Height;
    // Nothing to draw for a click without a drag or a drag that never went right or below:
    // a width of 0 would divide the aspect by zero and a negative side is meaningless.
    if (w > 0 && h >= 0) {
        const float aspect = h / w;
        qint32 larger = roundEven(w);
        if (double(h) > double(larger))
            larger = roundEven(h);
        const double radius = larger / 2.0;
        const float centreX = w / 2 + preview.Left;
        const float centreY = h / 2 + preview.Top;
        m_canvas.ellipse(centreX, centreY, float(radius), m_tools.currentColour(), aspect);
        send(Protocol::ComposeEllipse(centreX, centreY, radius, aspect, m_tools.currentColour(),
                                      m_canvas.penWidth()));
    }
    preview = m_canvas.SelectShape();
    preview.Visible = false;
    m_canvas.setSelectShape(preview);
}

void GestureController::finishBox()
{
    ShapePreview preview = m_canvas.SelectShape();
    preview.Width -= 1;
    preview.Height -= 1;
    m_canvas.setSelectShape(preview);
    // A negative side comes from a preview that never grew that way: nothing to draw.
    if (preview.Width >= 0 && preview.Height >= 0) {
        const bool filled = m_tools.boxFill();
        m_canvas.box(preview.Left, preview.Top, preview.Width, preview.Height,
                     m_tools.currentColour(), filled);
        send(Protocol::ComposeBox(preview.Left, preview.Top, preview.Width, preview.Height, filled,
                                  m_tools.currentColour(), m_canvas.penWidth()));
    }
    preview = m_canvas.SelectShape();
    preview.Visible = false;
    m_canvas.setSelectShape(preview);
}

void GestureController::send(const QByteArray &line)
{
    if (m_send)
        m_send(line);
}
