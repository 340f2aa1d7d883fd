/*
 * Writes the journal on its own thread. The room's thread hands over line batches and pictures
 * through pushBatch and pushPicture, which queue them under m_mutex; the thread begun by start()
 * takes them in order in run(), cuts lines into checksummed record batches, encodes pictures as
 * PNG and appends both to the open segment. cutTail and open come first, on the caller's thread;
 * after start the descriptor, segment number and record buffers belong to the writer's thread
 * alone. A failure is told once through the sink until a write succeeds again, and wantsRoll and
 * wantsCheckpoint tell the room's thread what its next picture should do.
 */
#include "JournalWriter.h"

#include "JournalSegments.h"
#include "PngFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

JournalWriter::JournalWriter(const QString &dir, qint64 maxBytes, qint64 segmentBytes)
    : m_dir(dir), m_maxBytes(maxBytes), m_segmentBytes(segmentBytes)
{
}

JournalWriter::~JournalWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void JournalWriter::setSink(Sink sink)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

qint64 JournalWriter::cutTail(QString *cutPath, qint64 *kept, qint64 *dropped)
{
    // Segments come oldest first, so back() is the newest; an empty folder leaves m_number at 0,
    // and the first segment opened is then number 1.
    const std::vector<JournalSegments::Segment> segments = JournalSegments::list(m_dir);
    if (segments.empty())
        return 0;
    const JournalSegments::Segment &newest = segments.back();
    // Keeping the newest number means openSegment's increment creates the segment after it and
    // never reopens a name already in use.
    m_number = newest.number;
    qint64 last = 0;
    const JournalSegments::Scan scan =
        JournalSegments::read(newest.path, [&last](const JournalRecord &record) {
            last = record.timeMs;
            return true;
        });
    // A file larger than MaxSegment is left in place, and the out-parameters are set only when the
    // removal succeeded.
    if (!scan.readable) {
        // Not even the header is whole: nothing of it can be read back.
        if (scan.fileBytes <= JournalSegments::MaxSegment && QFile::remove(newest.path)) {
            *cutPath = newest.path;
            *kept = 0;
            *dropped = scan.fileBytes;
        }
        return std::max<qint64>(last, 0);
    }
    // Nothing follows the whole records: the file is not touched, and the out-parameters keep
    // whatever the caller put in them.
    if (scan.wholeBytes == scan.fileBytes)
        return std::max<qint64>(last, 0);
    // O_NOFOLLOW refuses a symbolic link in the segment's place. ftruncate drops exactly fileBytes
    // - wholeBytes: a file of 4,100 bytes with 4,096 whole loses 4.
    const int fd = ::open(QFile::encodeName(newest.path).constData(),
                          O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && ::ftruncate(fd, scan.wholeBytes) == 0) {
        *cutPath = newest.path;
        *kept = scan.wholeBytes;
        *dropped = scan.fileBytes - scan.wholeBytes;
    }
    if (fd >= 0)
        ::close(fd);
    // A segment with no records leaves last at 0, the value that stands for none.
    return std::max<qint64>(last, 0);
}

bool JournalWriter::open(const Picture &picture, qint64 timeMs, QString *error)
{
    // On failure openSegment stores errno in `number`, which the message turns into text.
    int number = 0;
    QString path;
    if (!openSegment(&number, &path)) {
        *error = QStringLiteral("cannot create %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(number)));
        return false;
    }
    // The first segment begins with a checkpoint picture, so it can be read back without any older
    // segment; bound() may then remove older ones.
    writePicture(JournalRecord::Kind::Checkpoint, picture, timeMs);
    bound();
    // True even when the picture's write failed, as long as the segment stayed open; only a write
    // whose cut-back also failed closes it.
    return m_fd >= 0;
}

void JournalWriter::start()
{
    // The lambda holds a shared_ptr, so the writer lives until run() returns even after every
    // other owner lets go; shared_from_this needs the writer to be owned by a std::shared_ptr
    // already.
    m_thread = std::thread([self = shared_from_this()] { self->run(); });
}

QString JournalWriter::segmentPath() const
{
    return m_dir + QLatin1Char('/') + JournalSegments::name(m_number);
}

// ---- the room's thread ----------------------------------------------------------------------

bool JournalWriter::push(Item &&item)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Only a non-empty queue refuses: an empty one takes any item whole. With 30 MiB queued, a
        // 3 MiB batch is refused; with nothing queued, a 40 MiB picture is taken.
        if (m_ended || (m_queuedBytes > 0 && m_queuedBytes + item.bytes > MaxQueuedBytes))
            return false;
        m_queuedBytes += item.bytes;
        ++m_pushed;
        m_queue.push_back(std::move(item));
    }
    m_changed.notify_all();
    return true;
}

