/*
 * Draws one fixed set of random segments two ways, with the raster and with a non-antialiased
 * QPainter on an image of the raster's size, and prints lines a second for each and their ratio.
 * Each side is timed three times through its own BestTime, which keeps the fastest wall and CPU
 * time, and perSecond turns those times into rates.
 */
#include "LineRace.h"

#include "BestTime.h"

#include "raster/RasterCanvas.h"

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
    // The fixed seed gives every call with the same count the same segments, so runs can be
    // compared.
    QRandomGenerator random(370);
    std::vector<Segment> segments;
    const int w = RasterCanvas::Width;
    const int h = RasterCanvas::Height;
    while (int(segments.size()) < lines) {
        Segment s{int(random.bounded(w)), int(random.bounded(h)), int(random.bounded(w)),
                  int(random.bounded(h)), random.bounded(0x1000000u)};
        // Longer candidates are dropped and drawn again, so the loop runs until enough segments of
        // at most 370 pixels are found.
        if (std::hypot(s.x2 - s.x1, s.y2 - s.y1) <= 370)
            segments.push_back(s);
    }
    return segments;
}

double perSecond(int lines, qint64 ns)
{
    // For example, 200000 lines in 500000000 ns is 400000 lines a second, printed as 0.400 M.
    return lines / (double(ns) / 1e9);
}

} // namespace

void RaceLines(int lines, int pen)
{
    const std::vector<Segment> segments = longLines(lines);
    auto raster = [&] {
        RasterCanvas canvas;
        canvas.setPenWidth(pen);
        for (const Segment &s : segments)
            canvas.line(float(s.x1), float(s.y1), float(s.x2), float(s.y2), s.colour);
    };
    auto painter = [&] {
        QImage image(RasterCanvas::Width, RasterCanvas::Height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter qp(&image);
        qp.setRenderHint(QPainter::Antialiasing, false);
        for (const Segment &s : segments) {
            // The pen is set again for each segment because each segment has its own colour.
            qp.setPen(QPen(QColor::fromRgb(RasterCanvas::toRgb(s.colour)), pen, Qt::SolidLine,
                           Qt::RoundCap));
            qp.drawLine(s.x1, s.y1, s.x2, s.y2);
        }
    };
    // Rounds alternate, so that a busy moment of the machine falls on both sides.
    BestTime rasterBest;
    BestTime painterBest;
    for (int round = 0; round < 3; ++round) {
        rasterBest.time(raster);
        painterBest.time(painter);
    }
    const double rasterWall = perSecond(lines, rasterBest.wallNs);
    const double painterWall = perSecond(lines, painterBest.wallNs);
    const double rasterCpu = perSecond(lines, rasterBest.cpuNs);
    const double painterCpu = perSecond(lines, painterBest.cpuNs);
    // A ratio above 1 means the raster drew more lines a second than QPainter.
    std::printf("long lines (up to 370 px), pen %d: raster %.3f M lines/s, QPainter "
                "(non-antialiased) %.3f M lines/s, %.2f x; by CPU time: raster %.3f, QPainter "
                "%.3f M lines/s, %.2f x\n",
                pen, rasterWall / 1e6, painterWall / 1e6, rasterWall / painterWall, rasterCpu / 1e6,
                painterCpu / 1e6, rasterCpu / painterCpu);
}
