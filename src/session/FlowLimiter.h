#pragma once

#include "FlowLimit.h"
#include "TokenBucket.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <functional>
#include <set>
#include <vector>

// The flow of lines each peer may have handled: a bucket of lines and one of bytes per slot,
// and Clear all at most once per interval. A line that may not go now makes its slot wait
// (held) until a time this tells; while held the slot is not read at all, so nothing is lost.
// A slot is throttled from the first time it is held until it has been served without waiting
// again for SettleNs, and the time it spent held is summed up for its figures. No timer, no
// socket: the clock is given, so every case can be played through without waiting.
class FlowLimiter
{
public:
    using Clock = std::function<qint64()>; // nanoseconds, never going back

    // The shortest wait of a held slot, so a flood is served in batches of this much time's
    // worth rather than a line per wake-up; never longer than an empty bucket takes to fill,
    // so no token is lost meanwhile.
    static constexpr qint64 BatchNs = 10'000'000;
    static constexpr qint64 SettleNs = 1'000'000'000;

    // 0 turns a limit off. The byte bucket holds as many seconds of bytes as the line bucket
    // holds of lines (burst / rate), or DefaultBurstSeconds without a line rate; never less
    // than one line of the longest kind.
    struct Limits
    {
        int rate = 0;          // lines a second
        int burst = 0;         // lines at once above the rate (0: none, one line at a time)
        int rateBytes = 0;     // bytes a second
        int clearInterval = 0; // seconds between two Clear all of one peer
    };
    static constexpr int DefaultBurstSeconds = 4;
    static constexpr qint64 LongestLine = 32767;
    static qint64 byteBurst(const Limits &limits);

    explicit FlowLimiter(Clock clock = {}); // default: the system's steady clock

    void setLimits(const Limits &limits);
    const Limits &limits() const { return m_limits; }
    bool active() const;
    qint64 now() const { return m_clock(); }

    // A peer has just taken `slot`: full buckets, no clear yet, no figures.
    void start(int slot);
    // The peer of `slot` has gone: it is forgotten, also when it was held.
    void forget(int slot);

    // Whether `line` from `slot` may be handled now; if so it is charged. If not, the slot is
    // to wait until readyAt(slot), for cause(slot).
    bool admit(int slot, QByteArrayView line);
    qint64 readyAt(int slot) const;
    FlowLimit cause(int slot) const;

    // The slot waits: it is not read. True when this begins a throttled spell.
    bool hold(int slot);
    // Everything the slot had waiting is handled and it is read again.
    void release(int slot);
    bool held(int slot) const;
    // Held slots whose time to go on has come.
    std::vector<int> due() const;
    // Slots whose spell ends now (served for SettleNs without waiting); they are throttled no
    // longer.
    std::vector<int> settled();
    // When due() or settled() next has something; -1 when nothing waits.
    qint64 nextEvent() const;

    bool throttled(int slot) const;
    // Time spent held since the peer came, in seconds.
    double throttledSeconds(int slot) const;
    // Time every peer spent held, holds that ended, since the server started.
    double heldSecondsInAll() const { return double(m_heldNsInAll) / 1e9; }

private:
    struct Slot
    {
        bool inUse = false;
        TokenBucket lines;
        TokenBucket bytes;
        qint64 lastClear = -1; // none yet
        qint64 readyAt = 0;
        FlowLimit cause = FlowLimit::Lines;
        bool held = false;
        bool spell = false;
        qint64 heldSince = 0;
        qint64 releasedAt = 0;
        qint64 heldNs = 0; // finished holds
    };
    const Slot *find(int slot) const;
    Slot *find(int slot);
    void configure(Slot &slot, qint64 now) const;

    Clock m_clock;
    Limits m_limits;
    qint64 m_batchNs = BatchNs; // the shortest wait: BatchNs, or less for a small bucket
    std::vector<Slot> m_slots;
    std::set<int> m_spells; // the throttled slots, so a big room is not scanned per wake-up
    qint64 m_heldNsInAll = 0;
};
