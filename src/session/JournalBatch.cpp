/*
 * Writes and reads the batched layout. seal fills in a batch's header and checksum once its
 * records are placed after it. check accepts a batch only when its size, checksum and records are
 * all right. next decodes one record after another, carrying the running time on from the base
 * time. firstTime reads the first record's time from the header and step alone. Varints are
 * bounded as they are read, so a step never takes the time past the largest qint64 and a peer id
 * never exceeds 32 bits.
 */
#include "JournalBatch.h"

#include "Crc32c.h"

#include <algorithm>
#include <limits>

namespace JournalBatch {

namespace {

// Little-endian: the lowest byte goes first.
void store32(char *at, quint32 value)
{
    at[0] = char(value);
    at[1] = char(value >> 8);
    at[2] = char(value >> 16);
    at[3] = char(value >> 24);
}

quint32 get32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// A varint of at most `max`, not past `end`.
bool getVarint(const char **p, const char *end, quint64 max, quint64 *value)
{
    quint64 result = 0;
    // At most ten bytes are taken (shifts 0, 7, … 63). A value whose tenth byte still has the high
    // bit set is refused, and so is one that runs into `end`.
    for (int shift = 0; shift < 64 && *p < end; shift += 7) {
        const auto byte = quint8(*(*p)++);
        const quint64 bits = quint64(byte & 0x7f);
        // Bits that would fall off the top are refused. At shift 63 only a final 0 or 1 fits: a
        // tenth byte of 0x02 gives 2 > 1, so false.
        if (shift > 0 && bits > (std::numeric_limits<quint64>::max() >> shift))
            return false;
        result |= bits << shift;
        if (!(byte & 0x80)) {
            *value = result;
            // Over `max` is refused, though *p has already moved past the varint.
            return result <= max;
        }
    }
    return false;
}

// How far a record's step may take the time before it without passing the largest time.
quint64 maxStep(qint64 timeMs)
{
    // Negative times count as 0. For timeMs = max - 5 a step of at most 5 is taken.
    return quint64(std::numeric_limits<qint64>::max() - std::max<qint64>(timeMs, 0));
}

} // namespace

// Bytes 0–3 hold the CRC, 4–7 the size, 8–15 the base time (low word first). The CRC covers bytes
// 4 onward through the records, so it is stored last, after the fields it covers.
void seal(char *at, qsizetype size, qint64 baseMs)
{
    store32(at + 4, quint32(size));
    store32(at + 8, quint32(quint64(baseMs)));
    store32(at + 12, quint32(quint64(baseMs) >> 32));
    store32(at, Crc32c::of(at + 4, 12 + size));
}

qint64 baseTime(const char *bytes)
{
    // A negative base time round-trips through the unsigned halves.
    return qint64(quint64(get32(bytes + 8)) | quint64(get32(bytes + 12)) << 32);
}

bool next(QByteArrayView batch, qsizetype *at, qint64 *timeMs, JournalRecord *record)
{
    const char *end = batch.data() + batch.size();
    const char *p = batch.data() + *at;
    if (p >= end)
        return false;
    const auto kind = quint8(*p++);
    const qint64 max = JournalRecord::maxData(kind);
    quint64 step = 0;
    quint64 peer = 0;
    quint64 size = 0;
    // An unknown kind (max -1) is refused. The step may not overflow the time, the peer must fit
    // 32 bits, and the size must fit both the kind's limit and the bytes left in the batch.
    if (max < 0 || !getVarint(&p, end, maxStep(*timeMs), &step) ||
        !getVarint(&p, end, std::numeric_limits<quint32>::max(), &peer) ||
        !getVarint(&p, end, quint64(max), &size) || qint64(size) > end - p)
        return false;
    *timeMs += qint64(step);
    record->kind = JournalRecord::Kind(kind);
    record->timeMs = *timeMs;
    record->peer = quint32(peer);
    // Not copied: the data stays valid only while the batch's bytes do.
    record->data = QByteArray::fromRawData(p, qsizetype(size));
    *at = (p - batch.data()) + qsizetype(size);
    return true;
}

qint64 firstTime(QByteArrayView bytes)
{
    // The header, the kind byte and at least one step byte are needed.
    if (bytes.size() < HeaderSize + 2)
        return -1;
    const qint64 base = baseTime(bytes.data());
    const char *p = bytes.data() + HeaderSize + 1; // past the kind
    quint64 step = 0;
    if (JournalRecord::maxData(quint8(bytes[HeaderSize])) < 0 ||
        !getVarint(&p, bytes.data() + bytes.size(), maxStep(base), &step))
        return -1;
    return base + qint64(step);
}

// A size of 0 or above MaxRecordBytes is Damaged at once, so a torn header holding a wild size is
// not waited on as Short.
JournalRecord::Read check(QByteArrayView bytes, qsizetype *used, bool verified)
{
    if (bytes.size() < HeaderSize)
        return JournalRecord::Read::Short;
    const char *p = bytes.data();
    const quint32 size = get32(p + 4);
    if (size == 0 || qint64(size) > MaxRecordBytes)
        return JournalRecord::Read::Damaged;
    const qsizetype total = HeaderSize + qsizetype(size);
    if (bytes.size() < total)
        return JournalRecord::Read::Short;
    if (!verified) {
        if (Crc32c::of(p + 4, 12 + qsizetype(size)) != get32(p))
            return JournalRecord::Read::Damaged;
        // The records fill the batch exactly.
        const QByteArrayView batch = bytes.first(total);
        qsizetype at = HeaderSize;
        qint64 time = baseTime(p);
        JournalRecord record;
        // Every record must parse, and the last must end exactly at `total`. next never reads past
        // the cut, so a leftover byte or a record crossing the end fails.
        while (at < total) {
            if (!next(batch, &at, &time, &record))
                return JournalRecord::Read::Damaged;
        }
    }
    *used = total;
    return JournalRecord::Read::Whole;
}

} // namespace JournalBatch
