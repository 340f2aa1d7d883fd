/*
 * Restores a server's ring, picture, bans and Clear-all pictures from a StateStore, then writes
 * back what changed on each timer tick. start() has to run first: it opens the folder, runs the
 * four restores, and only then starts the timer. Change is tracked three ways: the canvas's
 * pictureChanged signal sets m_pictureDirty, the live ring is compared with m_savedRing, and the
 * undo store's generation is compared with m_clearedSaved. A damaged file that could not be moved
 * aside sets m_blocked for good, which fails start() and turns every later save into a no-op.
 */
#include "StateKeeper.h"

#include "BanList.h"
#include "ClearUndo.h"
#include "Network.h"
#include "canvas/Canvas.h"

#include <QElapsedTimer>

StateKeeper::StateKeeper(const QString &dir, Canvas &canvas, Network &network, QObject *parent)
    : QObject(parent), m_store(dir), m_canvas(canvas), m_network(network)
{
    m_timer.setInterval(SaveIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StateKeeper::saveNow);
    // Only start() and a successful picture save clear this flag, so a failed write is tried again
    // on the next tick.
    connect(&canvas, &Canvas::pictureChanged, this, [this] { m_pictureDirty = true; });
}

bool StateKeeper::start(QString *error)
{
    if (!m_store.open(error))
        return false;
    restoreRing();
    restorePicture();
    restoreBans();
    restoreCleared();
    // All four restores run before this check, so every damaged file is reported through damaged()
    // even when an earlier one already blocked the folder.
    if (m_blocked) {
        if (error)
            *error = QStringLiteral("state folder %1: a damaged file could not be moved aside")
                         .arg(m_store.dir());
        return false;
    }
    // Whatever the restores did to the flag is dropped, so the first tick does not write back a
    // picture just read from the folder.
    m_pictureDirty = false;
    m_timer.start();
    return true;
}

void StateKeeper::saveNow()
{
    // A client's copy and a blocked folder never write, so a damaged file left in place is never
    // overwritten.
    if (m_blocked || m_network.role() != Role::Server)
        return;
    // Lines still waiting to be drawn mark the picture changed once they are.
    const Picture &picture = m_canvas.pixels();
    // An unchanged ring is not written, not even the first time: a room that nobody has
    // drawn in since the start leaves the folder as it was.
    const bool ring = ringChanged();
    ClearUndo &undo = m_network.clearUndo();
    const bool cleared = undo.generation() != m_clearedSaved;
    if (!ring && !m_pictureDirty && !cleared)
        return;
    QElapsedTimer clock;
    clock.start();
    QString error;
    QStringList saved;
    QStringList failures;
    if (ring) {
        if (m_store.saveRing(m_network.historyRing(), &error)) {
            // The saved copy is taken only after a successful write, so a failed ring write leaves
            // ringChanged() true and the next tick tries again.
            m_savedRing = m_network.historyRing();
            saved << StateStore::RingName;
        } else {
            failures << error;
        }
    }
    if (m_pictureDirty) {
        if (m_store.savePicture(picture, &error)) {
            m_pictureDirty = false;
            saved << StateStore::PictureName;
        } else {
            failures << error;
        }
    }
    if (cleared) {
        if (m_store.saveCleared(undo.pngs(), &error)) {
            m_clearedSaved = undo.generation();
            saved << StateStore::ClearedName;
        } else {
            failures << error;
        }
    }
    // One round, one outcome: a file that failed is not made good by the other one.
    m_network.counters().saved(double(clock.nsecsElapsed()) / 1e9, failures.isEmpty());
    // value(0) gives an empty string when nothing failed, which clears the previous failure; with
    // two failures only the first is kept here, though both are emitted below.
    m_failure = failures.value(0);
    for (const QString &failure : failures)
        emit saveFailed(failure);
    if (!saved.isEmpty())
        emit this->saved(saved, m_store.dir(), m_network.historyRing().HistPos());
}

