#pragma once

#include <QByteArray>

class Canvas;

// What executing a received drawing line did.
enum class DrawResult
{
    Drawn,   // drawn with the line's colour and pen width
    Dropped, // a field was missing or empty: nothing drawn, not an error
    Failed   // a number beyond range or a value the canvas refused: nothing drawn
};

// Each reader draws one received line (with its CR LF) as it describes, with the line's own
// pen width, and leaves the canvas pen width as it found it in every case.
DrawResult DrawLineMsg(Canvas &canvas, const QByteArray &line);   // "110"
DrawResult DrawCircleMsg(Canvas &canvas, const QByteArray &line); // "120"
DrawResult DrawBoxMsg(Canvas &canvas, const QByteArray &line);    // "130"
// Any received line: a "110", "120" or "130" line drawn by its reader, anything else Dropped.
DrawResult DrawMessage(Canvas &canvas, const QByteArray &line);
