#pragma once

#include "ClearedFile.h"
#include "raster/Picture.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <deque>

class Canvas;
class SlotSender;

// The server's pictures from just before its latest Clear alls, so the host can take one back.
// At most Kept; a white picture is not worth keeping. Taking one back puts it on the canvas,
// sends it to everybody as the lines a picture replay is made of ("100 Cls", then the picture)
// and leaves those lines in the ring in place of what it held, so a newcomer gets the picture
// in either replay mode.
class ClearUndo
{
public:
    static constexpr int Kept = ClearedFile::Kept;

    ClearUndo(Canvas &canvas, SlotSender &sender);
    ~ClearUndo();
    ClearUndo(const ClearUndo &) = delete;
    ClearUndo &operator=(const ClearUndo &) = delete;

    // A Clear all is about to empty the canvas: its picture is kept, once the lines still
    // waiting to be drawn on it are.
    void keepBeforeClear();
    // The canvas has just been cleared: white until it next changes, so a clear of it then
    // costs no look at its pixels.
    void canvasCleared() { m_white = true; }
    // The latest kept picture back for everybody; false when none is kept.
    bool undo();
    int kept() const { return int(m_kept.size()); }
    // Any picture back for everybody the same way (a rewind's); false on a client.
    bool bringBack(const Picture &picture);

    // For the state folder: each kept picture as a PNG, the oldest first (encoded once), and
    // a number that changes whenever the pictures do.
    QList<QByteArray> pngs();
    quint64 generation() const { return m_generation; }
    // Pictures read back from the state folder, the oldest first, with their PNGs.
    void restore(const std::vector<Picture> &pictures, const QList<QByteArray> &pngs);

    // The picture's replay as ring entries: whole lines, none longer than a ring entry may be.
    static QList<QByteArray> ringEntries(const QByteArray &replay);

private:
    struct KeptPicture
    {
        Picture picture;
        QByteArray png; // empty until asked for
    };

    Canvas &m_canvas;
    SlotSender &m_sender;
    QMetaObject::Connection m_changed;
    std::deque<KeptPicture> m_kept; // the newest last
    quint64 m_generation = 0;
    bool m_white = false; // known white: cleared, and not changed since
};
