#pragma once

#include "Results.h"

#include <cstdint>
#include <netinet/in.h>

// A newcomer joins once the ring is full and times the replay: the server sends it the
// count line, then the whole ring in one piece, ending with that count line again.
class ReplayProbe
{
public:
    static ReplayResult run(const sockaddr_in &addr, std::int64_t deadlineUs);
};
