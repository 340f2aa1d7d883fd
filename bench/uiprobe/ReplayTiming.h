#pragma once

#include <QByteArray>

// How long a client takes to draw a newcomer's replay of a full ring.
class ReplayTiming
{
public:
    // A full ring as a server would replay it: 501 strokes of every kind, then a count line.
    static QByteArray fullRing();
    // Hands the replay to a fresh client's receive path `rounds` times; prints median and max.
    static void run(int rounds);
};
