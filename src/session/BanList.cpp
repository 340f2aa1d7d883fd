/*
 * Keeps each banned address with its end in milliseconds in a hash, and treats an entry ending at
 * or before now as absent. until and list filter by the time they are given. add and remove also
 * purge ended entries, so the MaxBans cap counts only bans still in force.
 */
#include "BanList.h"

#include <algorithm>

bool BanList::add(const QHostAddress &address, const QDateTime &until, const QDateTime &now)
{
    forgetEnded(now);
    // Replacing the ban of an address already listed never fails at the cap; only a new address
    // does.
    if (!m_until.contains(address) && m_until.size() >= MaxBans)
        return false;
    m_until.insert(address, until.toMSecsSinceEpoch());
    return true;
}

bool BanList::remove(const QHostAddress &address, const QDateTime &now)
{
    // Asked before removing, so the result says whether a ban was in force, not merely whether an
    // entry existed.
    const bool inForce = until(address, now).isValid();
    m_until.remove(address);
    forgetEnded(now);
    return inForce;
}

QDateTime BanList::until(const QHostAddress &address, const QDateTime &now) const
{
    const auto found = m_until.constFind(address);
    // An end equal to now counts as ended, the same rule forgetEnded uses.
    if (found == m_until.constEnd() || *found <= now.toMSecsSinceEpoch())
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(*found, Qt::UTC);
}

QList<BanList::Ban> BanList::list(const QDateTime &now) const
{
    QList<Ban> bans;
    const qint64 at = now.toMSecsSinceEpoch();
    for (auto it = m_until.constBegin(); it != m_until.constEnd(); ++it) {
        if (it.value() > at)
            bans.append({it.key(), QDateTime::fromMSecsSinceEpoch(it.value(), Qt::UTC)});
    }
    std::sort(bans.begin(), bans.end(), [](const Ban &a, const Ban &b) {
        if (a.until != b.until)
            return a.until < b.until;
        // Equal ends are ordered by address text, so the hash's arbitrary order never changes the
        // list or the file written from it.
        return a.address.toString() < b.address.toString();
    });
    return bans;
}

void BanList::forgetEnded(const QDateTime &now)
{
    const qint64 at = now.toMSecsSinceEpoch();
    m_until.removeIf([at](const auto &entry) { return entry.value() <= at; });
}
