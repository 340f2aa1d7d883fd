#pragma once

#include "DropReason.h"
#include "PeerKind.h"
#include "TurnAwayReason.h"

#include <QMap>
#include <QtGlobal>

#include <array>

// The figures of a room at one moment, as a server exports them: totals since the start, the
// peers present now and how long saving the state took. A copy, taken in one go.
struct RoomFigures
{
    // Upper bounds of the save durations counted apart, in seconds: a save writes and flushes
    // one or two small files, a few milliseconds on a local disk, far more on a busy one.
    static constexpr std::array<double, 12> SaveBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                        0.1,   0.25,   0.5,   1,    2.5,   10};

    quint64 linesReceived = 0; // complete lines from peers, every kind
    quint64 deliveries = 0;    // lines passed on to peers, one per line and recipient
    quint64 bytesSent = 0;     // every byte sent to peers: deliveries, counts, answers, replays
    quint64 replayBytes = 0;   // of those, the newcomers' replays
    quint64 joined = 0;
    quint64 left = 0; // left by themselves, in order or on an error
    quint64 clears = 0;
    double throttledSeconds = 0; // peers held back by the flow control, all together
    quint64 saves = 0;           // rounds of saving the state, failed ones included
    quint64 saveFailures = 0;
    // Saves that took at most SaveBuckets[i] seconds (each counts in every bucket it fits),
    // and all their seconds together.
    std::array<quint64, SaveBuckets.size()> savesWithin{};
    double saveSeconds = 0;
    // Absent keys are 0.
    QMap<DropReason, quint64> dropped;
    QMap<TurnAwayReason, quint64> turnedAway;
    QMap<PeerKind, int> peers; // present now
};
