/*
 * Decides per slot whether each line may be handled now, checking a line bucket, a byte bucket and
 * the Clear all interval against a nanosecond clock that can be injected. A refused line records
 * when its slot may go on and why. The caller then holds the slot, gets it back from due() once
 * that time comes, and releases it when its waiting lines are through. A slot stays in m_spells
 * from its first hold until settled() finds it unheld for SettleNs, and nextEvent() tells the
 * caller's timer when either list next changes.
 */
#include "FlowLimiter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A line counts as Clear all when its first three bytes are "100"; shorter lines never do.
bool isClear(QByteArrayView line)
{
    return line.size() >= 3 && std::memcmp(line.data(), "100", 3) == 0;
}

} // namespace

FlowLimiter::FlowLimiter(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadyNow)) {}

// For example, rateBytes 10000, burst 20 and rate 10 give 10000 * 20 / 10 = 20000 bytes, raised to
// LongestLine, 32767. With no line rate the same byte rate gives 40000. A burst of 0 counts as 1.
qint64 FlowLimiter::byteBurst(const Limits &limits)
{
    if (limits.rateBytes <= 0)
        return 0;
    // Whole seconds' worth would lose a fraction; the product of two ints fits a qint64.
    const qint64 bytes = limits.rate > 0
                             ? qint64(limits.rateBytes) * std::max(1, limits.burst) / limits.rate
                             : qint64(limits.rateBytes) * DefaultBurstSeconds;
    return std::clamp<qint64>(bytes, LongestLine, TokenBucket::MaxTokens);
}

void FlowLimiter::setLimits(const Limits &limits)
{
    m_limits = limits;
    // Every slot's buckets have the same sizes; a fresh pair tells them.
    Slot sizes;
    configure(sizes, 0);
    // The batch wait shrinks to the fill time of any limited bucket that fills in less than
    // BatchNs.
    m_batchNs = BatchNs;
    for (const TokenBucket *bucket : {&sizes.lines, &sizes.bytes}) {
        if (bucket->limited())
            m_batchNs = std::min<qint64>(m_batchNs, bucket->fillTime());
    }
    const qint64 t = now();
    for (Slot &slot : m_slots) {
        if (slot.inUse)
            configure(slot, t);
    }
}

bool FlowLimiter::active() const
{
    return m_limits.rate > 0 || m_limits.rateBytes > 0 || m_limits.clearInterval > 0;
}

void FlowLimiter::configure(Slot &slot, qint64 now) const
{
    slot.lines.configure(m_limits.rate, std::max(1, m_limits.burst), now);
    slot.bytes.configure(m_limits.rateBytes, byteBurst(m_limits), now);
}

const FlowLimiter::Slot *FlowLimiter::find(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_slots.size() || !m_slots[size_t(slot)].inUse)
        return nullptr;
    return &m_slots[size_t(slot)];
}

FlowLimiter::Slot *FlowLimiter::find(int slot)
{
    return const_cast<Slot *>(std::as_const(*this).find(slot));
}

void FlowLimiter::start(int slot)
{
    if (slot < 0)
        return;
    if (m_slots.size() <= size_t(slot))
        m_slots.resize(size_t(slot) + 1);
    Slot &entry = m_slots[size_t(slot)];
    // The entry is reset and dropped from the spells, so a new peer inherits neither the buckets,
    // the figures nor the throttled spell of the last one.
    entry = Slot();
    entry.inUse = true;
    m_spells.erase(slot);
    configure(entry, now());
}

void FlowLimiter::forget(int slot)
{
    if (Slot *entry = find(slot))
        *entry = Slot();
    m_spells.erase(slot);
}

