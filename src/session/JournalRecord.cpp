#include "JournalRecord.h"

#include <zlib.h>

#include <cstring>

namespace {

void put32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.append(bytes, 4);
}

void put64(QByteArray &out, quint64 value)
{
    put32(out, quint32(value));
    put32(out, quint32(value >> 32));
}

quint32 get32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint32 checksum(const char *from, qsizetype length)
{
    return quint32(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(from), uInt(length)));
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
    put32(out, quint32(data.size()));
    const qsizetype from = out.size();
    const char kindBytes[4] = {char(kind), 0, 0, 0};
    out.append(kindBytes, 4);
    put64(out, quint64(timeMs));
    put32(out, peer);
    out.append(data.data(), data.size());
    put32(out, checksum(out.constData() + from, out.size() - from));
}

JournalRecord::Read JournalRecord::read(QByteArrayView bytes, JournalRecord *record,
                                        qsizetype *used)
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
    if (p[5] || p[6] || p[7] || checksum(p + 4, 16 + qsizetype(size)) != get32(p + 20 + size))
        return Read::Damaged;
    record->kind = Kind(quint8(p[4]));
    record->timeMs = qint64(quint64(get32(p + 8)) | quint64(get32(p + 12)) << 32);
    record->peer = get32(p + 16);
    record->data = QByteArray(p + 20, qsizetype(size));
    *used = qsizetype(total);
    return Read::Whole;
}
