#pragma once

#include <QByteArray>
#include <QList>
#include <array>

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
    // Entry i (0 to 500); an empty text when out of range or not written since the last clear.
    QByteArray entry(int index) const;

private:
    void invalidate();
    // The entry is about to be overwritten: if a replay still shares it, it is counted.
    void retire(const QByteArray &entry);

    std::array<QByteArray, Size> m_history;
    int m_histPos = 0;
    mutable QByteArray m_replay; // replay() of the current state, once asked for
    mutable bool m_replayValid = false;
    QList<QByteArray> m_retired; // gone from the ring, still shared by a replay
    qint64 m_retiredBytes = 0;
};