void StateKeeper::saveBans()
{
    if (m_blocked)
        return;
    QString error;
    // Unlike saveNow(), this does not check the network role; a failure is recorded in m_failure
    // as well as emitted.
    if (m_store.saveBans(m_network.bans(), QDateTime::currentDateTimeUtc(), &error))
        emit saved({StateStore::BansName}, m_store.dir(), m_network.historyRing().HistPos());
    else
        emit saveFailed(m_failure = error);
}

void StateKeeper::restoreRing()
{
    HistoryRing ring;
    const StateStore::Loaded loaded = m_store.loadRing(&ring);
    switch (loaded.outcome) {
    case StateStore::Outcome::Missing:
        // Only a missing ring is reported as a fresh room; the other restores skip a missing file
        // silently.
        emit nothingSaved(StateFileKind::Ring, m_store.dir());
        return;
    case StateStore::Outcome::Damaged:
        // A file that was moved aside leaves the folder usable; only an empty keptAs, meaning the
        // file is still in place, blocks writing, and once set the flag stays set.
        m_blocked = m_blocked || loaded.keptAs.isEmpty();
        emit damaged(StateFileKind::Ring, m_store.ringPath(), loaded.why, loaded.keptAs);
        return;
    case StateStore::Outcome::Restored:
        break;
    }
    m_network.restoreHistory(ring);
    // The restored ring becomes the saved copy, so ringChanged() stays false until the room
    // changes, and an untouched room is not rewritten.
    m_savedRing = ring;
    emit restored(StateFileKind::Ring, m_store.ringPath(), ring.HistPos());
}

void StateKeeper::restorePicture()
{
    Picture picture;
    const StateStore::Loaded loaded = m_store.loadPicture(&picture, Canvas::Width, Canvas::Height);
    switch (loaded.outcome) {
    case StateStore::Outcome::Missing:
        return;
    case StateStore::Outcome::Damaged:
        m_blocked = m_blocked || loaded.keptAs.isEmpty();
        emit damaged(StateFileKind::Picture, m_store.picturePath(), loaded.why, loaded.keptAs);
        return;
    case StateStore::Outcome::Restored:
        break;
    }
    m_canvas.setPicture(picture);
    emit restored(StateFileKind::Picture, m_store.picturePath(), 0);
}

void StateKeeper::restoreBans()
{
    BanList bans;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!loaded(StateFileKind::Bans, m_store.bansPath(), m_store.loadBans(&bans, now)))
        return;
    m_network.bans() = bans;
    emit restored(StateFileKind::Bans, m_store.bansPath(), int(bans.list(now).size()));
}

void StateKeeper::restoreCleared()
{
    std::vector<Picture> pictures;
    QList<QByteArray> pngs;
    if (!loaded(StateFileKind::Cleared, m_store.clearedPath(),
                m_store.loadCleared(&pictures, &pngs, Canvas::Width, Canvas::Height)))
        return;
    ClearUndo &undo = m_network.clearUndo();
    undo.restore(pictures, pngs);
    m_clearedSaved = undo.generation();
    emit restored(StateFileKind::Cleared, m_store.clearedPath(), undo.kept());
}

// Shared by the bans and cleared restores, with the same rules as the switches in restoreRing()
// and restorePicture().
bool StateKeeper::loaded(StateFileKind file, const QString &path, const StateStore::Loaded &loaded)
{
    switch (loaded.outcome) {
    case StateStore::Outcome::Missing:
        return false;
    case StateStore::Outcome::Damaged:
        m_blocked = m_blocked || loaded.keptAs.isEmpty();
        emit damaged(file, path, loaded.why, loaded.keptAs);
        return false;
    case StateStore::Outcome::Restored:
        break;
    }
    return true;
}

bool StateKeeper::ringChanged() const
{
    const HistoryRing &live = m_network.historyRing();
    if (live.HistPos() != m_savedRing.HistPos())
        return true;
    for (int i = 0; i < HistoryRing::Size; ++i) {
        const QByteArray a = live.entry(i);
        const QByteArray b = m_savedRing.entry(i);
        // A line still shared with the saved copy is unchanged; others are compared.
        if (a.constData() != b.constData() && a != b)
            return true;
    }
    return false;
}
