#pragma once

#include "raster/DrawResult.h"
#include "raster/DrawTarget.h"

#include <QByteArray>

// Each reader draws one received line (with its CR LF) as it describes, with the line's own
// pen width, and leaves the canvas pen width as it found it in every case. They are the
// executors of DrawExecution for Qt byte arrays; the canvas is one
// such target, and it calls them, so they know nothing of it.
DrawResult DrawLineMsg(DrawTarget &canvas, const QByteArray &line);   // "110"
DrawResult DrawCircleMsg(DrawTarget &canvas, const QByteArray &line); // "120"
DrawResult DrawBoxMsg(DrawTarget &canvas, const QByteArray &line);    // "130"
// Any received line: a "110", "120" or "130" line drawn by its reader, anything else Dropped.
DrawResult DrawMessage(DrawTarget &canvas, const QByteArray &line);
