#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Says what went wrong when a receiver got another line than the next one expected:
// a loss, a duplicate, a reordering, an altered line or a line nobody sent.
class LineCheck
{
public:
    static std::string describe(std::size_t receiver, std::uint64_t expectedOrdinal,
                                const std::string &expectedLine, const char *line, std::size_t len);
};
