/*
 * Runs a real server window on a free port, floods it with the load generator as a child process,
 * and measures the gaps between paints of the drawing widget while lines arrive. An event filter
 * stamps each Paint event on one QElapsedTimer, and a pictureChanged connection records the first
 * and last drawing times on the same clock. A local event loop runs until the generator finishes,
 * fails, or two minutes pass. The gaps are then computed over the paint stamps.
 */
#include "RepaintTiming.h"

#include "app/CanvasView.h"
#include "app/frmMain.h"
#include "canvas/Canvas.h"
#include "session/Session.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Notes the time of every paint of the watched widget.
class PaintClock : public QObject
{
public:
    explicit PaintClock(const QElapsedTimer &clock) : m_clock(clock) {}
    std::vector<qint64> paints; // ns

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back(m_clock.nsecsElapsed());
        // Returning false lets the paint proceed normally.
        return false;
    }

private:
    // Holds a reference, so the timer must outlive the filter; in run the clock is declared first.
    const QElapsedTimer &m_clock;
};

} // namespace

bool RepaintTiming::run(const QString &loadgen, int receivers)
{
    frmMain window;
    Session &session = window.session();
    session.setRole(Role::Server);
    session.setPort(0); // the system chooses
    session.start();
    // A listening port of 0 after start means the server did not bind.
    if (session.listeningPort() == 0) {
        std::printf("repaint: the server did not listen\n");
        return false;
    }
    window.show();

    QElapsedTimer clock;
    clock.start();
    PaintClock paints(clock);
    // Installed before the generator starts, so no paint during the flood is missed.
    window.pictDraw()->installEventFilter(&paints);
    qint64 firstDrawn = -1;
    qint64 lastDrawn = -1;
    QObject::connect(&window.canvas(), &Canvas::pictureChanged, &window, [&] {
        lastDrawn = clock.nsecsElapsed();
        if (firstDrawn < 0)
            firstDrawn = lastDrawn;
    });

    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&generator, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&generator, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Two minutes at most. A run that times out is then judged by the generator's exit status and
    // code.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    generator.start(loadgen, {"--port", QString::number(session.listeningPort()), "--receivers",
                              QString::number(receivers), "--mode", "throughput", "--no-replay"});
    loop.exec();
    const QByteArray output = generator.readAllStandardOutput();
    // The run counts only if the generator exited normally with code 0 and at least one line was
    // drawn.
    const bool ok = generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0;
    if (!ok || firstDrawn < 0) {
        std::printf("repaint: the load generator failed:\n%s\n", output.constData());
        return false;
    }

    // Gaps between repaints from the first line drawn to the last; the first gap runs from
    // the first line drawn to the first repaint after it.
    qint64 previous = firstDrawn;
    qint64 longest = 0;
    int count = 0;
    for (qint64 at : paints.paints) {
        // Paints before the first drawn line are ignored.
        if (at < firstDrawn)
            continue;
        longest = std::max(longest, at - previous);
        previous = at;
        ++count;
        // Stops after the first paint past the last drawn line, which closes the final gap. With
        // lines drawn at 10 and 50 ms and paints at 5, 12, 30, 55 and 70 ms, the gaps are 2, 18
        // and 25 ms, the count is 3 and the longest gap is 25 ms.
        if (at > lastDrawn)
            break;
    }
    const double floodMs = (lastDrawn - firstDrawn) / 1e6;
    std::printf("repaint: %d repaints in %.1f ms of relaying to %d receivers at full speed, "
                "longest gap %.2f ms\n",
                count, floodMs, receivers, longest / 1e6);
    // Of the generator's output, only lines starting with "throughput" are passed on.
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("throughput"))
            std::printf("  %s\n", line.constData());
    return true;
}
