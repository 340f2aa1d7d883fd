/*
 * fullRing builds a server-side Network with no clients, sends 500 mixed strokes and a count line
 * through it, and takes the replay it would give a newcomer through NetworkProbe. run feeds that
 * same byte string to a fresh client Network each round and times receiving plus drawing. It
 * prints the median and the maximum.
 */
#include "ReplayTiming.h"

#include "NetworkProbe.h"
#include "canvas/Canvas.h"
#include "protocol/MessageComposer.h"
#include "session/Network.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

QByteArray ReplayTiming::fullRing()
{
    // The server records into its ring exactly what it relays, so a server without clients
    // that sends 501 lines holds the ring a newcomer would get.
    Canvas canvas;
    Network server(canvas);
    server.setRole(Role::Server);
    // A fixed seed makes the ring identical on every run.
    QRandomGenerator random(1300);
    const auto coordinate = [&](int limit) { return float(random.bounded(limit)); };
    for (int i = 0; i < 500; ++i) {
        const quint32 colour = random.bounded(0x1000000);
        const int pen = 1 + random.bounded(3);
        // Of every ten lines, seven are freehand, so 500 lines give 350 freehand steps and 50 each
        // of ellipses, boxes and straight lines.
        switch (i % 10) {
        case 7:
            server.SockSend(Protocol::ComposeEllipse(coordinate(481), coordinate(271),
                                                     10 + random.bounded(80), 0.6f, colour, pen));
            break;
        case 8:
            // Half the boxes are filled: i 8, 28 and so on, but not 18 or 38.
            server.SockSend(Protocol::ComposeBox(coordinate(400), coordinate(200), 60, 40,
                                                 i % 20 == 8, colour, pen));
            break;
        case 9:
            server.SockSend(Protocol::ComposeStraightLine(
                coordinate(481), coordinate(271), coordinate(481), coordinate(271), colour, pen));
            break;
        default: { // freehand: short steps, as a pointer makes them
            // Starts are whole numbers from 0 to 469; the ends are offset by 4.5 and 3.25.
            const qint32 x = qint32(coordinate(470));
            const qint32 y = qint32(coordinate(260));
            server.SockSend(Protocol::ComposeFreehandStep(x, y, x + 4.5f, y + 3.25f, colour, pen));
        }
        }
    }
    // The count line is the 501st line of the ring.
    server.SockSend(Protocol::ComposeCount(2));
    return NetworkProbe(server).historyReplay();
}

void ReplayTiming::run(int rounds)
{
    const QByteArray replay = fullRing();
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        Canvas canvas;
        Network client(canvas);
        client.setRole(Role::Client);
        QElapsedTimer timer;
        timer.start();
        // The whole replay is handed over in one receive call.
        NetworkProbe(client).Receive(0, replay);
        canvas.settle(); // received lines are drawn later; the figure is the drawing too
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    // With rounds at least 1, index size/2 is the upper median and back() is the maximum.
    std::sort(ms.begin(), ms.end());
    std::printf("replay: %lld bytes, 501 lines drawn by a client in %.3f ms median, %.3f ms max "
                "(%d rounds)\n",
                static_cast<long long>(replay.size()), ms[ms.size() / 2], ms.back(), rounds);
}