bool FlowLimiter::admit(int slot, QByteArrayView line)
{
    Slot *entry = find(slot);
    if (!entry || !active())
        return true;
    const qint64 t = now();
    entry->lines.refill(t);
    entry->bytes.refill(t);
    const bool clear = isClear(line);
    // Both buckets are refilled to now, and the longer of their waits wins, raised to at least
    // m_batchNs. A refused line is charged nothing.
    qint64 wait = 0;
    FlowLimit cause = FlowLimit::Lines;
    const auto consider = [&](qint64 until, FlowLimit why) {
        if (until > wait) {
            wait = until;
            cause = why;
        }
    };
    consider(entry->lines.waitFor(1), FlowLimit::Lines);
    consider(entry->bytes.waitFor(line.size()), FlowLimit::Bytes);
    if (wait > 0)
        wait = std::max(wait, m_batchNs); // a batch's worth, not a line per wake-up
    // The clear wait is weighed after that raise, so a Clear refused only for its interval waits
    // exactly until lastClear plus the interval. With an interval of 5 s and a Clear 2 s ago it
    // waits 3 s, cause Clears. A lastClear of -1 means no Clear yet, so no wait.
    if (clear && m_limits.clearInterval > 0 && entry->lastClear >= 0)
        consider(entry->lastClear + qint64(m_limits.clearInterval) * TokenBucket::NsPerSecond - t,
                 FlowLimit::Clears);
    if (wait > 0) {
        entry->readyAt = t + wait;
        entry->cause = cause;
        return false;
    }
    entry->lines.take(1);
    entry->bytes.take(line.size());
    if (clear)
        entry->lastClear = t;
    return true;
}

qint64 FlowLimiter::readyAt(int slot) const
{
    const Slot *entry = find(slot);
    return entry ? entry->readyAt : 0;
}

FlowLimit FlowLimiter::cause(int slot) const
{
    const Slot *entry = find(slot);
    return entry ? entry->cause : FlowLimit::Lines;
}

bool FlowLimiter::hold(int slot)
{
    Slot *entry = find(slot);
    if (!entry || entry->held)
        return false;
    entry->held = true;
    entry->heldSince = now();
    m_spells.insert(slot);
    // std::exchange returns the previous spell flag, so only the first hold of a spell reports
    // true. A hold after a release but before settling reports false.
    return !std::exchange(entry->spell, true);
}

void FlowLimiter::release(int slot)
{
    Slot *entry = find(slot);
    if (!entry || !entry->held)
        return;
    const qint64 t = now();
    entry->held = false;
    // The finished hold is added to the slot's total and to the server-wide one. releasedAt starts
    // the settle countdown.
    entry->heldNs += t - entry->heldSince;
    m_heldNsInAll += t - entry->heldSince;
    entry->releasedAt = t;
}

bool FlowLimiter::held(int slot) const
{
    const Slot *entry = find(slot);
    return entry && entry->held;
}

std::vector<int> FlowLimiter::due() const
{
    std::vector<int> found;
    const qint64 t = now();
    for (const int i : m_spells) {
        const Slot &entry = m_slots[size_t(i)];
        if (entry.held && entry.readyAt <= t)
            found.push_back(i);
    }
    return found;
}

std::vector<int> FlowLimiter::settled()
{
    std::vector<int> found;
    const qint64 t = now();
    for (auto it = m_spells.begin(); it != m_spells.end();) {
        Slot &entry = m_slots[size_t(*it)];
        if (!entry.held && t - entry.releasedAt >= SettleNs) {
            entry.spell = false;
            found.push_back(*it);
            // Erasing yields the next element, so the scan goes on without skipping any.
            it = m_spells.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

qint64 FlowLimiter::nextEvent() const
{
    qint64 next = -1;
    for (const int i : m_spells) {
        const Slot &entry = m_slots[size_t(i)];
        // A held slot's next event is its readyAt. A released one's is the end of its settling:
        // released at 5 s gives 6 s.
        const qint64 at = entry.held ? entry.readyAt : entry.releasedAt + SettleNs;
        next = next < 0 ? at : std::min(next, at);
    }
    return next;
}

bool FlowLimiter::throttled(int slot) const
{
    const Slot *entry = find(slot);
    return entry && entry->spell;
}

double FlowLimiter::throttledSeconds(int slot) const
{
    const Slot *entry = find(slot);
    if (!entry)
        return 0;
    // A hold still going on counts up to now.
    const qint64 ns = entry->heldNs + (entry->held ? now() - entry->heldSince : 0);
    return double(ns) / double(TokenBucket::NsPerSecond);
}
