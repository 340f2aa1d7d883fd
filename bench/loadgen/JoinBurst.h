#pragma once

#include "Results.h"

#include <cstdint>
#include <netinet/in.h>

// A burst of joiners: `count` clients connect at once and each waits for its welcome, the
// count line and the replay that ends with that count again. Timed from the first connect()
// until every joiner is served. The server's resident memory before the burst and with all
// joiners connected gives the memory one idle client costs.
class JoinBurst
{
public:
    static JoinResult run(const sockaddr_in &addr, int count, int serverPid,
                          std::int64_t deadlineUs, int webPort = 0);
};
