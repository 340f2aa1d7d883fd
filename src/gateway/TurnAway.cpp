#include "TurnAway.h"

namespace TurnAway {

quint16 code(int httpStatus)
{
    // 4000..4999 are the application's own codes; a status outside 100..599 says nothing.
    if (httpStatus < 100 || httpStatus > 599)
        return PolicyViolated;
    return quint16(4000 + httpStatus);
}

} // namespace TurnAway
