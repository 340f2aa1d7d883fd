#pragma once

#include "FrameSink.h"
#include "OutputFile.h"

#include <QByteArray>

// An animated GIF that loops: each frame holds only the rectangle that changed since the one
// before (left in place), with a colour table of its own. A rectangle of 256 colours or fewer
// keeps them exactly; past that the 256 most frequent stay and the others take the nearest.
class GifWriter : public FrameSink
{
public:
    explicit GifWriter(const QString &path) : m_path(path) {}

    bool begin(int width, int height, int framesPerSecond, QString *why) override;
    bool add(const Picture &frame, QString *why) override;
    bool finish(QString *why) override;

private:
    QString m_path;
    OutputFile m_file;
    Picture m_previous;
    int m_delay = 10; // hundredths of a second
};
