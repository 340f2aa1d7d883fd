#pragma once

#include "JournalRecord.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The segment files of a journal folder: "00000001.qbj", "00000002.qbj", ..., the oldest
// first. Anything else in the folder is left alone; a link or a name out of that form is
// no segment.
namespace JournalSegments {

// The longest segment read back whole.
constexpr qint64 MaxSegment = qint64(256) * 1024 * 1024;

struct Segment
{
    quint64 number = 0;
    QString path;
    qint64 size = 0;
};

std::vector<Segment> list(const QString &dir);
QString name(quint64 number);

// What reading a segment found: the records passed to the visitor, the bytes of whole
// records, and whether something follows them that is no whole record (a torn or damaged
// tail) or the header is wrong.
struct Scan
{
    bool readable = false; // the file could be opened and its header is right
    qint64 wholeBytes = 0; // the header and the whole records
    qint64 fileBytes = 0;
    QString why; // when not readable
};
// Reads the segment's records in order; the visitor returns false to stop early.
Scan read(const QString &path, const std::function<bool(const JournalRecord &)> &visit);

// The segment's bytes (at most MaxSegment), or nothing with the reason; a wrong header is
// refused too.
std::optional<QByteArray> load(const QString &path, QString *why);
// The whole records of a loaded segment from the offset `from` on, in order, each with its
// offset; the record's data shares `bytes` (copy what is kept). The visitor returns false to
// stop. Records before `checked` were read whole before: their checksums are not taken again.
// Returns where the whole records read end.
qsizetype scan(const QByteArray &bytes, qsizetype from,
               const std::function<bool(const JournalRecord &, qsizetype)> &visit,
               qsizetype checked = 0);
// The first record's time, or -1 when the segment holds none.
qint64 firstTime(const QString &path);

} // namespace JournalSegments
