#pragma once

#include "raster/Picture.h"

#include <QString>

// Where a timelapse's frames go, one picture at a time, all of the same size.
class FrameSink
{
public:
    virtual ~FrameSink() = default;
    // Before the first frame; false with the reason when the output cannot be made.
    virtual bool begin(int width, int height, int framesPerSecond, QString *why) = 0;
    virtual bool add(const Picture &frame, QString *why) = 0;
    // After the last frame.
    virtual bool finish(QString *why) = 0;
};
