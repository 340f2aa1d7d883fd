#pragma once

struct LinePreview;
struct ShapePreview;
struct Stroke;

// Where a GestureMachine's results go, in the order they happen: the outlines to show and
// the strokes to draw and send.
class GestureSink
{
public:
    virtual ~GestureSink() = default;
    virtual void showLine(const LinePreview &preview) = 0;
    virtual void showShape(const ShapePreview &preview) = 0;
    virtual void stroke(const Stroke &stroke) = 0;
};
