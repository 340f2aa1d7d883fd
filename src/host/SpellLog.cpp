/*
 * Decides, per peer, which throttling spells get logged. started() opens a one-minute window at a
 * peer's first spell and marks that spell as told. Spells that begin inside the window are counted
 * by ended() and reported through the Summary callback when the window times out or forget() runs.
 * Each peer's state sits in a hash keyed by id, with a single-shot timer made on its first spell.
 */
#include "SpellLog.h"

#include <QTimer>

#include <utility>

SpellLog::SpellLog(Summary summary, QObject *parent)
    : QObject(parent), m_summary(std::move(summary))
{
}

bool SpellLog::started(int id, const QString &address)
{
    // operator[] creates the peer on its first spell.
    Peer &peer = m_peers[id];
    peer.address = address;
    if (!peer.window) {
        peer.window = new QTimer(this);
        peer.window->setSingleShot(true);
        connect(peer.window, &QTimer::timeout, this, [this, id] { windowOver(id); });
    }
    if (peer.window->isActive()) {
        peer.told = false; // counted when it ends
        return false;
    }
    peer.window->start(WindowMs);
    peer.told = true;
    return true;
}

bool SpellLog::ended(int id, double seconds)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end())
        return false;
    // exchange clears told, so only the told spell's end is logged; every later end is counted
    // instead.
    if (std::exchange(it->told, false))
        return true;
    ++it->counted;
    it->countedSeconds += seconds;
    return false;
}

void SpellLog::forget(int id)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    summarise(*it);
    delete it->window;
    m_peers.erase(it);
}

void SpellLog::windowOver(int id)
{
    const auto it = m_peers.find(id);
    // A window with nothing counted leaves the timer stopped, so the peer's next spell is told in
    // full.
    if (it == m_peers.end() || it->counted == 0)
        return;
    summarise(*it);
    it->window->start(WindowMs); // the summary opens a minute of its own
}

void SpellLog::summarise(Peer &peer)
{
    if (peer.counted == 0)
        return;
    m_summary(peer.address, peer.counted, peer.countedSeconds);
    peer.counted = 0;
    peer.countedSeconds = 0;
}
