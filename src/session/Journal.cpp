#include "Journal.h"

#include "JournalSegments.h"
#include "PngFile.h"
#include "canvas/Canvas.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

Journal::Journal(const QString &dir, qint64 maxBytes, Canvas &canvas, QObject *parent)
    : QObject(parent), m_dir(dir), m_maxBytes(maxBytes),
      // Sixteen segments or more to the bound, so removing one frees little of the history;
      // at most MaxSegmentBytes, since a rewind reads the whole segment that holds its moment.
      m_segmentBytes(std::clamp<qint64>(maxBytes / 16, 64 * 1024, MaxSegmentBytes)),
      m_canvas(canvas)
{
    m_timer.setInterval(FlushIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &Journal::flush);
}

Journal::~Journal()
{
    if (m_fd >= 0) {
        write();
        ::close(m_fd);
    }
}

bool Journal::start(QString *error)
{
    const QFileInfo info(m_dir);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        *error = QStringLiteral("journal folder %1 is no folder").arg(m_dir);
        return false;
    }
    if (!QDir().mkpath(m_dir)) {
        *error = QStringLiteral("cannot create the journal folder %1").arg(m_dir);
        return false;
    }
    QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    cutTail();
    if (!openSegment(error))
        return false;
    bound();
    emit opened(m_dir, int(JournalSegments::list(m_dir).size()));
    m_timer.start();
    return true;
}

void Journal::cutTail()
{
    const std::vector<JournalSegments::Segment> segments = JournalSegments::list(m_dir);
    if (segments.empty())
        return;
    const JournalSegments::Segment &newest = segments.back();
    m_number = newest.number;
    qint64 last = 0;
    const JournalSegments::Scan scan =
        JournalSegments::read(newest.path, [&last](const JournalRecord &record) {
            last = record.timeMs;
            return true;
        });
    m_lastTime = std::max<qint64>(last, 0);
    if (!scan.readable) {
        // Not even the header is whole: nothing of it can be read back.
        if (scan.fileBytes <= JournalSegments::MaxSegment && QFile::remove(newest.path))
            emit tailCut(newest.path, 0, scan.fileBytes);
        return;
    }
    if (scan.wholeBytes == scan.fileBytes)
        return;
    const int fd = ::open(QFile::encodeName(newest.path).constData(),
                          O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && ::ftruncate(fd, scan.wholeBytes) == 0)
        emit tailCut(newest.path, scan.wholeBytes, scan.fileBytes - scan.wholeBytes);
    if (fd >= 0)
        ::close(fd);
}

bool Journal::openSegment(QString *error)
{
    if (m_fd >= 0)
        ::close(m_fd);
    ++m_number;
    const QString path = m_dir + QLatin1Char('/') + JournalSegments::name(m_number);
    m_fd = ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        *error = QStringLiteral("cannot create %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_written = 0;
    m_segmentLines = 0;
    // The segment stands alone: whatever came before it may be removed.
    m_buffer.prepend(JournalRecord::header());
    checkpoint(JournalRecord::Kind::Checkpoint);
    write();
    return true;
}

void Journal::setPeer(int slot, quint32 id)
{
    if (slot < 0)
        return;
    if (m_peers.size() <= size_t(slot))
        m_peers.resize(size_t(slot) + 1, 0);
    m_peers[size_t(slot)] = id;
}

void Journal::line(int slot, QByteArrayView line, qint64 timeMs)
{
    if (m_fd < 0)
        return;
    const quint32 peer = slot > 0 && size_t(slot) < m_peers.size() ? m_peers[size_t(slot)] : 0;
    JournalRecord::append(m_buffer, JournalRecord::Kind::Line, std::max(timeMs, m_lastTime), peer,
                          line.first(qMin<qsizetype>(line.size(), JournalRecord::MaxLine)));
    ++m_sinceCheckpoint;
    ++m_segmentLines;
    // Inside a relay run the picture lags the lines, so no checkpoint here: once the run has
    // ended, and at most every CheckpointSpacingMs, since each costs a PNG of the picture.
    if (m_sinceCheckpoint >= CheckpointLines && !m_flushQueued &&
        timeMs - m_lastCheckpoint >= CheckpointSpacingMs) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, &Journal::flush);
    }
    if (m_buffer.size() >= MaxBuffered)
        write();
}

void Journal::pictureReplaced()
{
    if (m_fd < 0)
        return;
    checkpoint(JournalRecord::Kind::Picture);
}

void Journal::flush()
{
    m_flushQueued = false;
    if (m_fd < 0)
        return;
    write();
    if (full()) {
        // The next segment's opening picture is the checkpoint.
        QString error;
        if (!openSegment(&error))
            emit writeFailed(error);
        bound();
    } else if (m_sinceCheckpoint >= CheckpointLines) {
        checkpoint(JournalRecord::Kind::Checkpoint);
        write();
    }
}

bool Journal::full() const
{
    // A picture larger than a segment still leaves room for lines after it; and the next
    // segment's picture keeps the checkpoints' spacing (a flood makes longer segments).
    return m_written >= m_segmentBytes && m_segmentLines > 0 &&
           QDateTime::currentMSecsSinceEpoch() - m_lastCheckpoint >= CheckpointSpacingMs;
}

qint64 Journal::now()
{
    m_lastTime = std::max(m_lastTime, QDateTime::currentMSecsSinceEpoch());
    return m_lastTime;
}

void Journal::checkpoint(JournalRecord::Kind kind)
{
    // Deflate's fastest: taken while the room relays, and read back rarely.
    const QByteArray png = PngFile::encode(m_canvas.pixels(), 1);
    m_lastCheckpoint = now();
    JournalRecord::append(m_buffer, kind, m_lastCheckpoint, 0, png);
    m_sinceCheckpoint = 0;
}

void Journal::write()
{
    if (m_buffer.isEmpty() || m_fd < 0)
        return;
    qsizetype done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n =
            ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // What is not written is dropped: memory stays bounded, the server goes on.
            if (!m_failing)
                emit writeFailed(
                    QStringLiteral("writing %1: %2")
                        .arg(m_dir + QLatin1Char('/') + JournalSegments::name(m_number),
                             QString::fromLocal8Bit(std::strerror(errno))));
            m_failing = true;
            m_buffer.clear();
            return;
        }
        done += n;
    }
    m_written += done;
    m_failing = false;
    m_buffer.resize(0); // keeps its capacity for the next lines
    if (full() && !m_flushQueued) {
        // Not here: inside a relay run the canvas lags the lines the next checkpoint follows.
        m_flushQueued = true;
        QTimer::singleShot(0, this, &Journal::flush);
    }
}

void Journal::bound()
{
    std::vector<JournalSegments::Segment> segments = JournalSegments::list(m_dir);
    qint64 total = 0;
    for (const JournalSegments::Segment &segment : segments)
        total += segment.size;
    for (const JournalSegments::Segment &segment : segments) {
        if (total <= m_maxBytes || segment.number >= m_number)
            break;
        if (QFile::remove(segment.path)) {
            total -= segment.size;
            emit segmentRemoved(segment.path);
        }
    }
}
