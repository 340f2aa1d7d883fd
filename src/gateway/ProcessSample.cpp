#include "ProcessSample.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// /proc/self/stat: one line, a few hundred bytes; the program's name in it is at most 64.
constexpr int StatLimit = 4096;

QByteArray readStat()
{
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text(StatLimit, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < text.size()) {
        const ssize_t got = ::read(fd, text.data() + have, size_t(text.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += got;
    }
    ::close(fd);
    text.truncate(have);
    return text;
}

// The fields after the program's name, which may hold blanks and parentheses of its own:
// the third field of the line ("state") is the first of these.
QList<QByteArray> statFields(const QByteArray &stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).simplified().split(' ');
}

qint64 descriptorsOpen()
{
    const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -1;
    }
    qint64 count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count - 1; // not the one that read the folder
}

double secondsOf(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

ProcessSample ProcessSample::now()
{
    ProcessSample sample;
    const QList<QByteArray> fields = statFields(readStat());
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    const long page = ::sysconf(_SC_PAGESIZE);
    // Fields 14, 15, 22, 23 and 24 of the line: utime, stime, starttime, vsize, rss.
    if (fields.size() > 21 && ticks > 0 && page > 0) {
        sample.cpuSeconds = double(fields[11].toULongLong() + fields[12].toULongLong()) / ticks;
        sample.virtualBytes = fields[20].toLongLong();
        sample.residentBytes = fields[21].toLongLong() * page;
        // The start is counted in ticks since the boot; it never changes, so it is worked out
        // once, from the clocks rather than from another file.
        static const double start =
            std::round((secondsOf(CLOCK_REALTIME) - secondsOf(CLOCK_BOOTTIME)) * ticks +
                       double(fields[19].toULongLong())) /
            ticks;
        sample.startTime = start;
    }
    sample.openDescriptors = descriptorsOpen();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        sample.maxDescriptors = limit.rlim_cur == RLIM_INFINITY ? -1 : qint64(limit.rlim_cur);
    return sample;
}
