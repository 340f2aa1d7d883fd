#pragma once

#include "JournalRecord.h"
#include "raster/Picture.h"

#include <QString>

#include <functional>

class Canvas;

// Reads a journal folder back: the picture at any moment it covers, or every record of a
// span in order, from the segment that holds the moment onwards, so a long journal costs
// only the segments read.
namespace JournalReader {

// The span of time the folder's records cover; false when it holds none.
bool span(const QString &dir, qint64 *firstMs, qint64 *lastMs);

// Draws on `canvas` the picture as it was at `timeMs` (the records up to and including it):
// false with the reason when the journal holds no record that early or cannot be read.
// Stops at the first damaged record of a segment.
bool pictureAt(const QString &dir, qint64 timeMs, Canvas &canvas, QString *why);

// From the picture at `fromMs` on: `visit` sees each record later than fromMs, up to toMs,
// before it is drawn on the canvas (the canvas shows the moment just before it); it returns
// false to stop. False with the reason when the journal holds nothing at fromMs.
bool play(const QString &dir, qint64 fromMs, qint64 toMs, Canvas &canvas,
          const std::function<bool(const JournalRecord &)> &visit, QString *why);

// Puts one record on the canvas: a line drawn (a Clear all clears), a picture set.
void apply(const JournalRecord &record, Canvas &canvas);

} // namespace JournalReader
