#pragma once

#include <array>
#include <cstddef>
#include <string>

// The most recent 501 relayed lines, oldest first on replay, exactly as the real server
// keeps them. Entries keep their capacity, so recording allocates nothing once warm.
class HistoryRing
{
public:
    static constexpr int kSize = 501;

    void record(const char *line, std::size_t len);
    void clear();
    // Appends every recorded line, oldest first, to `out`.
    void appendReplay(std::string &out) const;

private:
    std::array<std::string, kSize> entries_;
    int pos_ = 0;
};
