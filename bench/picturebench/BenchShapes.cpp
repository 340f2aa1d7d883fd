#include "BenchShapes.h"

#include "BestTime.h"

#include "../loadgen/BenchLine.h"
#include "canvas/Canvas.h"
#include "raster/DrawExecution.h"
#include "raster/RasterCanvas.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Line
{
    long x1, y1, x2, y2, colour, pen;
    std::string text; // with its CR LF
};

std::vector<Line> benchLines(int lines, const BenchLine::Style &style)
{
    std::vector<Line> result;
    result.reserve(std::size_t(lines));
    char buffer[BenchLine::kMaxLen];
    for (int i = 0; i < lines; ++i) {
        const std::size_t length = BenchLine::composeData(buffer, std::uint64_t(i), style);
        Line line{};
        line.text.assign(buffer, length);
        long fields[6];
        BenchLine::readSegment(buffer, length, fields);
        line.x1 = fields[0];
        line.y1 = fields[1];
        line.x2 = fields[2];
        line.y2 = fields[3];
        line.colour = fields[4];
        line.pen = fields[5];
        result.push_back(std::move(line));
    }
    return result;
}

// Lines a second of the best of three rounds, by the wall clock and by this thread's CPU time.
template <typename Draw> void timeRow(const char *shape, const char *way, int lines, Draw draw)
{
    BestTime best;
    for (int round = 0; round < 3; ++round)
        best.time(draw);
    std::printf("%-28s %-34s %8.3f M lines/s, by CPU time %8.3f M lines/s\n", shape, way,
                lines / (double(best.wallNs) / 1e3), lines / (double(best.cpuNs) / 1e3));
}

void raceShape(const char *shape, const BenchLine::Style &style, int count)
{
    const std::vector<Line> lines = benchLines(count, style);
    timeRow(shape, "raster alone", count, [&] {
        RasterCanvas canvas;
        for (const Line &l : lines) {
            canvas.setPenWidth(int(l.pen));
            canvas.line(float(l.x1), float(l.y1), float(l.x2), float(l.y2),
                        std::uint32_t(l.colour));
        }
    });
    timeRow(shape, "read and drawn from its line", count, [&] {
        RasterCanvas canvas;
        for (const Line &l : lines)
            ExecuteLineMsg(canvas, l.text);
    });
    // The relay's own CPU time is what limits its deliveries; the drawer runs beside it.
    timeRow(shape, "relay's part (Canvas, drawer)", count, [&] {
        Canvas canvas;
        for (const Line &l : lines)
            canvas.receive(QByteArrayView(l.text.data(), qsizetype(l.text.size())));
        canvas.settle();
    });
}

} // namespace

void RaceBenchShapes(int lines)
{
    raceShape("bench long lines, pen 1", {BenchLine::Shape::Long, 1}, lines);
    raceShape("bench long lines, pen 10", {BenchLine::Shape::Long, 10}, lines);
    raceShape("bench short segments, pen 1", {BenchLine::Shape::Short, 1}, lines);
}
