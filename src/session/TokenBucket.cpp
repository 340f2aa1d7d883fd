/*
 * A token bucket in integer arithmetic: the level counts tokens scaled by NsPerSecond, so elapsed
 * time times rate adds to it with no division, and a rate of 0 means no limit at all.
 */
#include "TokenBucket.h"

#include <algorithm>

namespace {

std::int64_t clamped(std::int64_t value)
{
    return std::clamp<std::int64_t>(value, 0, TokenBucket::MaxTokens);
}

} // namespace

void TokenBucket::configure(std::int64_t rate, std::int64_t capacity, std::int64_t now)
{
    m_rate = clamped(rate);
    m_capacity = std::max<std::int64_t>(1, clamped(capacity));
    m_level = m_capacity * NsPerSecond;
    m_at = now;
}

void TokenBucket::refill(std::int64_t now)
{
    if (now <= m_at)
        return;
    const std::int64_t elapsed = now - m_at;
    m_at = now;
    if (m_rate == 0)
        return;
    // Compared before multiplying: a long pause would overflow the product.
    const std::int64_t room = m_capacity * NsPerSecond - m_level;
    if (room <= 0)
        return;
    // The bucket is filled when elapsed * rate would exceed room: with room 10 and rate 3, an
    // elapsed 4 fills it and an elapsed 3 adds 9.
    if (elapsed >= room / m_rate + 1)
        m_level = m_capacity * NsPerSecond;
    else
        m_level = std::min(m_level + elapsed * m_rate, m_capacity * NsPerSecond);
}

std::int64_t TokenBucket::needed(std::int64_t cost) const
{
    // A cost above capacity asks only for a full bucket, so it stays possible; take() subtracts
    // the cost clamped only to MaxTokens, so the level can drop below zero.
    return std::min(clamped(cost), m_capacity) * NsPerSecond;
}

bool TokenBucket::allows(std::int64_t cost) const
{
    return m_rate == 0 || m_level >= needed(cost);
}

void TokenBucket::take(std::int64_t cost)
{
    if (m_rate > 0)
        m_level -= clamped(cost) * NsPerSecond;
}

std::int64_t TokenBucket::waitFor(std::int64_t cost) const
{
    if (allows(cost))
        return 0;
    const std::int64_t missing = needed(cost) - m_level;
    // Rounded up: missing 5 at rate 2 waits 3.
    return (missing + m_rate - 1) / m_rate;
}

std::int64_t TokenBucket::fillTime() const
{
    if (m_rate == 0)
        return 0;
    return (m_capacity * NsPerSecond + m_rate - 1) / m_rate;
}
