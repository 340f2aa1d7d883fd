#pragma once

#include "BanList.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The bans as a file: a versioned header, one ban a line (the address and the end of the ban
// in milliseconds since 1970, UTC), and a SHA-256 of all that at the end.
//
//     QUIBBO-BANS 1\n
//     127.0.0.2 1797120000000\n
//     SHA256 <64 hex digits>\n
namespace BanFile {

// The magic line, MaxBans lines of the longest address (45 characters), a blank and 15
// digits, and the checksum line: 253,030 bytes. A larger file is no ban file.
constexpr qint64 MaxFileSize = 14 + qint64(BanList::MaxBans) * (45 + 1 + 15 + 1) + 72;

// The bans in force at `now`.
QByteArray encode(const BanList &bans, const QDateTime &now);
// True with `bans` holding the file's bans that are still in force at `now`; false with the
// reason in `why` (bans untouched).
bool decode(const QByteArray &data, BanList *bans, const QDateTime &now, QString *why);

} // namespace BanFile
