#pragma once

#include "JournalRecord.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <cstring>

// The journal's layout from version 2 on: records gathered in batches, so that a line's record
// carries a few bytes around the line and one checksum covers a whole batch. Numbers are
// little-endian; a varint holds 7 bits a byte, the lowest first, the high bit set on every byte
// but the last (LEB128). A batch is:
//   u32 CRC-32C of the rest of the batch (from the size to its last record's end),
//   u32 the size of its records, i64 its base time (ms since 1970, UTC),
//   records back to back: u8 kind, varint the time's step in ms from the record before (the
//   first one's from the base), varint peer id, varint size of the data, the data.
// A batch holds at least one record and is read whole or not at all.
namespace JournalBatch {

constexpr quint32 Version = 2;
constexpr int HeaderSize = 16;
// The most a record's fields around its data take: kind, step, peer, size.
constexpr int MaxRecordOverhead = 1 + 10 + 5 + 5;
// The largest batch a reader takes: a picture alone, with room to spare.
constexpr qint64 MaxRecordBytes = JournalRecord::MaxPicture + 64 * 1024;

inline char *putVarint(char *at, quint64 value)
{
    while (value >= 0x80) {
        *at++ = char(value | 0x80);
        value >>= 7;
    }
    *at++ = char(value);
    return at;
}

// Places a record at `at` (room for MaxRecordOverhead + data.size() bytes), `step` ms after
// the one before it; returns its size. Inline: the room's thread does this for every line.
inline qsizetype place(char *at, JournalRecord::Kind kind, quint64 step, quint32 peer,
                       QByteArrayView data)
{
    char *p = at;
    *p++ = char(kind);
    p = putVarint(p, step);
    p = putVarint(p, peer);
    p = putVarint(p, quint64(data.size()));
    if (!data.isEmpty())
        std::memcpy(p, data.data(), size_t(data.size()));
    return (p - at) + data.size();
}

// Fills in the header at `at` for the `size` bytes of records placed after it, the base time
// and the checksum.
void seal(char *at, qsizetype size, qint64 baseMs);

// Checks the batch at the start of `bytes`: Whole (*used its size) when its size, checksum and
// every record are right; `verified`: it was found whole before, so it is not checked again.
JournalRecord::Read check(QByteArrayView bytes, qsizetype *used, bool verified = false);

// Reads the record at *at in the batch `batch` (its header first; *at starts at HeaderSize),
// after one of time *timeMs (the base time for the first); moves both on. The record's data
// points into `batch`. False at the batch's end or at a record that is not right.
bool next(QByteArrayView batch, qsizetype *at, qint64 *timeMs, JournalRecord *record);

// The base time of the batch at the start of `bytes` (HeaderSize of them at least).
qint64 baseTime(const char *bytes);
// The time of the first record of the batch at the start of `bytes`, from its header, kind and
// step alone (unchecked: its data may lie beyond them); -1 when they are cut short or wrong.
qint64 firstTime(QByteArrayView bytes);

} // namespace JournalBatch
