#pragma once

#include "AddressRange.h"
#include "PeerKind.h"
#include "PeerLines.h"
#include "Refusal.h"

#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QList>

#include <optional>
#include <vector>

// The room's rules about who is in and what each may send, with what they need to know of
// every connected slot: its kind and address, and how many slots each address holds. A join
// or a leave costs one hash update, and a line one table look-up and a code compare, however
// many peers the room holds.
class PeerTable
{
public:
    // At most this many connected peers per address; 0: no cap.
    void setMaxPerAddress(int peers) { m_maxPerAddress = peers > 0 ? peers : 0; }
    int maxPerAddress() const { return m_maxPerAddress; }
    // With a join key set, TCP peers (whose protocol carries no key) come only from loopback
    // and these networks.
    void setTcpRestricted(bool restricted) { m_tcpRestricted = restricted; }
    bool tcpRestricted() const { return m_tcpRestricted; }
    void setTcpAllowed(const QList<AddressRange> &networks) { m_tcpAllowed = networks; }
    const QList<AddressRange> &tcpAllowed() const { return m_tcpAllowed; }
    void setPeerLines(PeerLines rule) { m_peerLines = rule; }
    PeerLines peerLines() const { return m_peerLines; }

    // Whether a connection from `origin` may come in now; the reason when not.
    std::optional<Refusal> refusal(const PeerOrigin &origin) const;
    // The slot has taken a connection from `origin` / is no longer connected.
    void admit(int slot, const PeerOrigin &origin);
    void release(int slot);
    // Connected slots from `host` now.
    int countOf(const QHostAddress &host) const;

    // Whether a line from the slot may be relayed, drawn and recorded; the reason when not.
    // Slots the table does not know (a client's slot 0) take every line.
    std::optional<LineRefusal> lineRefusal(int slot, QByteArrayView line) const;
    // Whether any line of the slot could be refused: asked once per delivery, so a room
    // without such rules pays nothing per line.
    bool mayRefuseLines(int slot) const;
    // True once per connection: the first refused line of a slot is worth a log line, the
    // others are not.
    bool firstLineRefusal(int slot);

    // Of a connected slot; a slot not known: Tcp and an empty origin.
    PeerKind kind(int slot) const;
    const PeerOrigin &origin(int slot) const;

private:
    struct Entry
    {
        PeerOrigin origin;
        bool connected = false;
        bool refusalTold = false;
    };

    const Entry *entry(int slot) const;

    int m_maxPerAddress = 0;
    bool m_tcpRestricted = false;
    QList<AddressRange> m_tcpAllowed;
    PeerLines m_peerLines = PeerLines::All;
    std::vector<Entry> m_slots;            // by slot index
    QHash<QHostAddress, int> m_perAddress; // connected slots, only addresses that have any
};