bool JournalWriter::pushBatch(Batch &&batch)
{
    Item item;
    item.type = Item::Type::Lines;
    item.bytes = qint64(batch.bytes.size());
    item.batch = std::move(batch);
    if (push(std::move(item)))
        return true;
    // push moves from `item` only once it accepts it, so on refusal the caller's buffer is still
    // in item.batch.
    batch = std::move(item.batch); // the caller keeps its buffer
    return false;
}

bool JournalWriter::pushPicture(PictureKind kind, const Picture &picture, qint64 timeMs)
{
    const qint64 bytes = qint64(picture.bytesPerLine()) * picture.height();
    {
        // Refused before the copy, which is the largest cost here.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ended || (m_queuedBytes > 0 && m_queuedBytes + bytes > MaxQueuedBytes))
            return false;
    }
    // push checks the room again, since the lock was let go meanwhile and another item may have
    // filled the queue.
    Item item;
    item.type = Item::Type::Picture;
    item.kind = kind;
    item.picture = picture;
    item.timeMs = timeMs;
    item.bytes = bytes;
    return push(std::move(item));
}

JournalWriter::Batch JournalWriter::emptyBatch(qsizetype capacity)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A spare too small for `capacity` is popped and dropped, not put back; a new batch is
        // made when none fits.
        while (!m_spare.empty()) {
            Batch batch = std::move(m_spare.back());
            m_spare.pop_back();
            if (qsizetype(batch.bytes.size()) >= capacity)
                return batch;
        }
    }
    Batch batch;
    // The size of `bytes` is the capacity (used stays 0), so place() grows it only for runs past
    // it.
    batch.bytes.resize(size_t(capacity));
    return batch;
}

bool JournalWriter::waitWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only items handed over before this call are waited for. m_ended wakes the wait once the
    // thread has ended, and even then the result is true only when those items were done.
    const quint64 target = m_pushed;
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_done >= target || m_ended;
    }) && m_done >= target;
}

bool JournalWriter::stop(int timeoutMs)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return true;
        // Queued without the MaxQueuedBytes check and with 0 bytes, so a stop is never refused;
        // run() reaches it only after every item before it.
        Item item;
        item.type = Item::Type::Stop;
        m_queue.push_back(std::move(item));
        ++m_pushed;
    }
    m_changed.notify_all();
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool ended =
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended; });
    if (!ended) {
        // A disk that hangs must not hang the process's end: the thread keeps its own reference
        // and ends when the write returns; its events go nowhere.
        m_sink = nullptr;
        lock.unlock();
        m_thread.detach();
        return false;
    }
    lock.unlock();
    m_thread.join();
    return true;
}

// ---- the writer's thread --------------------------------------------------------------------

void JournalWriter::run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Waits for work; the timeout only bounds each wait.
            while (m_queue.empty())
                m_changed.wait_for(lock, std::chrono::seconds(1));
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A Stop item is counted as done like any other, so waitWritten's counts stay right.
        const bool stopping = item.type == Item::Type::Stop;
        if (!stopping)
            process(item);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // The bytes are released only after the item is written, so the bound also covers the
            // item being written.
            m_queuedBytes -= item.bytes;
            ++m_done;
            // Up to four written line batches are kept, emptied by reset(), for emptyBatch to hand
            // back; any more are freed with the item.
            if (item.type == Item::Type::Lines && m_spare.size() < 4) {
                item.batch.reset();
                m_spare.push_back(std::move(item.batch));
            }
            if (stopping) {
                m_ended = true;
                m_sink = nullptr;
            }
        }
        m_changed.notify_all();
        if (stopping)
            return;
    }
}

