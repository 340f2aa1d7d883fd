#include "HistoryRing.h"

void HistoryRing::record(const char *line, std::size_t len)
{
    entries_[pos_].assign(line, len);
    pos_ = (pos_ + 1) % kSize;
}

void HistoryRing::clear()
{
    for (std::string &e : entries_)
        e.clear();
    pos_ = 0;
}

void HistoryRing::appendReplay(std::string &out) const
{
    // Oldest part first (from pos_ on), then the newer part; an empty entry ends each part,
    // which covers a ring that has not been filled yet.
    for (int i = pos_; i < kSize && !entries_[i].empty(); ++i)
        out += entries_[i];
    for (int i = 0; i < pos_ && !entries_[i].empty(); ++i)
        out += entries_[i];
}
