#pragma once

#include "TimelapseOptions.h"
#include "raster/Picture.h"

// Makes the timelapse the options ask for from a journal: frames evenly spread over the span,
// each the picture at its moment (the last one at the span's end), scaled by a whole factor.
// Tells its progress and any failure on stderr; the exit status: 0 written, 1 not (no
// journal, nothing in the span, the output cannot be written).
namespace Timelapse {

int run(const TimelapseOptions &options);

// Every pixel `scale` x `scale` times, as it is.
Picture scaled(const Picture &picture, int scale);

} // namespace Timelapse
