#pragma once

#include <QByteArray>
#include <QList>
#include <array>
#include <deque>
#include <vector>

class RelayRun;

// The server's memory of the most recent lines it sent or relayed, replayed to every client
// that joins later so that it sees the picture drawn so far.
class HistoryRing
{
public:
    static constexpr int Size = 501; // entries 0 to 500

    // Stores a whole line at HistPos, overwriting the oldest entry once the ring is full.
    void record(const QByteArray &line);
    // Records the run's lines from its recordFrom() on, with the same outcome as recording
    // them one by one; only the last Size of them are copied, the rest would be overwritten.
    void record(const RelayRun &run);
    // Puts the line in place of the newest entry, HistPos unchanged; records it when nothing
    // is recorded. For a line that makes the newest one worthless (a newer count).
    void replaceNewest(const QByteArray &line);
    // The newest entry; empty when nothing is recorded since the last clear.
    QByteArray newest() const { return entry((m_histPos + Size - 1) % Size); }
    // HistoryClear: every entry empty, HistPos back to 0.
    void clear();
    // Every recorded line, oldest first, joined into one text; empty when nothing is recorded.
    // Built once per state of the ring: every newcomer until the next change shares it.
    QByteArray replay() const;
    // The same lines as parts that share the ring's own entries: a newcomer's replay costs
    // no copy, however many newcomers there are.
    QList<QByteArray> replayParts() const;
    // Bytes of lines gone from the ring (overwritten or cleared) that a replay still holds.
    qint64 retiredBytes();

    int HistPos() const { return m_histPos; }
    // Changes with every change of the ring (never back to an earlier value, in any ring): what
    // was made of its replay is stale once it does.
    quint64 version() const { return m_version; }
    // Entry i (0 to 500); an empty text when out of range or not written since the last clear.
    QByteArray entry(int index) const;

private:
    // Lines recorded as a whole run and not yet copied into their entries: the run's text
    // (shared, or one copy for the whole run) and where each line ends in it.
    struct Pending
    {
        QByteArray text;
        qsizetype start; // where the run's first line begins in text
        std::vector<qsizetype> ends;
        size_t first; // the first line still in the ring
    };

    void invalidate();
    // The entry is about to be overwritten: if a replay still shares it, it is counted.
    void retire(const QByteArray &entry);
    // Copies the pending lines into their entries; every reader of entries calls it first.
    void settle() const;

    // The relay records every delivery but the entries are read only by newcomers and state
    // snapshots, so a run's lines stay pending until then: no copy per relayed line. The
    // entries the pending lines will overwrite are retired and emptied when they are recorded.
    mutable std::array<QByteArray, Size> m_history;
    mutable std::deque<Pending> m_pending;
    mutable int m_pendingLines = 0; // at most Size
    int m_histPos = 0;              // counts the pending lines too
    mutable QByteArray m_replay;    // replay() of the current state, once asked for
    mutable bool m_replayValid = false;
    quint64 m_version = 0;
    QList<QByteArray> m_retired; // gone from the ring, still shared by a replay
    qint64 m_retiredBytes = 0;
};
