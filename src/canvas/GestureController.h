#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

class Canvas;
class ToolState;

// Turns pointer and key events on the canvas into strokes: previews while the left button
// is held, the stroke drawn locally on release (or per move for freehand) and its message
// line handed to the sender.
class GestureController : public QObject
{
    Q_OBJECT

public:
    using Sender = std::function<void(const QByteArray &line)>;

    // Button bits as the pointer reports them.
    enum Button
    {
        LeftButton = 1,
        RightButton = 2,
        MiddleButton = 4
    };
    static constexpr int EscapeKey = 27;

    GestureController(Canvas &canvas, const ToolState &tools, Sender send,
                      QObject *parent = nullptr);

    // button: the button pressed or released; buttons: the buttons held during a move.
    void MouseDown(int button, float x, float y);
    void MouseMove(int buttons, float x, float y);
    void MouseUp(int button, float x, float y);
    void KeyPress(int keyAscii);

    bool Dragging() const { return m_dragging; }

private:
    bool guard(int button);
    void cancel();
    void freehandStep(float x, float y);
    void growShape(float x, float y);
    void finishLine();
    void finishEllipse();
    void finishBox();
    void send(const QByteArray &line);

    Canvas &m_canvas;
    const ToolState &m_tools;
    Sender m_send;
    bool m_dragging = false;
    // End of the last freehand segment in whole pixels; valid only once hasLast is set, so
    // a stroke through (0, 0) stays joined.
    qint32 LastX = 0;
    qint32 LastY = 0;
    bool m_hasLast = false;
};
