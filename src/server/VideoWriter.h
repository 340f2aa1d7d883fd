#pragma once

#include "FrameSink.h"

#include <memory>

// A video through FFmpeg's libraries: WebM with VP9 (VP8 where there is no VP9 encoder) or
// MP4 with H.264, 4:2:0. H.264 wants an even width and height: an odd one gets a white column
// or row more. The file is opened here (never through a symbolic link) and the muxer writes
// through it. A build without the libraries says so and writes nothing.
class VideoWriter : public FrameSink
{
public:
    enum class Format
    {
        WebM,
        Mp4
    };

    VideoWriter(const QString &path, Format format);
    ~VideoWriter() override;

    bool begin(int width, int height, int framesPerSecond, QString *why) override;
    bool add(const Picture &frame, QString *why) override;
    bool finish(QString *why) override;

private:
    struct Codec;
    QString m_path;
    Format m_format;
    std::unique_ptr<Codec> m_codec;
};
