#pragma once

#include "net/HistoryRing.h"

#include <QByteArray>
#include <QString>

// The history ring as a file: a versioned header, the write index, every entry with its
// length in front, and a SHA-256 of all that at the end, so a torn or altered file is
// recognised instead of replayed.
//
//     QUIBBO-RING 1\n
//     HistPos 17\n
//     <length>\n<bytes>\n     (501 times, entry 0 first)
//     SHA256 <64 hex digits>\n
namespace RingFile {

// Every entry is one line, shorter than the line limit (32767, NetContext::LineLimit).
constexpr qsizetype MaxEntry = 32766;
// The largest file encode() makes: the magic line (14 bytes), "HistPos 500\n" (12), 501
// entries of the longest line with "32766\n" in front and "\n" after (32773 each) and the
// checksum line (72): 16,419,371 bytes. A larger file is no ring file.
constexpr qint64 MaxFileSize = 14 + 12 + qint64(HistoryRing::Size) * (6 + MaxEntry + 1) + 72;

QByteArray encode(const HistoryRing &ring);
// True with `ring` filled in; false with the reason in `why` (ring untouched).
bool decode(const QByteArray &data, HistoryRing *ring, QString *why);
// Puts exactly these entries and this write index into `ring`.
void rebuild(HistoryRing &ring, const QByteArray *entries, int histPos);

} // namespace RingFile
