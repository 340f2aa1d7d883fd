#pragma once

#include "raster/DrawResult.h"

#include <string_view>

class DrawTarget;

// The executors of received drawing lines in standard C++ alone: DrawMessages wraps them for
// the desktop's Canvas, and the browser page's rasteriser calls them as they are. Each draws
// one line (with or without its CR LF) as it describes, with the line's own pen width, and
// leaves the target's pen width as it found it in every case.
DrawResult ExecuteLineMsg(DrawTarget &target, std::string_view line);   // "110"
DrawResult ExecuteCircleMsg(DrawTarget &target, std::string_view line); // "120"
DrawResult ExecuteBoxMsg(DrawTarget &target, std::string_view line);    // "130"
// Any received line: a "110", "120" or "130" line drawn by its executor, anything else Dropped.
DrawResult ExecuteDrawingMsg(DrawTarget &target, std::string_view line);
