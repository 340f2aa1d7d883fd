/*
 * Records one save round: its count, any failure, its seconds, and each bucket whose bound the
 * duration is at most.
 */
#include "RoomCounters.h"

void RoomCounters::saved(double seconds, bool succeeded)
{
    ++m_figures.saves;
    if (!succeeded)
        ++m_figures.saveFailures;
    m_figures.saveSeconds += seconds;
    for (size_t i = 0; i < RoomFigures::SaveBuckets.size(); ++i) {
        if (seconds <= RoomFigures::SaveBuckets[i])
            ++m_figures.savesWithin[i];
    }
}
