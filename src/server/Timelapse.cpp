/*
 * Turns a journal's span into a sequence of pictures and hands them to a sink chosen by the output
 * kind. run picks the journal folder, clamps the requested span to the journal, and opens the sink
 * at the scaled canvas size. It then replays the journal onto one canvas: on each record the
 * replay passes back, it writes every frame whose moment comes earlier, and after the replay it
 * writes the frames still due. The sink's begin, add and finish are called in that order, and each
 * failure ends in giveUp's exit status 1.
 */
#include "Timelapse.h"

#include "GifWriter.h"
#include "PngFrames.h"
#include "Progress.h"
#include "VideoWriter.h"
#include "canvas/Canvas.h"
#include "session/JournalReader.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace Timelapse {

namespace {

// Prints the reason with the program's prefix and yields exit status 1, so each failure path can
// return its result directly.
int giveUp(const QString &why)
{
    std::fprintf(stderr, "quibbo-server: %s\n", why.toLocal8Bit().constData());
    return 1;
}

QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Frames, the default kind, writes numbered PNG files into the out folder.
std::unique_ptr<FrameSink> sinkFor(const TimelapseOptions &options)
{
    switch (options.kind) {
    case TimelapseOptions::Kind::Frames:
        return std::make_unique<PngFrames>(options.out);
    case TimelapseOptions::Kind::Gif:
        return std::make_unique<GifWriter>(options.out);
    case TimelapseOptions::Kind::WebM:
        return std::make_unique<VideoWriter>(options.out, VideoWriter::Format::WebM);
    case TimelapseOptions::Kind::Mp4:
        return std::make_unique<VideoWriter>(options.out, VideoWriter::Format::Mp4);
    }
    return nullptr;
}

} // namespace

// Each source pixel becomes a scale-by-scale block: the first output row of a band is filled pixel
// by pixel, then copied to the band's other rows. With scale 2, a 3x1 picture ABC gives 6x2, both
// rows AABBCC. A scale of 1 or less returns the picture unchanged.
Picture scaled(const Picture &picture, int scale)
{
    if (scale <= 1)
        return picture;
    Picture out(picture.width() * scale, picture.height() * scale);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint32_t *from = picture.constScanLine(y);
        std::uint32_t *row = out.scanLine(y * scale);
        for (int x = 0; x < picture.width(); ++x)
            std::fill(row + x * scale, row + (x + 1) * scale, from[x]);
        for (int k = 1; k < scale; ++k)
            std::copy(row, row + out.width(), out.scanLine(y * scale + k));
    }
    return out;
}

int run(const TimelapseOptions &options)
{
    // A journal subfolder is used when DIR has one, so both the state folder and the journal
    // folder itself are accepted.
    const QString journal = QFileInfo(QDir(options.dir).filePath(QStringLiteral("journal"))).isDir()
                                ? QDir(options.dir).filePath(QStringLiteral("journal"))
                                : options.dir;
    qint64 first = 0;
    qint64 last = 0;
    if (!JournalReader::span(journal, &first, &last))
        return giveUp(QStringLiteral("no journal in %1").arg(options.dir));
    // The start is never before the journal's first record, while the end may lie past its last;
    // frames after the last record show the final canvas.
    const qint64 from = std::max(options.fromMs >= 0 ? options.fromMs : first, first);
    const qint64 to = options.toMs >= 0 ? options.toMs : last;
    if (to <= from || from > last)
        return giveUp(QStringLiteral("nothing to show: the journal in %1 covers %2 to %3")
                          .arg(options.dir, timeText(first), timeText(last)));

    const int fps = options.framesPerSecond();
    // For example, the default 30 seconds of WebM at 25 frames a second gives 750 frames.
    const int frames = options.seconds * fps;
    std::unique_ptr<FrameSink> sink = sinkFor(options);
    QString why;
    if (!sink->begin(Canvas::Width * options.scale, Canvas::Height * options.scale, fps, &why))
        return giveUp(why);
    Progress progress(QStringLiteral("timelapse"), frames);
    int made = 0;
    bool ok = true;
    Canvas canvas;
    // Frame i (1..frames) shows the moment i/frames of the way through the span.
    const auto moment = [&](int i) { return from + (to - from) * i / frames; };
    // Emits every frame whose moment is earlier than `before`, using the canvas as it stands when
    // called; with `all` set it emits every frame still due. Example: from 0, to 1000, 10 frames
    // gives moments 100, 200 up to 1000, so a record at 250 first flushes frames 1 and 2.
    // Returning false stops the replay once a frame could not be added.
    const auto emitUpTo = [&](qint64 before, bool all) {
        while (ok && made < frames && (all || moment(made + 1) < before)) {
            ok = sink->add(scaled(canvas.pixels(), options.scale), &why);
            ++made;
            progress.reached(made);
        }
        return ok;
    };
    const bool played = JournalReader::play(
        journal, from, to, canvas,
        [&](const JournalRecord &record) { return emitUpTo(record.timeMs, false); }, &why);
    if (!played)
        return giveUp(why);
    // Frames after the last record in the span, including the one at its end, are written here
    // before the sink is closed.
    if (!emitUpTo(0, true) || !sink->finish(&why)) {
        progress.finished();
        return giveUp(why);
    }
    progress.finished();
    std::fprintf(stderr, "quibbo-server: wrote %s: %d frames of %dx%d, %s to %s\n",
                 options.out.toLocal8Bit().constData(), frames, Canvas::Width * options.scale,
                 Canvas::Height * options.scale, timeText(from).toLatin1().constData(),
                 timeText(to).toLatin1().constData());
    return 0;
}

} // namespace Timelapse