void JournalWriter::process(Item &item)
{
    switch (item.type) {
    case Item::Type::Lines:
        writeLines(item.batch);
        break;
    case Item::Type::Picture:
        switch (item.kind) {
        case PictureKind::Checkpoint:
            writePicture(JournalRecord::Kind::Checkpoint, item.picture, item.timeMs);
            break;
        case PictureKind::Replaced:
            writePicture(JournalRecord::Kind::Picture, item.picture, item.timeMs);
            break;
        case PictureKind::Roll: {
            int error = 0;
            QString path;
            if (openSegment(&error, &path)) {
                // The segment stands alone: whatever came before it may be removed.
                writePicture(JournalRecord::Kind::Checkpoint, item.picture, item.timeMs);
                bound();
            } else {
                fail(JournalFault::CreateSegment, path, error, 0);
            }
            break;
        }
        }
        break;
    case Item::Type::Stop:
        break;
    }
    // Recomputed after every item, since the segment may have grown, closed or been replaced.
    updateWants();
}

void JournalWriter::writeLines(const Batch &batch)
{
    // With no segment open, the batch's lines are counted as lost; the Resumed event reports them
    // once a write succeeds.
    if (m_fd < 0) {
        m_lost += batch.records;
        return;
    }
    // Sized once, on first use: room for a full batch plus one more record of the longest line,
    // since writeRecords runs only after the record that crosses RecordBatchBytes.
    if (m_records.empty())
        m_records.resize(size_t(RecordBatchCapacity));
    const char *at = batch.bytes.data();
    const char *const end = at + batch.used;
    // memcpy reads the header, which may be unaligned in the char buffer; a header whose size runs
    // past `used` is cut at the batch's end.
    while (end - at >= qsizetype(sizeof(RunHeader))) {
        RunHeader header;
        std::memcpy(&header, at, sizeof header);
        at += sizeof header;
        const char *const runEnd = at + qMin<qsizetype>(header.size, end - at);
        while (at < runEnd) {
            // Lines are cut after each LF, keeping it; bytes after a run's last LF form one last
            // line of their own. Lines that isHistory refuses are dropped.
            const void *lf = std::memchr(at, '\n', size_t(runEnd - at));
            const char *const next = lf ? static_cast<const char *>(lf) + 1 : runEnd;
            const QByteArrayView line(at, next - at);
            at = next;
            if (JournalRecord::isHistory(line))
                addRecord(header, line);
        }
    }
    // What is left, short of a full batch, is written now, so every handed-over batch ends up on
    // the disk.
    writeRecords();
}

void JournalWriter::addRecord(const RunHeader &header, QByteArrayView line)
{
    if (m_recordCount == 0)
        m_baseMs = m_lastMs = header.timeMs;
    // With m_lastMs at 1,000, a run at 990 gives a step of 0 and a time of 1,000; a run at 1,250
    // gives a step of 250.
    const qint64 time = qMax(header.timeMs, m_lastMs); // steps are never negative
    m_recordsUsed += JournalBatch::place(
        m_records.data() + m_recordsUsed, JournalRecord::Kind::Line, quint64(time - m_lastMs),
        header.peer, line.first(qMin<qsizetype>(line.size(), JournalRecord::MaxLine)));
    m_lastMs = time;
    ++m_recordCount;
    if (m_recordsUsed >= RecordBatchBytes)
        writeRecords();
}

void JournalWriter::writeRecords()
{
    if (m_recordCount == 0)
        return;
    const qint64 records = m_recordCount;
    const qsizetype used = m_recordsUsed;
    // Reset before the write is tried, so even after a failure the next batch starts empty;
    // HeaderSize leaves the front for seal() to fill.
    m_recordCount = 0;
    m_recordsUsed = JournalBatch::HeaderSize;
    if (m_fd < 0) { // a failed write closed the segment
        m_lost += records;
        return;
    }
    JournalBatch::seal(m_records.data(), used - JournalBatch::HeaderSize, m_baseMs);
    // A failed write counts these records as lost through fail(); m_lineBytes, header included,
    // feeds the stored-picture choice.
    if (write(m_records.data(), used, records)) {
        m_segmentLines += records;
        m_lineBytes += used;
    }
}

