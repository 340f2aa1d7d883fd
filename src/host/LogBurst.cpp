#include "LogBurst.h"

#include <algorithm>

LogBurst::LogBurst(std::function<void(qint64 more)> summary, QObject *parent)
    : LogBurst(std::move(summary), 1, parent)
{
}

LogBurst::LogBurst(std::function<void(qint64 more)> summary, int perSecond, QObject *parent)
    : QObject(parent), m_summary(std::move(summary)), m_perSecond(std::max(perSecond, 1))
{
    m_window.setSingleShot(true);
    m_window.setInterval(1000);
    connect(&m_window, &QTimer::timeout, this, &LogBurst::windowOver);
}

bool LogBurst::admit()
{
    if (!m_window.isActive()) {
        m_window.start();
        m_admitted = 0;
    }
    if (m_admitted < m_perSecond) {
        ++m_admitted;
        return true;
    }
    ++m_counted;
    return false;
}

void LogBurst::windowOver()
{
    if (m_counted == 0)
        return;
    m_summary(std::exchange(m_counted, 0));
    // The summary opens a window of its own, in which nothing more is logged in full, so a
    // flood stays at a few lines a second.
    m_admitted = m_perSecond;
    m_window.start();
}
