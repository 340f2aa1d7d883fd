#pragma once

#include <chrono>
#include <cstdint>

// Microseconds on the monotonic clock; the same clock stamps lines and reads receipts, so
// one-way latency needs no clock sync (sender and receivers live in this one process).
inline std::int64_t nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds left until `deadlineUs`, clipped to 0..capMs, for epoll_wait timeouts.
inline int msUntil(std::int64_t deadlineUs, int capMs)
{
    std::int64_t left = (deadlineUs - nowUs() + 999) / 1000;
    if (left < 0)
        return 0;
    return left > capMs ? capMs : static_cast<int>(left);
}
