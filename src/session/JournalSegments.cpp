#include "JournalSegments.h"

#include "StateFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace JournalSegments {

QString name(quint64 number)
{
    return QStringLiteral("%1.qbj").arg(number, 8, 10, QLatin1Char('0'));
}

std::vector<Segment> list(const QString &dir)
{
    std::vector<Segment> segments;
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("*.qbj")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        const QString base = file.completeBaseName();
        bool ok = false;
        const quint64 number = base.toULongLong(&ok);
        if (!ok || base.size() < 8 || file.isSymLink() || name(number) != file.fileName())
            continue;
        segments.push_back({number, file.filePath(), file.size()});
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment &a, const Segment &b) { return a.number < b.number; });
    return segments;
}

Scan read(const QString &path, const std::function<bool(const JournalRecord &)> &visit)
{
    Scan scan;
    const StateFile::Contents contents = StateFile::read(path, MaxSegment);
    if (contents.status != StateFile::Contents::Status::Read) {
        scan.why = contents.status == StateFile::Contents::Status::Missing
                       ? QStringLiteral("missing")
                       : contents.why;
        return scan;
    }
    const QByteArray &bytes = contents.data;
    scan.fileBytes = bytes.size();
    if (!JournalRecord::isHeader(bytes)) {
        scan.why = QStringLiteral("no journal header");
        return scan;
    }
    scan.readable = true;
    qsizetype at = JournalRecord::HeaderSize;
    JournalRecord record;
    for (;;) {
        qsizetype used = 0;
        if (JournalRecord::read(QByteArrayView(bytes).sliced(at), &record, &used) !=
            JournalRecord::Read::Whole)
            break;
        at += used;
        if (!visit(record))
            break;
    }
    scan.wholeBytes = at;
    return scan;
}

qint64 firstTime(const QString &path)
{
    // The header and the first record's fixed fields only: the data can be a large picture.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    char head[JournalRecord::HeaderSize + 20];
    qsizetype got = 0;
    while (got < qsizetype(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - size_t(got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got < qsizetype(sizeof head) || !JournalRecord::isHeader(QByteArrayView(head, got)))
        return -1;
    const auto *b = reinterpret_cast<const unsigned char *>(head + JournalRecord::HeaderSize + 8);
    quint64 time = 0;
    for (int i = 7; i >= 0; --i)
        time = time << 8 | b[i];
    return qint64(time);
}

} // namespace JournalSegments
