#pragma once

#include "JournalBatch.h"
#include "JournalFault.h"
#include "JournalRecord.h"
#include "raster/Picture.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The journal's own thread: cuts the runs of lines the room's thread handed over into records,
// seals each batch of records with its checksum, encodes the pictures as PNG, writes the
// segment files in order, begins the next segment and removes the oldest past the bound. The
// room's thread only copies each delivery's lines (see Journal); a queue of at most
// MaxQueuedBytes lies between them, so memory stays bounded whatever the disk does: what does
// not fit is refused and the room's thread counts it as lost.
class JournalWriter : public std::enable_shared_from_this<JournalWriter>
{
public:
    // What the room's thread gathered: runs back to back, each a RunHeader and then whole lines
    // (LF-ended, as they arrived) from one peer at one time. The records are cut here.
    struct RunHeader
    {
        qint64 timeMs; // never earlier than the run before
        quint32 peer;
        quint32 size; // bytes of lines that follow
    };
    struct Batch
    {
        std::vector<char> bytes; // its size is the capacity; `used` of it hold runs
        qsizetype used = 0;
        qint64 records = 0; // lines in the runs that the journal keeps

        void reset()
        {
            used = 0;
            records = 0;
        }
        // Places the header; returns where its `size` bytes of lines go, the batch grown when
        // they are more than the rest of it.
        char *place(const RunHeader &header)
        {
            const size_t end = size_t(used) + sizeof(RunHeader) + header.size;
            if (end > bytes.size())
                bytes.resize(end);
            char *at = bytes.data() + used;
            std::memcpy(at, &header, sizeof header);
            used = qsizetype(end);
            return at + sizeof header;
        }
    };

    struct Event
    {
        enum class Type
        {
            Failed,        // fault, path, error (errno)
            Resumed,       // written again after `lost` lines were lost
            SegmentRemoved // path
        };
        Type type = Type::Failed;
        JournalFault fault = JournalFault::Write;
        QString path;
        int error = 0;
        qint64 lost = 0;
    };
    using Sink = std::function<void(const Event &)>;

    static constexpr qint64 MaxQueuedBytes = 32 * 1024 * 1024;
    // A batch of records is written once it holds this many bytes; the last record may begin
    // just short of it.
    static constexpr qsizetype RecordBatchBytes = 64 * 1024;
    static constexpr qsizetype RecordBatchCapacity =
        RecordBatchBytes + JournalBatch::MaxRecordOverhead + JournalRecord::MaxLine;
    // A picture after this many times its own raw size in lines is stored rather than deflated.
    static constexpr int StoredPictureRatio = 16;

    JournalWriter(const QString &dir, qint64 maxBytes, qint64 segmentBytes);
    ~JournalWriter();

    // Where its events go: called on the writer's thread once run() has begun.
    void setSink(Sink sink);

    // Before the thread starts, on the caller's thread: cuts the newest segment's torn tail
    // (*cutPath, *kept, *dropped when it did), returns the time of its last record (0: none).
    qint64 cutTail(QString *cutPath, qint64 *kept, qint64 *dropped);
    // Before the thread starts: opens the first segment with the picture; false with a reason.
    bool open(const Picture &picture, qint64 timeMs, QString *error);
    // Starts the thread (which holds the writer until it ends: see stop()).
    void start();

    // On the room's thread: hand over work; false (nothing taken) when the queue has no room.
    bool pushBatch(Batch &&batch);
    enum class PictureKind
    {
        Checkpoint, // in the open segment
        Replaced,   // the picture was replaced
        Roll        // the next segment, beginning with this picture
    };
    bool pushPicture(PictureKind kind, const Picture &picture, qint64 timeMs);
    // An empty batch of at least `capacity` bytes, reused from the writer when it has one.
    Batch emptyBatch(qsizetype capacity);
    // Waits, at most `timeoutMs`, until everything handed over is written; no events are
    // processed meanwhile. False when the time ran out.
    bool waitWritten(int timeoutMs);
    // Ends the thread once the queue is written, waiting at most `timeoutMs`: false when the
    // writer is still stuck (it is left to end on its own, telling nobody).
    bool stop(int timeoutMs);

    // The open segment is full (or none is open): the next picture should begin another.
    bool wantsRoll() const { return m_wantsRoll.load(std::memory_order_relaxed); }
    // Lines were lost in a write: the next picture makes the journal whole again.
    bool wantsCheckpoint() const { return m_wantsCheckpoint.load(std::memory_order_relaxed); }

private:
    struct Item
    {
        enum class Type
        {
            Lines,
            Picture,
            Stop
        };
        Type type = Type::Lines;
        Batch batch;
        PictureKind kind = PictureKind::Checkpoint;
        Picture picture;
        qint64 timeMs = 0;
        qint64 bytes = 0; // counted against MaxQueuedBytes
    };

    bool push(Item &&item);
    void run();
    void process(Item &item);
    void writeLines(const Batch &batch);
    // A line of the run under `header` as a record in m_records, written once they fill a batch.
    void addRecord(const RunHeader &header, QByteArrayView line);
    void writeRecords(); // the records gathered in m_records, as one batch
    void writePicture(JournalRecord::Kind kind, const Picture &picture, qint64 timeMs);
    bool openSegment(int *error, QString *path);
    bool write(const char *data, qsizetype size, qint64 lines);
    void fail(JournalFault fault, const QString &path, int error, qint64 lines);
    void tell(const Event &event);
    void updateWants();
    void bound();
    QString segmentPath() const;

    const QString m_dir;
    const qint64 m_maxBytes;
    const qint64 m_segmentBytes;

    // The writer's own, touched by its thread alone once it runs.
    int m_fd = -1;
    quint64 m_number = 0;        // the open segment's
    qint64 m_written = 0;        // bytes of the open segment
    qint64 m_segmentLines = 0;   // lines in it: one holding a picture alone is not full
    bool m_failing = false;      // told once until a write succeeds
    qint64 m_lost = 0;           // lines lost since the failure
    QByteArray m_picture;        // a picture record being written
    std::vector<char> m_records; // a batch of records being cut from the runs
    qsizetype m_recordsUsed = JournalBatch::HeaderSize;
    qint64 m_recordCount = 0;
    qint64 m_baseMs = 0;    // the batch's first record's time
    qint64 m_lastMs = 0;    // the latest record's, which the next one's step is from
    qint64 m_lineBytes = 0; // bytes of lines written since the latest picture

    std::mutex m_mutex; // guards what follows
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::vector<Batch> m_spare; // written batches, for reuse
    qint64 m_queuedBytes = 0;
    quint64 m_pushed = 0; // items handed over
    quint64 m_done = 0;   // items written
    bool m_ended = false; // the thread's loop has ended
    Sink m_sink;

    std::atomic<bool> m_wantsRoll{false};
    std::atomic<bool> m_wantsCheckpoint{false};
    std::thread m_thread;
};
