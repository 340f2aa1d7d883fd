#pragma once

// A received line on the desktop's canvas, as the receive dispatcher handles it, with the
// result as the browser page's rasteriser reports it (qb_draw): 0 drawn, 1 dropped,
// 2 failed, 3 not a drawing line. A "100" line clears the picture, as the page does with
// qb_clear.
#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"

#include <QByteArray>

inline constexpr int NotDrawing = 3;

inline int desktopDraw(Canvas &canvas, const QByteArray &line)
{
    DrawResult result = DrawResult::Dropped;
    if (line.startsWith("110")) {
        result = DrawLineMsg(canvas, line);
    } else if (line.startsWith("120")) {
        result = DrawCircleMsg(canvas, line);
    } else if (line.startsWith("130")) {
        result = DrawBoxMsg(canvas, line);
    } else {
        if (line.startsWith("100"))
            canvas.clear();
        return NotDrawing;
    }
    return result == DrawResult::Drawn ? 0 : result == DrawResult::Dropped ? 1 : 2;
}
