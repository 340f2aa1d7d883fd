/*
 * Implements the segment header and the version-1 record layout. header writes the magic, version
 * and header size; version reads them back, accepting only FirstVersion through Version. read
 * decodes one version-1 record and tells a record cut short from one that cannot be right. maxData
 * bounds each kind's data and refuses unknown kinds, for both layouts.
 */
#include "JournalRecord.h"

#include "Crc32c.h"

#include <cstring>

namespace {

void put32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.append(bytes, 4);
}

quint32 get32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint32 checksum(const char *from, qsizetype length)
{
    return Crc32c::of(from, length);
}

} // namespace

qint64 JournalRecord::maxData(quint8 kind)
{
    // Any byte is cast; a value outside the enum falls through to -1.
    switch (JournalRecord::Kind(kind)) {
    case JournalRecord::Kind::Line:
        return JournalRecord::MaxLine;
    case JournalRecord::Kind::Checkpoint:
    case JournalRecord::Kind::Picture:
        return JournalRecord::MaxPicture;
    }
    return -1;
}

QByteArray JournalRecord::header()
{
    // The magic's 8 characters, without its terminating zero; 16 bytes in all.
    QByteArray out(Magic, 8);
    put32(out, Version);
    put32(out, HeaderSize);
    return out;
}

quint32 JournalRecord::version(QByteArrayView bytes)
{
    if (bytes.size() < HeaderSize || std::memcmp(bytes.data(), Magic, 8) != 0 ||
        get32(bytes.data() + 12) != HeaderSize)
        return 0;
    const quint32 version = get32(bytes.data() + 8);
    return version >= FirstVersion && version <= Version ? version : 0;
}

JournalRecord::Read JournalRecord::read(QByteArrayView bytes, JournalRecord *record,
                                        qsizetype *used, bool shared, bool verified)
{
    if (bytes.size() < 4)
        return Read::Short;
    const char *p = bytes.data();
    const quint32 size = get32(p);
    // Size and kind are judged once 5 bytes are present, so a garbage size is called Damaged
    // rather than waited on.
    if (bytes.size() >= 5 && (qint64(size) > maxData(quint8(p[4])) || maxData(quint8(p[4])) < 0))
        return Read::Damaged;
    // 24 fixed bytes: size 4, kind 1, padding 3, time 8, peer 4, CRC 4. A 10-byte line takes 34.
    const qint64 total = qint64(Overhead) + size;
    if (bytes.size() < total)
        return bytes.size() >= 8 && (p[5] || p[6] || p[7]) ? Read::Damaged : Read::Short;
    if (p[5] || p[6] || p[7] ||
        (!verified && checksum(p + 4, 16 + qsizetype(size)) != get32(p + 20 + size)))
        return Read::Damaged;
    record->kind = Kind(quint8(p[4]));
    record->timeMs = qint64(quint64(get32(p + 8)) | quint64(get32(p + 12)) << 32);
    record->peer = get32(p + 16);
    // Shared data points into `bytes`; otherwise it is copied.
    record->data = shared ? QByteArray::fromRawData(p + 20, qsizetype(size))
                          : QByteArray(p + 20, qsizetype(size));
    *used = qsizetype(total);
    return Read::Whole;
}
