/*
 * Writes the history ring as text and reads it back. encode puts out the magic line, the write
 * index, each entry behind its length, then a SHA-256 of all of that; decode checks the magic, the
 * size and the checksum before parsing anything, collects every entry into a vector of its own,
 * and only when all of them parse hands them to rebuild, which refills the ring through its own
 * record calls.
 */
#include "RingFile.h"

#include "net/HistoryRing.h"

#include <QCryptographicHash>
#include <vector>

namespace {

const QByteArray RingMagic = QByteArrayLiteral("QUIBBO-RING 1\n");
// The magic without its version number, so a file of another format version is told apart from one
// that is no ring file at all.
const QByteArray RingMagicName = QByteArrayLiteral("QUIBBO-RING ");
const QByteArray PosLabel = QByteArrayLiteral("HistPos ");
const QByteArray SumLabel = QByteArrayLiteral("SHA256 ");
constexpr int SumLength = 7 + 64 + 1; // label, hex digits, newline
// With at most 1000 entries the write index has at most three digits, which is what the 12 bytes
// of "HistPos 500\n" in MaxFileSize assume.
static_assert(SumLength == 72 && HistoryRing::Size <= 1000, "RingFile::MaxFileSize counts these");

QByteArray ringDigest(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Reads a line of plain decimal digits ending in '\n' at `at`; -1 when there is none.
qint64 readNumber(const QByteArray &data, qsizetype &at, qsizetype end)
{
    qint64 value = 0;
    const qsizetype start = at;
    while (at < end && data[at] >= '0' && data[at] <= '9') {
        value = value * 10 + (data[at] - '0');
        // Checked after every digit, so a long run of digits fails at once and the value never
        // overflows.
        if (value > RingFile::MaxEntry)
            return -1;
        ++at;
    }
    // No digits, running into the checksum, or no newline right after the digits all fail; leading
    // zeros are taken, so "007\n" reads as 7.
    if (at == start || at >= end || data[at] != '\n')
        return -1;
    ++at;
    return value;
}

bool failRing(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

namespace RingFile {

QByteArray encode(const HistoryRing &ring)
{
    QByteArray data = RingMagic;
    data += PosLabel + QByteArray::number(ring.HistPos()) + '\n';
    for (int i = 0; i < HistoryRing::Size; ++i) {
        const QByteArray entry = ring.entry(i);
        data += QByteArray::number(entry.size()) + '\n';
        data += entry;
        data += '\n';
    }
    data += SumLabel + ringDigest(data) + '\n';
    return data;
}

bool decode(const QByteArray &data, HistoryRing *ring, QString *why)
{
    if (!data.startsWith(RingMagicName))
        return failRing(why, QStringLiteral("not a ring file"));
    if (!data.startsWith(RingMagic))
        return failRing(why, QStringLiteral("unknown version"));
    if (data.size() < RingMagic.size() + SumLength)
        return failRing(why, QStringLiteral("cut short"));
    const qsizetype end = data.size() - SumLength;
    const QByteArray trailer = data.mid(end);
    if (!trailer.startsWith(SumLabel) || !trailer.endsWith('\n'))
        return failRing(why, QStringLiteral("cut short"));
    // The digest covers every byte before the trailer, magic line included, and is compared as the
    // lowercase hex that toHex writes.
    if (trailer.mid(SumLabel.size(), 64) != ringDigest(QByteArrayView(data).first(end)))
        return failRing(why, QStringLiteral("checksum mismatch"));

    qsizetype at = RingMagic.size();
    if (QByteArrayView(data).sliced(at).startsWith(PosLabel) == false)
        return failRing(why, QStringLiteral("no write index"));
    at += PosLabel.size();
    const qint64 histPos = readNumber(data, at, end);
    if (histPos < 0 || histPos >= HistoryRing::Size)
        return failRing(why, QStringLiteral("write index out of range"));
    std::vector<QByteArray> entries(HistoryRing::Size);
    for (QByteArray &entry : entries) {
        const qint64 length = readNumber(data, at, end);
        // The entry and its newline must end before the trailer: with 20 bytes left before end, a
        // length of 19 fits exactly and 20 fails.
        if (length < 0 || length + 1 > end - at || data[at + length] != '\n')
            return failRing(why, QStringLiteral("malformed entry"));
        entry = data.mid(at, length);
        at += length + 1;
    }
    if (at != end)
        return failRing(why, QStringLiteral("unexpected bytes after the entries"));
    // A failed decode never reaches this, so the ring is left as it was; a null ring only checks
    // the file.
    if (ring)
        rebuild(*ring, entries.data(), int(histPos));
    return true;
}

void rebuild(HistoryRing &ring, const QByteArray *entries, int histPos)
{
    // Recording every entry from index 0 brings the write index round to 0 again; recording
    // the first histPos of them once more leaves the same contents with the index at histPos.
    ring.clear();
    for (int i = 0; i < HistoryRing::Size; ++i)
        ring.record(entries[i]);
    for (int i = 0; i < histPos; ++i)
        ring.record(entries[i]);
}

} // namespace RingFile
