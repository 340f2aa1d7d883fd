#pragma once

#include "canvas/DrawResult.h"

#include <QByteArray>

class Canvas;

// Each reader draws one received line (with its CR LF) as it describes, with the line's own
// pen width, and leaves the canvas pen width as it found it in every case. They are the
// executors of DrawExecution, on the canvas.
DrawResult DrawLineMsg(Canvas &canvas, const QByteArray &line);   // "110"
DrawResult DrawCircleMsg(Canvas &canvas, const QByteArray &line); // "120"
DrawResult DrawBoxMsg(Canvas &canvas, const QByteArray &line);    // "130"
// Any received line: a "110", "120" or "130" line drawn by its reader, anything else Dropped.
DrawResult DrawMessage(Canvas &canvas, const QByteArray &line);
