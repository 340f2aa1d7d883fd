#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The pictures kept for undoing a Clear all, as one file: a versioned header, each picture
// as a PNG with its length in front (the oldest first), and a SHA-256 of all that at the end.
// One file, so the pictures are replaced together or not at all.
//
//     QUIBBO-CLEARED 1\n
//     <length>\n<PNG bytes>\n     (once per picture, at most Kept times)
//     SHA256 <64 hex digits>\n
namespace ClearedFile {

constexpr int Kept = 8;

// The largest file of Kept pictures of at most `pngBytes` each.
qint64 maxFileSize(qint64 pngBytes);

QByteArray encode(const QList<QByteArray> &pngs);
// True with the PNGs (none longer than pngBytes, at most Kept); false with the reason.
bool decode(const QByteArray &data, qint64 pngBytes, QList<QByteArray> *pngs, QString *why);

} // namespace ClearedFile
