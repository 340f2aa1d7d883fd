/*
 * Reads and checks a key file. read() takes the file through StateFile::read, capped at
 * MaxFileSize, keeps its first line without the LF or a CRLF's CR, and accepts it only when
 * validKey finds its length and every character within the allowed set.
 */
#include "KeyFile.h"

#include "StateFile.h"

namespace KeyFile {

bool validKey(QByteArrayView key)
{
    if (key.size() < MinLength || key.size() > MaxLength)
        return false;
    for (const char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '~' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QByteArray> read(const QString &path, QString *why)
{
    const StateFile::Contents contents = StateFile::read(path, MaxFileSize);
    switch (contents.status) {
    case StateFile::Contents::Status::Missing:
        *why = QStringLiteral("no such file");
        return std::nullopt;
    case StateFile::Contents::Status::Refused:
        *why = contents.why;
        return std::nullopt;
    case StateFile::Contents::Status::Read:
        break;
    }
    QByteArray key = contents.data;
    const qsizetype lf = key.indexOf('\n');
    // A file without LF is taken whole. "abc\r\nmore" leaves "abc", which validKey then refuses as
    // shorter than MinLength.
    if (lf >= 0)
        key.truncate(lf);
    if (key.endsWith('\r'))
        key.chop(1);
    if (!validKey(key)) {
        *why = QStringLiteral("the first line is not a key of %1 to %2 characters of A-Z, a-z, "
                              "0-9 and ._~-")
                   .arg(MinLength)
                   .arg(MaxLength);
        return std::nullopt;
    }
    return key;
}

} // namespace KeyFile
