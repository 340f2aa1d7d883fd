#include "ClearUndo.h"

#include "PictureReplay.h"
#include "PngFile.h"
#include "RingFile.h"
#include "canvas/Canvas.h"
#include "net/SlotSender.h"

#include <algorithm>

namespace {

bool isWhite(const Picture &picture)
{
    const std::uint32_t *pixel = picture.constBits();
    const std::uint32_t *end = pixel + size_t(picture.width()) * size_t(picture.height());
    return std::all_of(pixel, end,
                       [](std::uint32_t rgb) { return (rgb & 0xFFFFFFu) == 0xFFFFFFu; });
}

} // namespace

ClearUndo::ClearUndo(Canvas &canvas, SlotSender &sender) : m_canvas(canvas), m_sender(sender)
{
    // Whatever changes a pixel says so; lines received and not yet drawn are looked at below.
    m_changed =
        QObject::connect(&canvas, &Canvas::pictureChanged, &canvas, [this] { m_white = false; });
}

ClearUndo::~ClearUndo()
{
    QObject::disconnect(m_changed); // the canvas outlives this
}

void ClearUndo::keepBeforeClear()
{
    if (m_white && m_canvas.pendingLines() == 0)
        return; // a clear of a clear picture: a flood of them costs nothing here
    const Picture &picture = m_canvas.pixels(); // the waiting lines drawn first
    if (picture.isNull() || isWhite(picture))
        return;
    if (m_kept.size() == size_t(Kept))
        m_kept.pop_front();
    m_kept.push_back({picture, QByteArray()});
    ++m_generation;
}

bool ClearUndo::undo()
{
    if (m_kept.empty() || !m_sender.isServer())
        return false;
    const Picture picture = std::move(m_kept.back().picture);
    m_kept.pop_back();
    ++m_generation;
    return bringBack(picture);
}

bool ClearUndo::bringBack(const Picture &picture)
{
    if (!m_sender.isServer())
        return false;
    m_canvas.setPicture(picture); // what was drawn since is covered anyway
    const QByteArray replay = PictureReplay::compose(picture);
    // Exactly what a newcomer of a picture-replay room is sent, shared by everybody and
    // bounded by the picture's size like that replay.
    m_sender.SendReplayToAll({replay});
    m_sender.HistoryClear();
    for (const QByteArray &entry : ringEntries(replay))
        m_sender.record(entry, SlotSender::RingPlace::NewEntry);
    return true;
}

QList<QByteArray> ClearUndo::pngs()
{
    QList<QByteArray> all;
    for (KeptPicture &kept : m_kept) {
        if (kept.png.isEmpty())
            kept.png = PngFile::encode(kept.picture);
        all.append(kept.png);
    }
    return all;
}

void ClearUndo::restore(const std::vector<Picture> &pictures, const QList<QByteArray> &pngs)
{
    m_kept.clear();
    for (size_t i = 0; i < pictures.size(); ++i)
        m_kept.push_back(
            {pictures[i], i < size_t(pngs.size()) ? pngs[qsizetype(i)] : QByteArray()});
    while (m_kept.size() > size_t(Kept))
        m_kept.pop_front();
    ++m_generation;
}

QList<QByteArray> ClearUndo::ringEntries(const QByteArray &replay)
{
    // A picture's replay has tens of thousands of lines at most, the ring 501 entries: lines
    // go together into entries of up to RingFile::MaxEntry bytes (about 124 for the largest
    // picture), which the ring replays as one text like any other.
    QList<QByteArray> entries;
    qsizetype from = 0;
    while (from < replay.size()) {
        qsizetype end = from;
        for (;;) {
            const qsizetype newline = replay.indexOf('\n', end);
            const qsizetype next = newline < 0 ? replay.size() : newline + 1;
            if (next - from > RingFile::MaxEntry && end > from)
                break;
            end = next;
            if (next == replay.size() || next - from >= RingFile::MaxEntry)
                break;
        }
        entries.append(replay.mid(from, end - from));
        from = end;
    }
    return entries;
}
