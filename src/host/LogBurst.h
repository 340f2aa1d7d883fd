#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// One kind of event that a flood can repeat (connections turned away, upgrades refused, peers
// ended): the first of each second (or the first few, as many as allowed) is logged as it
// is, the rest are counted and summed up in one line ("and 9381 more") when the second is
// over, so a flood cannot grow the log faster than a couple of lines a second.
class LogBurst : public QObject
{
    Q_OBJECT
public:
    // `summary` writes the line for the events counted and not logged.
    explicit LogBurst(std::function<void(qint64 more)> summary, QObject *parent = nullptr);
    // As many as `perSecond` events of a second logged in full.
    LogBurst(std::function<void(qint64 more)> summary, int perSecond, QObject *parent = nullptr);

    // True when this event is to be logged in full; false when it was counted.
    bool admit();

private:
    void windowOver();

    std::function<void(qint64)> m_summary;
    QTimer m_window;
    qint64 m_counted = 0;
    int m_perSecond = 1;
    int m_admitted = 0; // in full, in this window
};
