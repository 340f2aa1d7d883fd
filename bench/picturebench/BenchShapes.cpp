#include "BenchShapes.h"

#include "BestTime.h"

#include "../loadgen/BenchLine.h"
#include "canvas/Canvas.h"
#include "raster/DrawExecution.h"
#include "raster/RasterCanvas.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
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

void raceShape(const char *shape, const std::vector<Line> &lines)
{
    const int count = int(lines.size());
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

// A line's pixels as the fastest stores write them: runs of a row long enough for a fill,
// and the pixels of shorter runs one by one, as offsets into the picture.
struct LinePixels
{
    struct Run
    {
        std::uint32_t start;
        std::uint32_t length;
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> single;
    std::size_t count = 0;
};

// The pixels the raster writes for the line, found by drawing it alone on a blank picture.
LinePixels linePixels(const Line &l)
{
    // Below this a fill's setup costs more than the stores one by one.
    constexpr int ShortestFill = 8;
    RasterCanvas canvas;
    const std::uint32_t blank = canvas.pixels().pixel(0, 0);
    canvas.setPenWidth(int(l.pen));
    canvas.takeChanged();
    canvas.line(float(l.x1), float(l.y1), float(l.x2), float(l.y2), 0);
    const PixelArea area = canvas.takeChanged();
    LinePixels pixels;
    if (area.isEmpty())
        return pixels;
    const Picture &picture = canvas.pixels();
    for (int y = area.top; y <= area.bottom; ++y) {
        for (int x = area.left; x <= area.right;) {
            if (picture.pixel(x, y) == blank) {
                ++x;
                continue;
            }
            const int first = x;
            while (x <= area.right && picture.pixel(x, y) != blank)
                ++x;
            const auto start = std::uint32_t(y * picture.width() + first);
            const auto length = std::uint32_t(x - first);
            if (length >= ShortestFill) {
                pixels.runs.push_back({start, length});
            } else {
                for (std::uint32_t i = 0; i < length; ++i)
                    pixels.single.push_back(start + i);
            }
            pixels.count += length;
        }
    }
    return pixels;
}

// Read after the floor's stores, so that they cannot be left out.
volatile std::uint64_t storedSum = 0;

// The floor of any raster that writes the same pixels: every line's pixels are known before
// the clock starts, and the timed loop does nothing but store the colour into them.
void timeStoresAlone(const char *shape, const std::vector<Line> &lines)
{
    using Geometry = std::tuple<long, long, long, long, long>;
    std::map<Geometry, LinePixels> known;
    std::vector<const LinePixels *> pixelsOf;
    pixelsOf.reserve(lines.size());
    double pixels = 0;
    for (const Line &l : lines) {
        const Geometry geometry{l.x1, l.y1, l.x2, l.y2, l.pen};
        auto found = known.find(geometry);
        if (found == known.end())
            found = known.emplace(geometry, linePixels(l)).first;
        pixelsOf.push_back(&found->second);
        pixels += double(found->second.count);
    }
    std::vector<std::uint32_t> picture(std::size_t(RasterCanvas::Width) * RasterCanvas::Height);
    std::uint32_t *const bits = picture.data();
    timeRow(shape, "one store per pixel (floor)", int(lines.size()), [&] {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto colour = std::uint32_t(lines[i].colour);
            for (const LinePixels::Run &run : pixelsOf[i]->runs)
                std::fill_n(bits + run.start, run.length, colour);
            for (const std::uint32_t offset : pixelsOf[i]->single)
                bits[offset] = colour;
        }
    });
    std::uint64_t sum = 0;
    for (const std::uint32_t pixel : picture)
        sum += pixel;
    storedSum = sum;
    std::printf("%-28s %-34s %8.0f pixels a line\n", shape, "(the floor's lines)",
                pixels / double(lines.size()));
}

} // namespace

void RaceBenchShapes(int lines)
{
    for (const int pen : {1, 10}) {
        const std::string shape = "bench long lines, pen " + std::to_string(pen);
        const std::vector<Line> drawn = benchLines(lines, {BenchLine::Shape::Long, pen});
        raceShape(shape.c_str(), drawn);
        timeStoresAlone(shape.c_str(), drawn);
    }
    raceShape("bench short segments, pen 1", benchLines(lines, {BenchLine::Shape::Short, 1}));
}
