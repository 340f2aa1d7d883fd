#pragma once

#include "FrameSink.h"
#include "VideoModule.h"

#include <QLibrary>

// A timelapse video through the video module (libquibbo-video.so, FFmpeg inside): WebM with
// VP9 or VP8, or MP4 with H.264. The module is looked for beside the program, then where it
// is installed; without it the writer says so and writes nothing.
class VideoWriter : public FrameSink
{
public:
    enum class Format
    {
        WebM,
        Mp4
    };

    VideoWriter(const QString &path, Format format) : m_path(path), m_format(format) {}
    ~VideoWriter() override;

    bool begin(int width, int height, int framesPerSecond, QString *why) override;
    bool add(const Picture &frame, QString *why) override;
    bool finish(QString *why) override;

private:
    QString m_path;
    Format m_format;
    QLibrary m_module;
    QuibboVideo *m_video = nullptr;
    QuibboVideoAdd m_add = nullptr;
    QuibboVideoFinish m_finish = nullptr;
    QuibboVideoClose m_close = nullptr;
};
