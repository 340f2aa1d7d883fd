#pragma once

#include "JournalFault.h"
#include "JournalWriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstring>
#include <memory>
#include <vector>

class Canvas;

// The room's journal: every line the room takes, with its arrival time and its peer's id,
// appended to segment files in a folder (see JournalBatch for the layout). The room's thread
// only copies each delivery's lines, as one run, into a batch in memory; a JournalWriter
// thread cuts them into records, seals them with their checksum, encodes the pictures and
// writes. A batch is handed over when it is full or by a timer, so about a second at most is
// lost on a crash. A full segment is followed by the next once the relay run that filled it
// has ended. Every segment begins with a checkpoint of the picture, and another follows every
// CheckpointLines lines, so any moment is rebuilt from a picture and the lines after it. The
// newest segment's torn or damaged tail is cut off at start; past the size bound the oldest
// segments go.
//
// When the disk falls so far behind that the writer's queue is full, the room does not wait
// for it: lines are counted as lost (and told once) until a picture fits in the queue again,
// which makes the journal whole from there on.
class Journal : public QObject
{
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 1000;
    static constexpr int CheckpointLines = 4096;
    static constexpr int CheckpointSpacingMs = 250; // a flood waits for the timer's flush
    static constexpr qint64 MaxSegmentBytes = 8 * 1024 * 1024;
    // Handed over at this many bytes of runs; a longer run grows the batch.
    static constexpr qsizetype BatchBytes = 64 * 1024;
    static constexpr qsizetype BatchCapacity = 2 * BatchBytes; // most deliveries fit the rest
    // How long a rewind waits for the writer, and the process's end for the last writes.
    static constexpr int WrittenWaitMs = 5000;
    static constexpr int StopWaitMs = 10000;

    Journal(const QString &dir, qint64 maxBytes, Canvas &canvas, QObject *parent = nullptr);
    ~Journal() override;

    QString dir() const { return m_dir; }
    // Creates the folder, cuts a torn tail and opens a new segment that starts with the
    // canvas's picture; false with a reason when the folder cannot be used.
    bool start(QString *error);

    // A peer's id by its slot, for the lines that come from it.
    void setPeer(int slot, quint32 id);
    // The time of lines arriving now, ms since 1970 (UTC): never earlier than the last one.
    qint64 now();
    // A run of whole lines (LF-ended) the room took from the slot (0: the server's own) at
    // `timeMs` (from now(): the lines of one delivery share it), of which `kept` are history
    // (JournalRecord::isHistory).
    // Inline, and only a copy: the room's thread does this for every delivery it relays; the
    // writer cuts the records.
    void lines(int slot, QByteArrayView run, qint64 kept, qint64 timeMs)
    {
        if (!m_writer || kept <= 0)
            return;
        if (m_behind) {
            m_lost += kept; // until a picture makes the journal whole again
            return;
        }
        JournalWriter::RunHeader header;
        header.peer = slot > 0 && size_t(slot) < m_peers.size() ? m_peers[size_t(slot)] : 0;
        header.timeMs = timeMs > m_lastTime ? timeMs : m_lastTime;
        header.size = quint32(run.size());
        m_lastTime = header.timeMs; // steps are never negative
        std::memcpy(m_batch.place(header), run.data(), size_t(run.size()));
        m_batch.records += kept;
        m_sinceCheckpoint += kept;
        if (m_batch.used >= BatchBytes)
            handOver();
        // Inside a relay run the picture lags the lines, so no checkpoint here: once the run
        // has ended, and at most every CheckpointSpacingMs, since each costs a copy of it.
        if (m_sinceCheckpoint >= CheckpointLines && !m_flushQueued &&
            timeMs - m_lastCheckpoint >= CheckpointSpacingMs)
            queueFlush();
    }
    // One line, LF-ended, that the journal keeps.
    void line(int slot, QByteArrayView line, qint64 timeMs) { lines(slot, line, 1, timeMs); }
    // The canvas's picture replaced by the server (undo-clear, rewind).
    void pictureReplaced();
    // Hands what gathered to the writer; begins the next segment or takes a checkpoint when
    // one is due.
    void flush();
    // flush(), then waits (at most WrittenWaitMs, no events processed) until the files hold
    // everything handed over: for reading the journal back. False when the writer is behind.
    bool sync();

    // The size of a segment before the next one begins.
    qint64 segmentBytes() const { return m_segmentBytes; }

signals:
    void opened(const QString &dir, int segments);
    // The segment ended in bytes that are no whole record: cut to its whole records.
    void tailCut(const QString &path, qint64 kept, qint64 dropped);
    void segmentRemoved(const QString &path);
    // Lines are lost from now on (path: the segment; error: errno, 0 for Behind), told once...
    void failed(JournalFault fault, const QString &path, int error);
    // ...until the journal is whole again, `lost` lines later.
    void resumed(qint64 lost);

private:
    void queueFlush();
    void handOver();
    bool takePicture(JournalWriter::PictureKind kind);
    void lose(qint64 lines);
    void tell(const JournalWriter::Event &event);

    QString m_dir;
    qint64 m_maxBytes;
    qint64 m_segmentBytes;
    Canvas &m_canvas;
    QTimer m_timer;
    std::shared_ptr<JournalWriter> m_writer; // none until started
    JournalWriter::Batch m_batch;
    std::vector<quint32> m_peers; // by slot
    qint64 m_lastTime = 0;        // times never go back, so the records are in time order
    int m_sinceCheckpoint = 0;
    bool m_behind = false;       // the writer's queue was full: lines are lost until a picture
    qint64 m_lost = 0;           // lines lost meanwhile
    bool m_flushQueued = false;  // flush() runs once the event loop is back (a checkpoint, a roll)
    qint64 m_lastCheckpoint = 0; // when the latest picture was taken
};
