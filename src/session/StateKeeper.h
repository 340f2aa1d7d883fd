#pragma once

#include "StateStore.h"
#include "net/HistoryRing.h"

#include <QObject>
#include <QTimer>

class Canvas;
class Network;

// The files of a state folder.
enum class StateFileKind
{
    Ring,
    Picture,
    Bans,
    Cleared // the pictures kept for undoing a Clear all
};

// Keeps a server's ring, picture, bans and the pictures kept for undoing a Clear all in a
// state folder: puts them back at start, writes them while the room changes (at most about
// once a second; the bans as soon as they change) and once more at the end. Only a server's
// room is kept; a copy that has become a client leaves the folder alone.
class StateKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int SaveIntervalMs = 1000;

    StateKeeper(const QString &dir, Canvas &canvas, Network &network, QObject *parent = nullptr);

    // Opens the folder and restores what it holds; false when the folder cannot be used or
    // a damaged file cannot be moved out of the way.
    bool start(QString *error);
    // Writes whatever changed since the last save.
    void saveNow();
    // Writes the bans now.
    void saveBans();
    // Why the latest save failed (the first file's error); empty once a save succeeds.
    QString lastFailure() const { return m_failure; }

signals:
    // What happened to the folder, for the log. `histPos` is the ring's write index; for
    // restored bans and cleared pictures, how many there were.
    void saved(const QStringList &files, const QString &dir, int histPos);
    void saveFailed(const QString &error);
    void nothingSaved(StateFileKind file, const QString &dir); // a fresh room
    void restored(StateFileKind file, const QString &path, int histPos);
    void damaged(StateFileKind file, const QString &path, const QString &why,
                 const QString &keptAs);

private:
    void restoreRing();
    void restorePicture();
    void restoreBans();
    void restoreCleared();
    // Takes a load's outcome; true when it restored something.
    bool loaded(StateFileKind file, const QString &path, const StateStore::Loaded &loaded);
    bool ringChanged() const;

    StateStore m_store;
    Canvas &m_canvas;
    Network &m_network;
    QTimer m_timer;
    HistoryRing m_savedRing; // what the folder holds; shares lines with the live ring
    bool m_pictureDirty = false;
    quint64 m_clearedSaved = 0; // the generation of the kept pictures the file holds
    bool m_blocked = false;     // a damaged file stayed in place: never write over it
    QString m_failure;
};
