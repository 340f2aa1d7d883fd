#include "LogBurst.h"

LogBurst::LogBurst(std::function<void(qint64 more)> summary, QObject *parent)
    : QObject(parent), m_summary(std::move(summary))
{
    m_window.setSingleShot(true);
    m_window.setInterval(1000);
    connect(&m_window, &QTimer::timeout, this, &LogBurst::windowOver);
}

bool LogBurst::admit()
{
    if (m_window.isActive()) {
        ++m_counted;
        return false;
    }
    m_window.start();
    return true;
}

void LogBurst::windowOver()
{
    if (m_counted == 0)
        return;
    m_summary(std::exchange(m_counted, 0));
    m_window.start(); // the summary opens a window of its own, so a flood stays at two lines
}
