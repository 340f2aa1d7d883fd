/*
 * Finds, loads and walks the segment files of a journal folder. list orders the segments by their
 * number. load and read take a whole segment through StateFile, up to MaxSegment, and refuse one
 * without a journal header. scan walks either layout from an offset, skipping checksums that an
 * earlier scan already found right, and returns where the whole records end. firstTime reads only
 * a file's first bytes.
 */
#include "JournalSegments.h"

#include "JournalBatch.h"
#include "StateFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace JournalSegments {

QString name(quint64 number)
{
    // Zero-padded to 8 digits, longer when needed: 42 gives "00000042.qbj".
    return QStringLiteral("%1.qbj").arg(number, 8, 10, QLatin1Char('0'));
}

std::vector<Segment> list(const QString &dir)
{
    std::vector<Segment> segments;
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("*.qbj")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        const QString base = file.completeBaseName();
        bool ok = false;
        const quint64 number = base.toULongLong(&ok);
        // Only names that round-trip through name() count. "042.qbj" or "00000042a.qbj" are passed
        // over.
        if (!ok || base.size() < 8 || file.isSymLink() || name(number) != file.fileName())
            continue;
        segments.push_back({number, file.filePath(), file.size()});
    }
    // By number, not by text: "100000000" would sort before "99999999" as text.
    std::sort(segments.begin(), segments.end(),
              [](const Segment &a, const Segment &b) { return a.number < b.number; });
    return segments;
}

std::optional<QByteArray> load(const QString &path, QString *why)
{
    StateFile::Contents contents = StateFile::read(path, MaxSegment);
    if (contents.status != StateFile::Contents::Status::Read) {
        *why = contents.status == StateFile::Contents::Status::Missing ? QStringLiteral("missing")
                                                                       : contents.why;
        return std::nullopt;
    }
    if (!JournalRecord::isHeader(contents.data)) {
        *why = QStringLiteral("no journal header");
        return std::nullopt;
    }
    return std::move(contents.data);
}

qsizetype scan(const QByteArray &bytes, qsizetype from,
               const std::function<bool(const JournalRecord &, qsizetype)> &visit,
               qsizetype checked)
{
    // Never before the segment header.
    qsizetype at = std::max<qsizetype>(from, JournalRecord::HeaderSize);
    JournalRecord record;
    if (JournalRecord::version(bytes) == 1) {
        // When `at` reaches the end, the empty slice reads Short and the loop ends.
        while (at <= bytes.size()) {
            qsizetype used = 0;
            // Records below `checked` were found right before; their CRC is not taken again.
            if (JournalRecord::read(QByteArrayView(bytes).sliced(at), &record, &used, true,
                                    at < checked) != JournalRecord::Read::Whole)
                break;
            if (!visit(record, at))
                break;
            at += used;
        }
        return at;
    }
    // Batches: each is checked whole before any of its records is seen.
    while (at <= bytes.size()) {
        qsizetype used = 0;
        const QByteArrayView rest = QByteArrayView(bytes).sliced(at);
        if (JournalBatch::check(rest, &used, at < checked) != JournalRecord::Read::Whole)
            break;
        const QByteArrayView batch = rest.first(used);
        qsizetype in = JournalBatch::HeaderSize;
        qint64 time = JournalBatch::baseTime(batch.data());
        while (JournalBatch::next(batch, &in, &time, &record)) {
            if (!visit(record, at))
                return at;
        }
        at += used;
    }
    return at;
}

Scan read(const QString &path, const std::function<bool(const JournalRecord &)> &visit)
{
    Scan scan;
    const StateFile::Contents contents = StateFile::read(path, MaxSegment);
    if (contents.status != StateFile::Contents::Status::Read) {
        scan.why = contents.status == StateFile::Contents::Status::Missing
                       ? QStringLiteral("missing")
                       : contents.why;
        return scan;
    }
    // fileBytes beyond wholeBytes is the part that is not whole records.
    scan.fileBytes = contents.data.size();
    if (!JournalRecord::isHeader(contents.data)) {
        scan.why = QStringLiteral("no journal header");
        return scan;
    }
    scan.readable = true;
    // Copies of the records: the visitor may keep them.
    scan.wholeBytes = JournalSegments::scan(contents.data, JournalRecord::HeaderSize,
                                            [&](const JournalRecord &shared, qsizetype) {
                                                JournalRecord record = shared;
                                                // The shared data points into `contents`, which ends
                                                // with this call; detach gives each copy its own
                                                // bytes.
                                                record.data.detach();
                                                return visit(record);
                                            });
    return scan;
}

qint64 firstTime(const QString &path)
{
    // The header and the first record's fixed fields only: the data can be a large picture.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    // Version 1: the record's size, kind and padding, then the time. Version 2: the batch's
    // header, then the first record's kind and its step from the base time (at most 10 bytes).
    char head[JournalRecord::HeaderSize + JournalBatch::HeaderSize + 11];
    qsizetype got = 0;
    // Short reads are continued; end of file or an error stops with what was read.
    while (got < qsizetype(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - size_t(got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    const QByteArrayView bytes(head, got);
    switch (JournalRecord::version(bytes)) {
    case 1: {
        // Version 1's time is little-endian at bytes 8–15 of the first record.
        if (got < JournalRecord::HeaderSize + 20)
            return -1;
        const auto *b =
            reinterpret_cast<const unsigned char *>(head + JournalRecord::HeaderSize + 8);
        quint64 time = 0;
        for (int i = 7; i >= 0; --i)
            time = time << 8 | b[i];
        return qint64(time);
    }
    case 2:
        // -1 when the file ends before the step does.
        return JournalBatch::firstTime(bytes.sliced(JournalRecord::HeaderSize));
    default:
        return -1;
    }
}

} // namespace JournalSegments
