/*
 * Shows progress on stderr and prints only when the shown percentage or tenth changes.
 */
#include "Progress.h"

#include <cstdio>

#include <unistd.h>

// A total of 0 or less becomes 1, so reached never divides by zero.
Progress::Progress(const QString &what, int total)
    : m_what(what), m_total(total > 0 ? total : 1), m_terminal(::isatty(STDERR_FILENO) == 1)
{
}

void Progress::reached(int done)
{
    // The product is taken in 64 bits, so done * 100 cannot overflow an int.
    const int percent = int(qint64(done) * 100 / m_total);
    if (m_terminal) {
        if (percent == m_shown)
            return;
        m_shown = percent;
        // The bar has 30 cells: 50% fills 15 of them with '#'.
        const int filled = percent * 30 / 100;
        const QString bar =
            QString(filled, QLatin1Char('#')) + QString(30 - filled, QLatin1Char('.'));
        std::fprintf(stderr, "\r%s [%s] %3d%% (%d of %d)", m_what.toLocal8Bit().constData(),
                     bar.toLatin1().constData(), percent, done, m_total);
    } else {
        const int tenth = percent / 10;
        // A tenth of zero prints nothing, so the lines start at 10%.
        if (tenth == m_shown || tenth == 0)
            return;
        m_shown = tenth;
        std::fprintf(stderr, "%s: %d%% (%d of %d)\n", m_what.toLocal8Bit().constData(), tenth * 10,
                     done, m_total);
    }
    std::fflush(stderr);
}

void Progress::finished()
{
    // Ends the bar's line only when a bar was drawn.
    if (m_terminal && m_shown >= 0)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}