void JournalWriter::writePicture(JournalRecord::Kind kind, const Picture &picture, qint64 timeMs)
{
    if (m_fd < 0)
        return;
    // Deflate's fastest: taken while the room draws, and read back rarely. Under a flood of
    // lines, where pictures come four a second and deflate would cost as much as a few hundred
    // thousand lines, the picture is stored as it is: a sixth of the work, and at most a
    // sixteenth more bytes than the lines since the last one.
    const qint64 raw = qint64(picture.width()) * picture.height() * 3;
    // Level 0 stores, 1 deflates fastest. A 1,000×500 picture has a raw size of 1,500,000 bytes,
    // so it is stored once 24,000,000 bytes of lines have been written since the last picture.
    const QByteArray png =
        PngFile::encode(picture, m_lineBytes >= StoredPictureRatio * raw ? 0 : 1);
    // Reset whether or not the picture is then written.
    m_lineBytes = 0;
    // A batch of its own.
    m_picture.resize(JournalBatch::HeaderSize + JournalBatch::MaxRecordOverhead + png.size());
    const qsizetype size =
        JournalBatch::place(m_picture.data() + JournalBatch::HeaderSize, kind, 0, 0, png);
    JournalBatch::seal(m_picture.data(), size, timeMs);
    // No lines are lost when a picture fails; once it is written, the journal is whole again and
    // the checkpoint request ends.
    if (write(m_picture.constData(), JournalBatch::HeaderSize + size, 0))
        m_wantsCheckpoint.store(false, std::memory_order_relaxed);
}

bool JournalWriter::openSegment(int *error, QString *path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    ++m_number;
    *path = segmentPath();
    // O_EXCL never opens an existing file, so a name already taken fails with EEXIST.
    m_fd = ::open(QFile::encodeName(*path).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        *error = errno;
        // Tried again under the same name, unless something that is no segment holds it.
        if (*error != EEXIST)
            --m_number;
        return false;
    }
    // Reset before the header is written, so the header counts in m_written, and a header cut
    // short is cut back to 0.
    m_written = 0;
    m_segmentLines = 0;
    const QByteArray header = JournalRecord::header();
    return write(header.constData(), header.size(), 0);
}

bool JournalWriter::write(const char *data, qsizetype size, qint64 lines)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes with data left is reported as ENOSPC.
            const int error = n < 0 ? errno : ENOSPC;
            // A record cut short would end what a reader takes of the segment: back to the
            // whole records. What is not written is dropped, and a picture follows it.
            if (done > 0 && ::ftruncate(m_fd, m_written) != 0) {
                // Cannot be cut: the next segment begins instead.
                ::close(m_fd);
                m_fd = -1;
            }
            fail(JournalFault::Write, segmentPath(), error, lines);
            return false;
        }
        done += n;
    }
    // Only completed writes count, which is the length a cut-back returns to.
    m_written += done;
    if (m_failing) {
        m_failing = false;
        Event event;
        event.type = Event::Type::Resumed;
        event.lost = m_lost;
        tell(event);
        m_lost = 0;
    }
    return true;
}

void JournalWriter::fail(JournalFault fault, const QString &path, int error, qint64 lines)
{
    // Lost lines add up across failures until the next successful write reports them.
    m_lost += lines;
    m_wantsCheckpoint.store(true, std::memory_order_relaxed);
    if (m_failing)
        return;
    m_failing = true;
    Event event;
    event.type = Event::Type::Failed;
    event.fault = fault;
    event.path = path;
    event.error = error;
    tell(event);
}

void JournalWriter::tell(const Event &event)
{
    // The sink runs with m_mutex held, so it must not call any method of this writer that takes
    // the lock.
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink)
        m_sink(event);
}

void JournalWriter::updateWants()
{
    // A picture larger than a segment still leaves room for lines after it.
    m_wantsRoll.store(m_fd < 0 || (m_written >= m_segmentBytes && m_segmentLines > 0),
                      std::memory_order_relaxed);
}

void JournalWriter::bound()
{
    std::vector<JournalSegments::Segment> segments = JournalSegments::list(m_dir);
    qint64 total = 0;
    for (const JournalSegments::Segment &segment : segments)
        total += segment.size;
    for (const JournalSegments::Segment &segment : segments) {
        // Stops at the first segment once the total fits, and never removes the open segment or a
        // later one. Segments of 30 MiB numbered 1 to 4, with 4 open and a bound of 100 MiB: 120
        // MiB, segment 1 removed, 90 MiB, stop.
        if (total <= m_maxBytes || segment.number >= m_number)
            break;
        // A segment that cannot be removed keeps its bytes in the total, and the loop goes on to
        // the next.
        if (QFile::remove(segment.path)) {
            total -= segment.size;
            Event event;
            event.type = Event::Type::SegmentRemoved;
            event.path = segment.path;
            tell(event);
        }
    }
}
