#pragma once

#include "raster/DrawWork.h"
#include "raster/PixelArea.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

class RasterCanvas;

// Draws received lines into a raster on a thread of its own, so that the thread that relays
// them only copies their bytes. Lines gather in a batch, which is handed to the drawer when
// it is full or when the owner says so; the owner bounds how much it hands over (see
// waitUndrawn()). The raster belongs to the drawer while it holds lines: the owner touches
// the raster only after finish() or discard(), and the drawer stays idle until the next hand
// over. Everything here but the drawing itself runs on the owner's thread.
class LineDrawer
{
public:
    static constexpr int BatchLines = 128;
    static constexpr qsizetype BatchBytes = 8 * 1024;

    // What the drawer has drawn since the last takeDone().
    struct Done
    {
        PixelArea area;
        DrawWork work;
        int lines = 0;
        qint64 bytes = 0;
    };

    // `drawn` is called on the drawer's thread when it has finished lines and nobody has
    // taken them yet (once until the next takeDone()): it must only post a note.
    LineDrawer(RasterCanvas &raster, std::function<void()> drawn);
    ~LineDrawer();
    LineDrawer(const LineDrawer &) = delete;
    LineDrawer &operator=(const LineDrawer &) = delete;

    // One received drawing line (with its CR LF), drawn later as the executors draw it.
    void add(std::string_view line);
    // Hands the lines gathered so far to the drawer, which starts on them at once.
    void handOver();
    // Waits until at most `lines` lines of at most `bytes` bytes are handed over and undrawn.
    void waitUndrawn(int lines, qint64 bytes);
    // Waits until every line added so far is drawn: the raster is the owner's again.
    void finish();
    // Drops every line not drawn yet and waits for the one being drawn: the raster is the
    // owner's again. What was drawn and not taken is forgotten as well.
    void discard();
    Done takeDone();

private:
    struct Batch
    {
        std::vector<char> text;
        std::vector<std::uint32_t> ends; // where each line ends in text
        qint64 bytes() const { return qint64(text.size()); }
        int lines() const { return int(ends.size()); }
    };

    void run();
    void draw(const Batch &batch);
    Batch spare();

    RasterCanvas &m_raster;
    const std::function<void()> m_drawn;
    Batch m_filling; // the owner's alone

    std::mutex m_mutex;
    std::condition_variable m_wake; // lines were handed over, or stop
    std::condition_variable m_idle; // a batch was finished
    std::deque<Batch> m_queue;
    std::vector<Batch> m_spares; // finished batches, their storage kept for the next ones
    bool m_busy = false;         // the drawer works on a batch outside the lock
    bool m_stopping = false;
    bool m_noted = false;   // m_drawn was called and nothing taken since
    int m_undrawnLines = 0; // handed over and not finished
    qint64 m_undrawnBytes = 0;
    // What the owner waits for in m_idle: a batch's end wakes it only when the undrawn lines
    // are down to these (-1: the owner does not wait). A wake for every batch would cost the
    // relay a switch each time for nothing.
    int m_wakeLines = -1;
    qint64 m_wakeBytes = -1;
    Done m_done;
    // discard(): the batch being drawn stops at its next line (read without the lock).
    std::atomic<bool> m_cancel{false};
    std::thread m_thread; // started at the first hand over
};
