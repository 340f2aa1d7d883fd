#include "RingFile.h"

#include "net/HistoryRing.h"

#include <QCryptographicHash>
#include <vector>

namespace {

const QByteArray Magic = QByteArrayLiteral("QUIBBO-RING 1\n");
const QByteArray MagicName = QByteArrayLiteral("QUIBBO-RING ");
const QByteArray PosLabel = QByteArrayLiteral("HistPos ");
const QByteArray SumLabel = QByteArrayLiteral("SHA256 ");
constexpr int SumLength = 7 + 64 + 1; // label, hex digits, newline
static_assert(SumLength == 72 && HistoryRing::Size <= 1000, "RingFile::MaxFileSize counts these");

QByteArray digest(QByteArrayView data)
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
        if (value > RingFile::MaxEntry)
            return -1;
        ++at;
    }
    if (at == start || at >= end || data[at] != '\n')
        return -1;
    ++at;
    return value;
}

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

namespace RingFile {

QByteArray encode(const HistoryRing &ring)
{
    QByteArray data = Magic;
    data += PosLabel + QByteArray::number(ring.HistPos()) + '\n';
    for (int i = 0; i < HistoryRing::Size; ++i) {
        const QByteArray entry = ring.entry(i);
        data += QByteArray::number(entry.size()) + '\n';
        data += entry;
        data += '\n';
    }
    data += SumLabel + digest(data) + '\n';
    return data;
}

bool decode(const QByteArray &data, HistoryRing *ring, QString *why)
{
    if (!data.startsWith(MagicName))
        return fail(why, QStringLiteral("not a ring file"));
    if (!data.startsWith(Magic))
        return fail(why, QStringLiteral("unknown version"));
    if (data.size() < Magic.size() + SumLength)
        return fail(why, QStringLiteral("cut short"));
    const qsizetype end = data.size() - SumLength;
    const QByteArray trailer = data.mid(end);
    if (!trailer.startsWith(SumLabel) || !trailer.endsWith('\n'))
        return fail(why, QStringLiteral("cut short"));
    if (trailer.mid(SumLabel.size(), 64) != digest(QByteArrayView(data).first(end)))
        return fail(why, QStringLiteral("checksum mismatch"));

    qsizetype at = Magic.size();
    if (QByteArrayView(data).sliced(at).startsWith(PosLabel) == false)
        return fail(why, QStringLiteral("no write index"));
    at += PosLabel.size();
    const qint64 histPos = readNumber(data, at, end);
    if (histPos < 0 || histPos >= HistoryRing::Size)
        return fail(why, QStringLiteral("write index out of range"));
    std::vector<QByteArray> entries(HistoryRing::Size);
    for (QByteArray &entry : entries) {
        const qint64 length = readNumber(data, at, end);
        if (length < 0 || length + 1 > end - at || data[at + length] != '\n')
            return fail(why, QStringLiteral("malformed entry"));
        entry = data.mid(at, length);
        at += length + 1;
    }
    if (at != end)
        return fail(why, QStringLiteral("unexpected bytes after the entries"));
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
