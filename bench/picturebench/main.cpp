// What a newcomer's picture replay costs: bytes and lines, the server's compose time and a
// client's draw time, for a typical drawing and for the worst case (every pixel a colour of
// its own). The ring replay of the same drawing is shown beside it.
//
//   picturebench [--strokes 3000] [--pens 1,1,5,10] [--rounds 200] [--race-lines 200000]
//                [--bench-lines 200000]
//
// Then the raster against QPainter on long lines of pen 1 and 10, and the load generator's
// own lines (see BenchShapes.h). A count of 0 leaves that part out.
#include "BenchShapes.h"
#include "LineRace.h"
#include "NetworkProbe.h"
#include "canvas/Canvas.h"
#include "canvas/ToolState.h"
#include "net/HistoryRing.h"
#include "protocol/MessageComposer.h"
#include "session/Network.h"
#include "session/PictureReplay.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A few thousand lines as people draw them: mostly freehand strokes of short steps, some
// straight lines, ellipses and boxes; palette colours, the menu's pen widths.
QList<QByteArray> typicalSession(int lines, const QList<int> &pens, quint32 seed)
{
    // A fixed seed is passed in, so the same arguments give the same session on every run.
    QRandomGenerator random(seed);
    QList<QByteArray> session;
    while (session.size() < lines) {
        const quint32 colour = ToolState::PaletteColour(1 + int(random.bounded(16)));
        const int pen = pens[random.bounded(int(pens.size()))];
        const int tool = int(random.bounded(10));
        // Tools 0 to 6 give a freehand stroke, 7 a straight line, 8 an ellipse and 9 a box, so
        // about seven lines in ten are freehand steps.
        if (tool < 7) { // a freehand stroke: 20 to 80 steps of a few pixels
            float x = float(random.bounded(481));
            float y = float(random.bounded(271));
            float dx = float(random.bounded(9)) - 4;
            float dy = float(random.bounded(9)) - 4;
            const int steps = 20 + int(random.bounded(61));
            // A stroke stops early once the session has its count, so the last stroke may be
            // shorter than its drawn step count.
            for (int i = 0; i < steps && session.size() < lines; ++i) {
                // The step drifts by at most one pixel each way and stays within plus or minus 5.
                dx = std::clamp(dx + float(random.bounded(3)) - 1, -5.f, 5.f);
                dy = std::clamp(dy + float(random.bounded(3)) - 1, -5.f, 5.f);
                session << Protocol::ComposeFreehandStep(qint32(x), qint32(y), x + dx, y + dy,
                                                         colour, pen);
                // The next step starts at the truncated end of this one, the same integer point
                // this step's start was given as.
                x = float(qint32(x + dx));
                y = float(qint32(y + dy));
            }
        } else if (tool == 7) {
            session << Protocol::ComposeStraightLine(
                float(random.bounded(481)), float(random.bounded(271)), float(random.bounded(481)),
                float(random.bounded(271)), colour, pen);
        } else if (tool == 8) {
            const float w = float(4 + random.bounded(120));
            const float h = float(4 + random.bounded(90));
            // The ellipse is given half its larger side and the ratio h / w, with w from 4 to 123
            // and h from 4 to 93.
            session << Protocol::ComposeEllipse(float(random.bounded(481)),
                                                float(random.bounded(271)), std::max(w, h) / 2,
                                                h / w, colour, pen);
        } else {
            // About one box in three is composed with the flag set to true.
            session << Protocol::ComposeBox(float(random.bounded(440)), float(random.bounded(240)),
                                            float(random.bounded(120)), float(random.bounded(80)),
                                            random.bounded(3) == 0, colour, pen);
        }
    }
    return session;
}

// What a client that receives the text draws, through the normal receive path.
void clientDraws(Canvas &canvas, const QByteArray &text)
{
    // A fresh client-role Network is made for each call and fed the whole text at once.
    Network client(canvas);
    client.setRole(Role::Client);
    NetworkProbe(client).Receive(0, text);
}

