#include "LineRace.h"

#include "raster/RasterCanvas.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Segment
{
    int x1, y1, x2, y2;
    std::uint32_t colour;
};

// Random lines inside the picture, up to 370 pixels long, each of a colour of its own.
std::vector<Segment> longLines(int lines)
{
    QRandomGenerator random(370);
    std::vector<Segment> segments;
    const int w = RasterCanvas::Width;
    const int h = RasterCanvas::Height;
    while (int(segments.size()) < lines) {
        Segment s{int(random.bounded(w)), int(random.bounded(h)), int(random.bounded(w)),
                  int(random.bounded(h)), random.bounded(0x1000000u)};
        if (std::hypot(s.x2 - s.x1, s.y2 - s.y1) <= 370)
            segments.push_back(s);
    }
    return segments;
}

// The best of three rounds, in lines a second.
template <typename Draw> double linesPerSecond(int lines, Draw draw)
{
    qint64 best = -1;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        draw();
        const qint64 ns = std::max<qint64>(1, timer.nsecsElapsed());
        best = best < 0 ? ns : std::min(best, ns);
    }
    return lines / (double(best) / 1e9);
}

} // namespace

void RaceLines(int lines, int pen)
{
    const std::vector<Segment> segments = longLines(lines);
    const double raster = linesPerSecond(lines, [&] {
        RasterCanvas canvas;
        canvas.setPenWidth(pen);
        for (const Segment &s : segments)
            canvas.line(float(s.x1), float(s.y1), float(s.x2), float(s.y2), s.colour);
    });
    const double painter = linesPerSecond(lines, [&] {
        QImage image(RasterCanvas::Width, RasterCanvas::Height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter qp(&image);
        qp.setRenderHint(QPainter::Antialiasing, false);
        for (const Segment &s : segments) {
            qp.setPen(QPen(QColor::fromRgb(RasterCanvas::toRgb(s.colour)), pen, Qt::SolidLine,
                           Qt::RoundCap));
            qp.drawLine(s.x1, s.y1, s.x2, s.y2);
        }
    });
    std::printf("long lines (up to 370 px), pen %d: raster %.3f M lines/s, QPainter "
                "(non-antialiased) %.3f M lines/s, %.2f x\n",
                pen, raster / 1e6, painter / 1e6, raster / painter);
}
