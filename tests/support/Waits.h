#pragma once

// How long a test waits at most. A line, a peer's end or a log line gets WaitMs; a program's
// start-up gets StartMs of its own, since a loaded machine stretches it and no other wait
// should pay for it. A wait that goes on while the other side shows progress (bytes keep
// coming) ends once none came for WaitMs, or at ProgressCapMs in all.
inline constexpr int WaitMs = 10000;
inline constexpr int StartMs = 30000;
inline constexpr int ProgressCapMs = 60000;
