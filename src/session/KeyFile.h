#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A key that lets a browser join or watch: the first line of a file, so that it never stands
// on a command line (which every user of the machine can read) nor in the log. The file is
// opened as the state folder's files are: no symbolic link followed, a regular file only, at
// most MaxFileSize bytes. A key is MinLength to MaxLength characters of A-Z, a-z, 0-9 and
// "._~-": what a URL's query and a WebSocket subprotocol both carry unchanged.
namespace KeyFile {

inline constexpr qsizetype MinLength = 16;
inline constexpr qsizetype MaxLength = 256;
inline constexpr qint64 MaxFileSize = 4096;

// The key, or nothing with what is wrong in `why` (never quoting the file's contents).
std::optional<QByteArray> read(const QString &path, QString *why);

bool validKey(QByteArrayView key);

} // namespace KeyFile
