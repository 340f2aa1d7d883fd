#include "ProcStat.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

bool ProcStat::read(int pid, Sample &out)
{
    if (pid <= 0)
        return false;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The name in parentheses may hold blanks: the fields after it are counted from the ')'.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields from 3 (state) on; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    out.cpuSeconds =
        static_cast<double>(utime + stime) / static_cast<double>(ticks > 0 ? ticks : 100);

    std::ifstream status(dir + "/status");
    out.rssKiB = -1;
    while (std::getline(status, text)) {
        if (text.rfind("VmRSS:", 0) == 0) {
            out.rssKiB = std::stol(text.substr(6));
            break;
        }
    }
    return out.rssKiB >= 0;
}
