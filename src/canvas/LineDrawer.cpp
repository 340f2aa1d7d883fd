/*
 * Runs a producer and consumer pair around one mutex: the owner appends lines to a filling batch
 * and queues it when full or on request, and a lazily started thread draws each batch outside the
 * lock, then adds the changed area, work and counts to m_done. The undrawn counters let the owner
 * block until the backlog shrinks. Finished batches keep their storage as at most two spares, and
 * discard stops the current batch through an atomic flag.
 */
#include "canvas/LineDrawer.h"

#include "raster/DrawExecution.h"
#include "raster/RasterCanvas.h"

#include <limits>
#include <utility>

LineDrawer::LineDrawer(RasterCanvas &raster, std::function<void()> drawn)
    : m_raster(raster), m_drawn(std::move(drawn))
{
}

LineDrawer::~LineDrawer()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LineDrawer::add(std::string_view line)
{
    // ends holds cumulative end offsets, so line i spans ends[i-1] to ends[i]; adding 10 bytes
    // then 12 gives ends {10, 22}.
    m_filling.text.insert(m_filling.text.end(), line.begin(), line.end());
    m_filling.ends.push_back(std::uint32_t(m_filling.text.size()));
    if (m_filling.lines() >= BatchLines || m_filling.bytes() >= BatchBytes)
        handOver();
}

LineDrawer::Batch LineDrawer::spare()
{
    // Called with the lock held.
    if (m_spares.empty())
        return Batch();
    Batch batch = std::move(m_spares.back());
    m_spares.pop_back();
    return batch;
}

void LineDrawer::handOver()
{
    if (m_filling.ends.empty())
        return;
    // The thread starts at the first hand over, so a drawer that never gets lines never starts
    // one.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_undrawnLines += m_filling.lines();
        m_undrawnBytes += m_filling.bytes();
        m_queue.push_back(std::move(m_filling));
        m_filling = spare();
    }
    m_wake.notify_one();
}

void LineDrawer::waitUndrawn(int lines, qint64 bytes)
{
    handOver();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeLines = lines;
    m_wakeBytes = bytes;
    // Bounded: the drawer finishes every batch it takes, and nothing is handed over meanwhile.
    m_idle.wait(lock, [&] { return m_undrawnLines <= lines && m_undrawnBytes <= bytes; });
    m_wakeLines = -1;
    m_wakeBytes = -1;
}

void LineDrawer::finish()
{
    waitUndrawn(0, 0);
}

void LineDrawer::discard()
{
    m_filling.text.clear();
    m_filling.ends.clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (Batch &batch : m_queue) {
        m_undrawnLines -= batch.lines();
        m_undrawnBytes -= batch.bytes();
        batch.text.clear();
        batch.ends.clear();
        if (m_spares.size() < 2)
            m_spares.push_back(std::move(batch));
    }
    m_queue.clear();
    if (m_busy) {
        m_cancel = true;
        // The batch being drawn ends the wait, whatever is left.
        m_wakeLines = std::numeric_limits<int>::max();
        m_wakeBytes = std::numeric_limits<qint64>::max();
        m_idle.wait(lock, [&] { return !m_busy; });
        m_wakeLines = -1;
        m_wakeBytes = -1;
        m_cancel = false;
    }
    m_done = Done();
}

LineDrawer::Done LineDrawer::takeDone()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Resetting m_noted lets the worker call m_drawn again for lines finished after this take.
    m_noted = false;
    return std::exchange(m_done, Done());
}

void LineDrawer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        Batch batch = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();

        // The raster's work and changed area are read on the worker thread, which owns the raster
        // while it holds lines.
        const DrawWork before = m_raster.work();
        draw(batch);
        const PixelArea area = m_raster.takeChanged();
        const DrawWork work = m_raster.work() - before;

        lock.lock();
        m_busy = false;
        m_undrawnLines -= batch.lines();
        m_undrawnBytes -= batch.bytes();
        m_done.area = m_done.area.united(area);
        m_done.work += work;
        m_done.lines += batch.lines();
        m_done.bytes += batch.bytes();
        batch.text.clear();
        batch.ends.clear();
        if (m_spares.size() < 2)
            m_spares.push_back(std::move(batch));
        // With the default thresholds of -1 no count can be at or below them, so the owner is
        // woken only while it waits.
        if (m_undrawnLines <= m_wakeLines && m_undrawnBytes <= m_wakeBytes)
            m_idle.notify_all();
        if (!m_noted && m_drawn) {
            m_noted = true;
            // m_drawn runs with the mutex held, so it must not call back into this class.
            m_drawn();
        }
    }
}

void LineDrawer::draw(const Batch &batch)
{
    std::uint32_t from = 0;
    for (const std::uint32_t end : batch.ends) {
        // Checked before each line, so a cancel stops the batch after at most the line already
        // being drawn.
        if (m_cancel.load(std::memory_order_relaxed))
            return;
        // A line that fails or lacks a field draws nothing and the next is drawn all the same.
        ExecuteDrawingMsg(m_raster, std::string_view(batch.text.data() + from, end - from));
        from = end;
    }
}
