#pragma once

#include <cstdint>

// A token bucket on an outside clock of nanoseconds, exact in whole numbers: `rate` tokens a
// second flow in, up to `capacity`. A cost above the capacity passes once the bucket is full
// and leaves a debt, so the rate holds in the long run for any cost and nothing waits for ever.
class TokenBucket
{
public:
    static constexpr std::int64_t NsPerSecond = 1'000'000'000;
    // Rates, capacities and costs above this are taken as this (the level stays in range).
    static constexpr std::int64_t MaxTokens = 1'000'000'000;

    // Rate 0: no limit. The bucket starts full at `now`.
    void configure(std::int64_t rate, std::int64_t capacity, std::int64_t now);
    bool limited() const { return m_rate > 0; }
    std::int64_t rate() const { return m_rate; }
    std::int64_t capacity() const { return m_capacity; }

    // Brings the level up to `now`; a clock that goes back counts as standing still.
    void refill(std::int64_t now);
    // Whether `cost` may be taken as the level stood at the last refill.
    bool allows(std::int64_t cost) const;
    void take(std::int64_t cost);
    // Nanoseconds after the last refill until allows(cost); 0 when it does already.
    std::int64_t waitFor(std::int64_t cost) const;
    // Whole tokens held, rounded towards zero; below zero while in debt.
    std::int64_t tokens() const { return m_level / NsPerSecond; }
    // Nanoseconds an empty bucket takes to fill; 0 without a limit.
    std::int64_t fillTime() const;

private:
    // What a cost asks of the level before it may pass.
    std::int64_t needed(std::int64_t cost) const;

    std::int64_t m_rate = 0;
    std::int64_t m_capacity = 0;
    std::int64_t m_level = 0; // tokens times NsPerSecond
    std::int64_t m_at = 0;    // the clock at the last refill
};
