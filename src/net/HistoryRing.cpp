#include "HistoryRing.h"

#include "RelayRun.h"

void HistoryRing::record(const QByteArray &line)
{
    invalidate();
    retire(m_history[m_histPos]);
    m_history[m_histPos] = line;
    ++m_histPos;
    if (m_histPos > Size - 1)
        m_histPos = 0;
}

void HistoryRing::record(const RelayRun &run)
{
    int first = run.recordFrom();
    const int lines = run.count() - first;
    if (lines > Size) {
        m_histPos = (m_histPos + (lines - Size)) % Size;
        first = run.count() - Size;
    }
    for (int n = first; n < run.count(); ++n)
        record(run.line(n));
}

void HistoryRing::clear()
{
    invalidate();
    m_histPos = 0;
    for (QByteArray &entry : m_history) {
        retire(entry);
        entry.clear();
    }
}

QByteArray HistoryRing::replay() const
{
    if (m_replayValid)
        return m_replay;
    // An empty entry marks the end of what was written since the last clear, so each part
    // stops at the first one; the older part runs from HistPos, the newer part up to it.
    qsizetype total = 0;
    int olderEnd = m_histPos;
    while (olderEnd < Size && !m_history[olderEnd].isEmpty())
        total += m_history[olderEnd++].size();
    int newerEnd = 0;
    while (newerEnd < m_histPos && !m_history[newerEnd].isEmpty())
        total += m_history[newerEnd++].size();

    QByteArray text;
    text.reserve(total);
    for (int i = m_histPos; i < olderEnd; ++i)
        text.append(m_history[i]);
    for (int i = 0; i < newerEnd; ++i)
        text.append(m_history[i]);
    m_replay = text;
    m_replayValid = true;
    return text;
}

void HistoryRing::invalidate()
{
    // Newcomers that still send the old replay keep it alive; the ring lets it go.
    m_replay = QByteArray();
    m_replayValid = false;
}

QByteArray HistoryRing::entry(int index) const
{
    if (index < 0 || index >= Size)
        return QByteArray();
    return m_history[index];
}

QList<QByteArray> HistoryRing::replayParts() const
{
    QList<QByteArray> parts;
    for (int i = m_histPos; i < Size && !m_history[i].isEmpty(); ++i)
        parts.append(m_history[i]);
    for (int i = 0; i < m_histPos && !m_history[i].isEmpty(); ++i)
        parts.append(m_history[i]);
    return parts;
}

qint64 HistoryRing::retiredBytes()
{
    // A retired line that only this list still holds has been sent by every replay.
    const auto sent = [this](const QByteArray &line) {
        if (!line.isDetached())
            return false;
        m_retiredBytes -= line.size();
        return true;
    };
    m_retired.removeIf(sent);
    return m_retiredBytes;
}

void HistoryRing::retire(const QByteArray &entry)
{
    if (entry.isEmpty() || entry.isDetached())
        return; // nobody else holds it: it goes with the ring's copy
    m_retired.append(entry);
    m_retiredBytes += entry.size();
}
