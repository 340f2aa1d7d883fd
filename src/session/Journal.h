#pragma once

#include "JournalRecord.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

class Canvas;
class Picture;

// The room's journal: every line the room takes, with its arrival time and its peer's id,
// appended to segment files in a folder (see JournalRecord for the layout). Lines gather in
// memory and are written by a timer, so about a second at most is lost on a crash and the
// relay never writes a line at a time; a backlog of MaxBuffered bytes is written at once. A
// full segment is followed by the next once the relay run that filled it has ended. Every segment
// begins with a checkpoint of the picture, and another follows every CheckpointLines lines, so any
// moment is rebuilt from a picture and the lines after it. The newest segment's torn or
// damaged tail is cut off at start; past the size bound the oldest segments go.
class Journal : public QObject
{
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 1000;
    static constexpr int CheckpointLines = 4096;
    static constexpr int CheckpointSpacingMs = 250; // a flood waits for the timer's flush
    static constexpr qint64 MaxSegmentBytes = 8 * 1024 * 1024;
    static constexpr qsizetype MaxBuffered = 64 * 1024;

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
    // A line the room took from the slot (0: the server's own) at `timeMs` (from now(): the
    // lines of one delivery share it).
    void line(int slot, QByteArrayView line, qint64 timeMs);
    // The canvas's picture replaced by the server (undo-clear, rewind).
    void pictureReplaced();
    // Writes what is buffered now.
    void flush();

    // The size of a segment before the next one begins.
    qint64 segmentBytes() const { return m_segmentBytes; }

signals:
    void opened(const QString &dir, int segments);
    // The segment ended in bytes that are no whole record: cut to its whole records.
    void tailCut(const QString &path, qint64 kept, qint64 dropped);
    void segmentRemoved(const QString &path);
    void writeFailed(const QString &error);

private:
    bool full() const;
    bool openSegment(QString *error);
    void checkpoint(JournalRecord::Kind kind);
    void write();
    void bound();
    void cutTail();

    QString m_dir;
    qint64 m_maxBytes;
    qint64 m_segmentBytes;
    Canvas &m_canvas;
    QTimer m_timer;
    QByteArray m_buffer;
    std::vector<quint32> m_peers; // by slot
    int m_fd = -1;
    quint64 m_number = 0;  // the open segment's
    qint64 m_written = 0;  // bytes of the open segment
    qint64 m_lastTime = 0; // times never go back, so the records are in time order
    int m_sinceCheckpoint = 0;
    qint64 m_segmentLines = 0;   // lines in the open segment: one holding a picture alone is full
    bool m_failing = false;      // the last write failed: told once until one succeeds
    bool m_flushQueued = false;  // flush() runs once the event loop is back (a checkpoint, a roll)
    qint64 m_lastCheckpoint = 0; // when the latest picture was taken
};
