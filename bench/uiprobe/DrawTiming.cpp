/*
 * Times Canvas drawing on a fresh canvas per call, so no state carries between rounds. First come
 * 50,000 short random lines with pens cycling 10, 5 and 1. Then come shapes whose coordinates lie
 * far outside the picture, each at pens 1, 10 and 32767. Every figure is the median of its rounds;
 * for the far-away shapes only the slowest median is printed.
 */
#include "DrawTiming.h"

#include "canvas/Canvas.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Lines = 50'000;
constexpr float Huge = 2e9f;

double medianOf(std::vector<double> values)
{
    // Takes the upper middle value for even counts; four values pick index 2. Callers always pass
    // at least one value.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of one call of `work` on a fresh canvas with the given pen.
double timed(int pen, const std::function<void(Canvas &)> &work)
{
    Canvas canvas;
    canvas.setPenWidth(pen);
    QElapsedTimer timer;
    timer.start();
    work(canvas);
    return timer.nsecsElapsed() / 1e6;
}

void shortLines(Canvas &canvas)
{
    // A fixed seed gives the same lines every round, so the rounds can be compared.
    QRandomGenerator random(42);
    for (int i = 0; i < Lines; ++i) {
        // Starts run from 0 to 480 and 0 to 270. Each end lies up to 19 further on.
        const float x = float(random.bounded(481));
        const float y = float(random.bounded(271));
        // The pen width given to timed is overridden for each line here.
        canvas.setPenWidth(i % 3 == 0 ? 10 : i % 3 == 1 ? 5 : 1);
        canvas.line(x, y, x + float(random.bounded(20)), y + float(random.bounded(20)),
                    quint32(random.bounded(0x1000000)));
    }
}

} // namespace

void DrawTiming::run(int rounds)
{
    std::vector<double> lines;
    for (int round = 0; round < rounds; ++round)
        lines.push_back(timed(1, shortLines));
    const double linesMs = medianOf(lines);
    // For example, 50,000 lines in 25 ms give 2,000,000 lines/s.
    std::printf("draw: %d short lines in %.1f ms median (%.0f lines/s, %d rounds)\n", Lines,
                linesMs, Lines / (linesMs / 1000), rounds);

    // Corners at plus or minus 2e9, and an ellipse of radius 2e9 with aspect 1 and with aspect
    // 1e-8.
    const std::vector<std::function<void(Canvas &)>> farAway = {
        [](Canvas &c) { c.line(-Huge, -Huge, Huge, Huge, 255); },
        [](Canvas &c) { c.box(-Huge, -Huge, 2 * Huge, 2 * Huge, 255, false); },
        [](Canvas &c) { c.box(-Huge, -Huge, 2 * Huge, 2 * Huge, 255, true); },
        [](Canvas &c) { c.ellipse(240, 135, Huge, 255, 1); },
        [](Canvas &c) { c.ellipse(240, 135, Huge, 255, 1e-8f); },
    };
    double slowest = 0;
    for (int pen : {1, 10, 32767}) {
        for (const auto &shape : farAway) {
            std::vector<double> ms;
            for (int round = 0; round < rounds; ++round)
                ms.push_back(timed(pen, shape));
            // Fifteen pen and shape pairs are timed; only the largest median is kept.
            slowest = std::max(slowest, medianOf(ms));
        }
    }
    std::printf("draw: slowest far-away shape %.3f ms median (pens 1, 10, 32767)\n", slowest);
}
