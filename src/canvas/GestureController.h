#pragma once

#include "raster/GestureMachine.h"
#include "raster/GestureSink.h"

#include <QByteArray>
#include <QObject>
#include <functional>

class Canvas;
class ToolState;

// Turns pointer and key events on the canvas into strokes: previews while the left button
// is held, the stroke's message line drawn locally on release (or per move for freehand)
// and handed to the sender. The gestures themselves are GestureMachine's, the browser
// page's too; this puts its outlines and strokes on the Canvas.
class GestureController : public QObject, private GestureSink
{
    Q_OBJECT

public:
    using Sender = std::function<void(const QByteArray &line)>;

    // Button bits as the pointer reports them.
    enum Button
    {
        LeftButton = GestureMachine::LeftButton,
        RightButton = GestureMachine::RightButton,
        MiddleButton = GestureMachine::MiddleButton
    };
    static constexpr int EscapeKey = GestureMachine::EscapeKey;

    GestureController(Canvas &canvas, const ToolState &tools, Sender send,
                      QObject *parent = nullptr);

    // button: the button pressed or released; buttons: the buttons held during a move.
    void MouseDown(int button, float x, float y);
    void MouseMove(int buttons, float x, float y);
    void MouseUp(int button, float x, float y);
    void KeyPress(int keyAscii);

    bool Dragging() const { return m_machine.dragging(); }

private:
    ToolChoices choices() const;
    void showLine(const LinePreview &preview) override;
    void showShape(const ShapePreview &preview) override;
    void stroke(const Stroke &stroke) override;

    Canvas &m_canvas;
    const ToolState &m_tools;
    Sender m_send;
    GestureMachine m_machine{*this};
};
