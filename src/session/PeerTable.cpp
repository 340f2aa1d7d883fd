/*
 * Keeps, by slot index, the origin of each connected peer and a count of connected slots per host,
 * and applies the room's admission and line rules against them. refusal is asked before admit;
 * admit and release keep m_perAddress in step with the connected flags. Line checks read only the
 * slot's entry and the line's first three bytes.
 */
#include "PeerTable.h"

#include <cstring>
#include <utility>

namespace {

// The code of a line: its first three characters, which receivers dispatch on alone.
bool hasLineCode(QByteArrayView line, const char (&code)[4])
{
    // A line shorter than three bytes never matches.
    return line.size() >= 3 && std::memcmp(line.data(), code, 3) == 0;
}

bool drawingCode(QByteArrayView line)
{
    return hasLineCode(line, "100") || hasLineCode(line, "110") || hasLineCode(line, "120") ||
           hasLineCode(line, "130") || hasLineCode(line, "600");
}

const PeerOrigin &unknownOrigin()
{
    static const PeerOrigin none;
    return none;
}

} // namespace

std::optional<Refusal> PeerTable::refusal(const PeerOrigin &origin) const
{
    // Loopback and non-TCP peers skip the network check, so a restricted table with no ranges
    // admits only loopback TCP.
    if (m_tcpRestricted && origin.kind == PeerKind::Tcp && !origin.host.isLoopback()) {
        bool allowed = false;
        for (const AddressRange &network : m_tcpAllowed)
            allowed = allowed || network.contains(origin.host);
        if (!allowed)
            return Refusal::Network;
    }
    // The count covers slots already admitted: with a cap of 2 and two connected from a host, a
    // third is refused.
    if (m_maxPerAddress > 0 && countOf(origin.host) >= m_maxPerAddress)
        return Refusal::AddressCap;
    return std::nullopt;
}

void PeerTable::admit(int slot, const PeerOrigin &origin)
{
    if (slot < 0)
        return;
    if (size_t(slot) >= m_slots.size())
        m_slots.resize(size_t(slot) + 1);
    // Re-admitting a connected slot first takes its old host's count down.
    release(slot); // never counted twice
    Entry &entry = m_slots[size_t(slot)];
    entry.origin = origin;
    entry.connected = true;
    entry.refusalTold = false;
    ++m_perAddress[origin.host];
}

void PeerTable::release(int slot)
{
    if (slot < 0 || size_t(slot) >= m_slots.size())
        return;
    Entry &entry = m_slots[size_t(slot)];
    if (!entry.connected)
        return;
    entry.connected = false;
    const auto counted = m_perAddress.find(entry.origin.host);
    // A count reaching zero is erased, so only hosts with connected slots stay in the hash.
    if (counted != m_perAddress.end() && --counted.value() <= 0)
        m_perAddress.erase(counted);
    entry.origin = PeerOrigin();
}

int PeerTable::countOf(const QHostAddress &host) const
{
    return m_perAddress.value(host, 0);
}

std::optional<LineRefusal> PeerTable::lineRefusal(int slot, QByteArrayView line) const
{
    const Entry *known = entry(slot);
    // This check comes first, so a viewer's non-"600" line is refused as Viewer even in a
    // drawing-only room.
    if (known && known->origin.kind == PeerKind::View && !hasLineCode(line, "600"))
        return LineRefusal::Viewer;
    if (m_peerLines == PeerLines::Drawing && slot > 0 && !drawingCode(line))
        return LineRefusal::NotDrawing;
    return std::nullopt;
}

bool PeerTable::mayRefuseLines(int slot) const
{
    const Entry *known = entry(slot);
    return (known && known->origin.kind == PeerKind::View) ||
           (m_peerLines == PeerLines::Drawing && slot > 0);
}

bool PeerTable::firstLineRefusal(int slot)
{
    if (slot < 0 || size_t(slot) >= m_slots.size() || !m_slots[size_t(slot)].connected)
        return false;
    // exchange sets the flag and returns its old value: true on the first call per connection,
    // false after, until admit resets it.
    return !std::exchange(m_slots[size_t(slot)].refusalTold, true);
}

PeerKind PeerTable::kind(int slot) const
{
    const Entry *known = entry(slot);
    return known ? known->origin.kind : PeerKind::Tcp;
}

const PeerOrigin &PeerTable::origin(int slot) const
{
    const Entry *known = entry(slot);
    return known ? known->origin : unknownOrigin();
}

const PeerTable::Entry *PeerTable::entry(int slot) const
{
    if (slot < 0 || size_t(slot) >= m_slots.size() || !m_slots[size_t(slot)].connected)
        return nullptr;
    return &m_slots[size_t(slot)];
}
