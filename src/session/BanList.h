#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>

// The addresses a host has banned, each until a time of its own. A ban that has run out is
// as good as gone; the list forgets it when it next changes. At most MaxBans addresses, so
// neither the list nor its file grows without bound.
class BanList
{
public:
    static constexpr int MaxBans = 4096;

    struct Ban
    {
        QHostAddress address;
        QDateTime until; // UTC
    };

    // Bans `address` (canonical: see canonicalHost) until `until`, in place of an earlier
    // ban of it; false when MaxBans other addresses are banned now.
    bool add(const QHostAddress &address, const QDateTime &until, const QDateTime &now);
    // False when the address was not banned now.
    bool remove(const QHostAddress &address, const QDateTime &now);
    // When the address's ban ends; a null time when it is not banned at `now`.
    QDateTime until(const QHostAddress &address, const QDateTime &now) const;
    // The bans in force at `now`, the soonest to end first.
    QList<Ban> list(const QDateTime &now) const;
    bool isEmpty() const { return m_until.isEmpty(); }

private:
    void forgetEnded(const QDateTime &now);

    QHash<QHostAddress, qint64> m_until; // ms since the epoch, UTC
};
