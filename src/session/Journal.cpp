#include "Journal.h"

#include "JournalSegments.h"
#include "canvas/Canvas.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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
    if (!m_writer)
        return;
    // Everything the room took is written before the process ends; a disk that hangs is left
    // behind after StopWaitMs.
    handOver();
    m_writer->stop(StopWaitMs);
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
    auto writer = std::make_shared<JournalWriter>(m_dir, m_maxBytes, m_segmentBytes);
    // Before the thread runs, its events are told here, in order, once it is set up.
    std::vector<JournalWriter::Event> early;
    writer->setSink([&early](const JournalWriter::Event &event) { early.push_back(event); });
    QString cut;
    qint64 kept = 0;
    qint64 dropped = 0;
    m_lastTime = writer->cutTail(&cut, &kept, &dropped);
    if (!cut.isEmpty())
        emit tailCut(cut, kept, dropped);
    m_lastCheckpoint = now();
    if (!writer->open(m_canvas.pixels(), m_lastCheckpoint, error))
        return false;
    writer->setSink([this](const JournalWriter::Event &event) {
        // From the writer's thread to this object's: the signals are emitted there.
        QMetaObject::invokeMethod(
            this, [this, event] { tell(event); }, Qt::QueuedConnection);
    });
    for (const JournalWriter::Event &event : early)
        tell(event);
    m_batch = writer->emptyBatch(BatchCapacity);
    writer->start();
    m_writer = std::move(writer);
    emit opened(m_dir, int(JournalSegments::list(m_dir).size()));
    m_timer.start();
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

qint64 Journal::now()
{
    m_lastTime = std::max(m_lastTime, QDateTime::currentMSecsSinceEpoch());
    return m_lastTime;
}

void Journal::queueFlush()
{
    m_flushQueued = true;
    QTimer::singleShot(0, this, &Journal::flush);
}

void Journal::handOver()
{
    if (m_batch.records == 0)
        return;
    const qint64 records = m_batch.records;
    if (!m_writer->pushBatch(std::move(m_batch))) {
        // The queue is full: these lines are lost, and so is every line until a picture fits.
        m_batch.reset();
        lose(records);
        return;
    }
    m_batch = m_writer->emptyBatch(BatchCapacity);
    // Not here: inside a relay run the canvas lags the lines the next segment's picture follows.
    if (m_writer->wantsRoll() && !m_flushQueued)
        queueFlush();
}

void Journal::lose(qint64 lines)
{
    if (!m_behind)
        emit failed(JournalFault::Behind, m_dir, 0);
    m_behind = true;
    m_lost += lines;
    if (!m_flushQueued)
        queueFlush();
}

bool Journal::takePicture(JournalWriter::PictureKind kind)
{
    const qint64 time = now();
    if (!m_writer->pushPicture(kind, m_canvas.pixels(), time))
        return false;
    m_lastCheckpoint = time;
    m_sinceCheckpoint = 0;
    if (m_behind) {
        m_behind = false;
        emit resumed(m_lost);
        m_lost = 0;
    }
    return true;
}

void Journal::pictureReplaced()
{
    if (!m_writer)
        return;
    handOver();
    if (!takePicture(JournalWriter::PictureKind::Replaced))
        lose(0);
}

void Journal::flush()
{
    m_flushQueued = false;
    if (!m_writer)
        return;
    handOver();
    // Pictures keep their spacing, whatever asks for them (a flood makes longer segments; a
    // failing disk is not asked again and again).
    if (QDateTime::currentMSecsSinceEpoch() - m_lastCheckpoint < CheckpointSpacingMs)
        return;
    // The next segment begins with the picture; one that could not be created is tried again.
    if (m_writer->wantsRoll())
        takePicture(JournalWriter::PictureKind::Roll);
    else if (m_behind || m_writer->wantsCheckpoint() || m_sinceCheckpoint >= CheckpointLines)
        takePicture(JournalWriter::PictureKind::Checkpoint);
}

bool Journal::sync()
{
    flush();
    return m_writer && m_writer->waitWritten(WrittenWaitMs);
}

void Journal::tell(const JournalWriter::Event &event)
{
    switch (event.type) {
    case JournalWriter::Event::Type::Failed:
        emit failed(event.fault, event.path, event.error);
        break;
    case JournalWriter::Event::Type::Resumed:
        emit resumed(event.lost);
        break;
    case JournalWriter::Event::Type::SegmentRemoved:
        emit segmentRemoved(event.path);
        break;
    }
}
