#include "HistoryRing.h"

#include "RelayRun.h"

#include <algorithm>

void HistoryRing::record(const QByteArray &line)
{
    settle();
    invalidate();
    retire(m_history[m_histPos]);
    m_history[m_histPos] = line;
    ++m_histPos;
    if (m_histPos > Size - 1)
        m_histPos = 0;
}

void HistoryRing::record(const RelayRun &run)
{
    const int count = run.count();
    // Only the last Size lines can stay; the others would be overwritten.
    const int first = std::max(run.recordFrom(), count - Size);
    const int lines = count - first;
    if (lines <= 0)
        return;
    invalidate();
    // Entries not yet covered by pending lines are overwritten now, as if one by one.
    const int fresh = std::min(lines, Size - m_pendingLines);
    for (int n = 0; n < fresh; ++n) {
        QByteArray &entry = m_history[(m_histPos + n) % Size];
        retire(entry);
        entry = QByteArray();
    }
    m_histPos = int((m_histPos + qint64(count - run.recordFrom())) % Size);

    // The run's text is kept shared when it is most of its buffer, else copied once, so a few
    // lines never hold a whole delivery. Raw data (no capacity) is always copied.
    const QByteArrayView text = run.text();
    const QByteArray &buffer = run.textBuffer();
    Pending pending;
    if (buffer.capacity() > 0 && text.size() * 2 >= buffer.capacity()) {
        pending.text = buffer;
        pending.start = run.textOffset();
    } else {
        pending.text = text.toByteArray();
        pending.start = 0;
    }
    pending.ends = run.ends();
    pending.first = size_t(first);
    m_pending.push_back(std::move(pending));
    m_pendingLines += lines;
    while (m_pendingLines > Size) {
        Pending &oldest = m_pending.front();
        const size_t drop =
            std::min(oldest.ends.size() - oldest.first, size_t(m_pendingLines - Size));
        oldest.first += drop;
        m_pendingLines -= int(drop);
        if (oldest.first == oldest.ends.size())
            m_pending.pop_front();
    }
}

void HistoryRing::settle() const
{
    if (m_pending.empty())
        return;
    int pos = (m_histPos - m_pendingLines + Size) % Size;
    for (const Pending &pending : m_pending) {
        for (size_t n = pending.first; n < pending.ends.size(); ++n) {
            const qsizetype begin = n == 0 ? 0 : pending.ends[n - 1];
            m_history[pos] = QByteArray(pending.text.constData() + pending.start + begin,
                                        pending.ends[n] - begin);
            pos = pos == Size - 1 ? 0 : pos + 1;
        }
    }
    m_pending.clear();
    m_pendingLines = 0;
}

void HistoryRing::replaceNewest(const QByteArray &line)
{
    settle();
    QByteArray &newest = m_history[(m_histPos + Size - 1) % Size];
    if (newest.isEmpty()) {
        record(line);
        return;
    }
    invalidate();
    retire(newest);
    newest = line;
}

void HistoryRing::clear()
{
    invalidate();
    m_pending.clear();
    m_pendingLines = 0;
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
    settle();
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
    // Unique among all rings, so a ring given another's state (an assignment) changes too.
    static quint64 last = 0;
    m_version = ++last;
}

QByteArray HistoryRing::entry(int index) const
{
    if (index < 0 || index >= Size)
        return QByteArray();
    settle();
    return m_history[index];
}

QList<QByteArray> HistoryRing::replayParts() const
{
    settle();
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
