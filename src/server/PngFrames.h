#pragma once

#include "FrameSink.h"

// A folder of numbered PNG files, frame-00001.png on; made if missing, never through a
// symbolic link.
class PngFrames : public FrameSink
{
public:
    explicit PngFrames(const QString &dir) : m_dir(dir) {}

    bool begin(int width, int height, int framesPerSecond, QString *why) override;
    bool add(const Picture &frame, QString *why) override;
    bool finish(QString *why) override;

private:
    QString m_dir;
    int m_count = 0;
};