// The rounds must be at least 1, or ms would be empty. Both callers ensure this. With an even
// count the upper middle value is taken; for example, 4 rounds give the value at index 2.
double medianMs(int rounds, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void report(const char *name, const QImage &picture, int rounds)
{
    QByteArray replay;
    const double compose = medianMs(rounds, [&] { replay = PictureReplay::compose(picture); });
    bool same = true;
    // Drawing gets a quarter of the compose rounds: 200 rounds give 50, and the noise picture's 10
    // give 2.
    const double draw = medianMs(std::max(1, rounds / 4), [&] {
        Canvas canvas;
        clientDraws(canvas, replay);
        // The flag is only ever cleared, so one round whose picture differs marks the whole report
        // as different.
        same = same && canvas.picture() == picture;
    });
    std::printf("%-9s picture replay: %9lld bytes %7lld lines, compose %7.3f ms, client draws "
                "%7.3f ms (medians), %s\n",
                name, static_cast<long long>(replay.size()),
                static_cast<long long>(replay.count('\n')), compose, draw,
                same ? "equal to the server's picture" : "DIFFERENT from the server's picture");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption strokes("strokes", "Lines of the typical drawing.", "n", "3000");
    const QCommandLineOption pens("pens", "Pen widths the strokes pick from.", "list", "1,1,5,10");
    const QCommandLineOption rounds("rounds", "Rounds of each timing.", "n", "200");
    const QCommandLineOption raceLines("race-lines", "Lines of each raster/QPainter race.", "n",
                                       "200000");
    const QCommandLineOption benchLines("bench-lines", "Lines of each load generator shape.", "n",
                                        "200000");
    parser.addOptions({strokes, pens, rounds, raceLines, benchLines});
    parser.process(app);
    // A zero, negative or unreadable count becomes 1, so the session is never empty.
    const int lines = std::max(1, parser.value(strokes).toInt());
    const int n = std::max(1, parser.value(rounds).toInt());

    QList<int> penWidths;
    for (const QString &pen : parser.value(pens).split(','))
        penWidths << std::clamp(pen.toInt(), 1, 100);
    const QList<QByteArray> session = typicalSession(lines, penWidths, 1300);
    Canvas server;
    HistoryRing ring;
    // Each line is drawn on the server's canvas and also recorded in the ring, so the ring's
    // replay can be checked against the full picture.
    for (const QByteArray &line : session) {
        clientDraws(server, line);
        ring.record(line);
    }
    const QByteArray ringText = ring.replay();
    Canvas fromRing;
    // The ring holds only the most recent lines, so its replay can differ from the server's
    // picture. The message reports that case instead of failing.
    clientDraws(fromRing, ringText);
    std::printf(
        "typical drawing of %d lines, pens %s (%lld bytes); its ring replay: %lld bytes, %d lines, "
        "%s\n",
        lines, qPrintable(parser.value(pens)), static_cast<long long>(session.join().size()),
        static_cast<long long>(ringText.size()), int(ringText.count('\n')),
        fromRing.picture() == server.picture() ? "equal to the server's picture"
                                               : "different from the server's picture");
    report("typical", server.picture(), n);

    // This is the worst case for the picture replay: every pixel gets a colour of its own.
    QImage noise(Canvas::Width, Canvas::Height, QImage::Format_RGB32);
    QRandomGenerator random(481);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, Canvas::toRgb(random.bounded(0xFFFFFF)));
    // The noise picture is timed with a twentieth of the rounds, at least 1.
    report("noise", noise, std::max(1, n / 20));
    std::printf("bound: %lld bytes for %d x %d\n",
                static_cast<long long>(PictureReplay::maxBytes(Canvas::Width, Canvas::Height)),
                Canvas::Width, Canvas::Height);
    // A negative count is treated as 0, which leaves the race out.
    const int raced = std::max(0, parser.value(raceLines).toInt());
    if (raced > 0) {
        for (const int pen : {1, 10})
            RaceLines(raced, pen);
    }
    const int benched = std::max(0, parser.value(benchLines).toInt());
    if (benched > 0)
        RaceBenchShapes(benched);
    return 0;
}
