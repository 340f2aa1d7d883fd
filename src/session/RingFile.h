#pragma once

#include <QByteArray>
#include <QString>

class HistoryRing;

// The history ring as a file: a versioned header, the write index, every entry with its
// length in front, and a SHA-256 of all that at the end, so a torn or altered file is
// recognised instead of replayed.
//
//     QUIBBO-RING 1\n
//     HistPos 17\n
//     <length>\n<bytes>\n     (501 times, entry 0 first)
//     SHA256 <64 hex digits>\n
namespace RingFile {

QByteArray encode(const HistoryRing &ring);
// True with `ring` filled in; false with the reason in `why` (ring untouched).
bool decode(const QByteArray &data, HistoryRing *ring, QString *why);
// Puts exactly these entries and this write index into `ring`.
void rebuild(HistoryRing &ring, const QByteArray *entries, int histPos);

} // namespace RingFile
