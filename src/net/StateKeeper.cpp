/*
 * Keeps the network's history ring and the canvas picture in a StateStore folder. start opens the
 * store, restores the ring and then the picture, and only then starts a timer that calls saveNow
 * every SaveIntervalMs. saveNow writes the ring when it was never written this run or differs from
 * the copy last saved, and writes the picture when the canvas has reported a change since the last
 * good save. A damaged file that could not be kept aside makes start fail and stops every later
 * save.
 */
#include "StateKeeper.h"

#include "LogCategories.h"
#include "Network.h"
#include "canvas/Canvas.h"

StateKeeper::StateKeeper(const QString &dir, Canvas &canvas, Network &network, QObject *parent)
    : QObject(parent), m_store(dir), m_canvas(canvas), m_network(network)
{
    // The timer is only configured here; start runs it once both restores have succeeded.
    m_timer.setInterval(SaveIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StateKeeper::saveNow);
    connect(&canvas, &Canvas::pictureChanged, this, [this] { m_pictureDirty = true; });
}

bool StateKeeper::start(QString *error)
{
    if (!m_store.open(error))
        return false;
    // Both restores run before m_blocked is checked, so a problem with either file is logged even
    // when the other one blocks.
    restoreRing();
    restorePicture();
    if (m_blocked) {
        if (error)
            *error = QStringLiteral("state folder %1: a damaged file could not be moved aside")
                         .arg(m_store.dir());
        return false;
    }
    // A picture restored just now is not counted as a change, so the first save only writes what
    // is drawn after start.
    m_pictureDirty = false;
    m_timer.start();
    return true;
}

void StateKeeper::saveNow()
{
    // Nothing is saved while the network's Mode is 0.
    if (m_blocked || m_network.Mode() == 0)
        return;
    // Lines still waiting to be drawn mark the picture changed once they are.
    const Picture &picture = m_canvas.pixels();
    // A ring never written this run is always saved once; after that, only a changed one is saved.
    const bool ring = !m_ringWritten || ringChanged();
    if (!ring && !m_pictureDirty)
        return;
    QString error;
    QStringList saved;
    if (ring) {
        if (m_store.saveRing(m_network.historyRing(), &error)) {
            // The baseline copy is taken only on success, so a failed write leaves ringChanged
            // true and is retried on the next tick.
            m_savedRing = m_network.historyRing();
            m_ringWritten = true;
            saved << StateStore::RingName;
        } else {
            qCWarning(logState).noquote() << error;
        }
    }
    if (m_pictureDirty) {
        if (m_store.savePicture(picture, &error)) {
            // The dirty flag also survives a failed write, so the picture is retried too.
            m_pictureDirty = false;
            saved << StateStore::PictureName;
        } else {
            qCWarning(logState).noquote() << error;
        }
    }
    if (!saved.isEmpty())
        qCInfo(logState).noquote() << QStringLiteral("saved %1 in %2 (HistPos %3)")
                                          .arg(saved.join(QLatin1String(" and ")), m_store.dir())
                                          .arg(m_network.historyRing().HistPos());
}

void StateKeeper::restoreRing()
{
    HistoryRing ring;
    const StateStore::Loaded loaded = m_store.loadRing(&ring);
    switch (loaded.outcome) {
    case StateStore::Outcome::Missing:
        qCInfo(logState).noquote()
            << QStringLiteral("no saved ring in %1; starting empty").arg(m_store.dir());
        return;
    case StateStore::Outcome::Damaged:
        // Blocked only when the damaged file could not be kept aside (keptAs empty); once set, it
        // stays set.
        m_blocked = m_blocked || loaded.keptAs.isEmpty();
        qCWarning(logState).noquote()
            << QStringLiteral("%1 is damaged (%2); kept as %3; starting with an empty ring")
                   .arg(m_store.ringPath(), loaded.why, loaded.keptAs);
        return;
    case StateStore::Outcome::Restored:
        break;
    }
    m_network.restoreHistory(ring);
    // The restored ring becomes the saved baseline, so an unchanged ring is not written back at
    // the first save.
    m_savedRing = ring;
    m_ringWritten = true;
    qCInfo(logState).noquote() << QStringLiteral("restored the ring from %1 (HistPos %2)")
                                      .arg(m_store.ringPath())
                                      .arg(ring.HistPos());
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
        qCWarning(logState).noquote()
            << QStringLiteral("%1 is damaged (%2); kept as %3; starting with a white picture")
                   .arg(m_store.picturePath(), loaded.why, loaded.keptAs);
        return;
    case StateStore::Outcome::Restored:
        break;
    }
    m_canvas.setPicture(picture);
    qCInfo(logState).noquote() << "restored the picture from" << m_store.picturePath();
}

bool StateKeeper::ringChanged() const
{
    const HistoryRing &live = m_network.historyRing();
    // A moved HistPos settles it without looking at the entries.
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
