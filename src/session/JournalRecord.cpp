#include "JournalRecord.h"

#include "Crc32c.h"

#include <cstring>

namespace {

void put32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.append(bytes, 4);
}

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

quint32 checksum(const char *from, qsizetype length)
{
    return Crc32c::of(from, length);
}

qint64 maxData(quint8 kind)
{
    switch (JournalRecord::Kind(kind)) {
    case JournalRecord::Kind::Line:
        return JournalRecord::MaxLine;
    case JournalRecord::Kind::Checkpoint:
    case JournalRecord::Kind::Picture:
        return JournalRecord::MaxPicture;
    }
    return -1;
}

} // namespace

QByteArray JournalRecord::header()
{
    QByteArray out(Magic, 8);
    put32(out, Version);
    put32(out, HeaderSize);
    return out;
}

bool JournalRecord::isHeader(QByteArrayView bytes)
{
    return bytes.size() >= HeaderSize && std::memcmp(bytes.data(), Magic, 8) == 0 &&
           get32(bytes.data() + 8) == Version && get32(bytes.data() + 12) == HeaderSize;
}

void JournalRecord::append(QByteArray &out, Kind kind, qint64 timeMs, quint32 peer,
                           QByteArrayView data)
{
    // Written in place, one resize per record.
    const qsizetype from = out.size();
    out.resize(from + Overhead + data.size());
    place(out.data() + from, kind, timeMs, peer, data);
    seal(out.data() + from);
}

qsizetype JournalRecord::place(char *at, Kind kind, qint64 timeMs, quint32 peer,
                               QByteArrayView data)
{
    store32(at, quint32(data.size()));
    at[4] = char(kind);
    at[5] = at[6] = at[7] = 0;
    store32(at + 8, quint32(quint64(timeMs)));
    store32(at + 12, quint32(quint64(timeMs) >> 32));
    store32(at + 16, peer);
    if (!data.isEmpty())
        std::memcpy(at + 20, data.data(), size_t(data.size()));
    return Overhead + data.size();
}

qsizetype JournalRecord::seal(char *at)
{
    const qsizetype size = qsizetype(get32(at));
    store32(at + 20 + size, checksum(at + 4, 16 + size));
    return Overhead + size;
}

JournalRecord::Read JournalRecord::read(QByteArrayView bytes, JournalRecord *record,
                                        qsizetype *used, bool shared, bool verified)
{
    if (bytes.size() < 4)
        return Read::Short;
    const char *p = bytes.data();
    const quint32 size = get32(p);
    if (bytes.size() >= 5 && (qint64(size) > maxData(quint8(p[4])) || maxData(quint8(p[4])) < 0))
        return Read::Damaged;
    const qint64 total = qint64(Overhead) + size;
    if (bytes.size() < total)
        return bytes.size() >= 8 && (p[5] || p[6] || p[7]) ? Read::Damaged : Read::Short;
    if (p[5] || p[6] || p[7] ||
        (!verified && checksum(p + 4, 16 + qsizetype(size)) != get32(p + 20 + size)))
        return Read::Damaged;
    record->kind = Kind(quint8(p[4]));
    record->timeMs = qint64(quint64(get32(p + 8)) | quint64(get32(p + 12)) << 32);
    record->peer = get32(p + 16);
    record->data = shared ? QByteArray::fromRawData(p + 20, qsizetype(size))
                          : QByteArray(p + 20, qsizetype(size));
    *used = qsizetype(total);
    return Read::Whole;
}
