#include "session/PictureReplay.h"

#include "canvas/Canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A rectangle of one colour still growing downwards: columns left..right from row top.
struct OpenBox
{
    int left;
    int right;
    int top;
    quint32 colour;
};

constexpr quint32 White = 0xFFFFFF;
// Runs this wide or wider are left to boxes; chains reach at most this many rows.
constexpr int MaxThinRun = 24;
constexpr int MaxChain = 64;
// A segment is tried this many rows further after the last one that fitted.
constexpr int MaxMisses = 6;

// The message colour value of a pixel: red in the low byte.
quint32 colourValue(quint32 pixel)
{
    return (pixel >> 16 & 0xFF) | (pixel & 0xFF00) | (pixel & 0xFF) << 16;
}

int digits(quint32 value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

char *writeNumber(char *out, quint32 value)
{
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

char *writeText(char *out, const char *text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

class LineWriter
{
public:
    explicit LineWriter(QByteArray &out) : m_out(out) {}

    // Pixels left..right of rows top..bottom, all included.
    void box(int left, int top, int right, int bottom, quint32 colour)
    {
        const quint32 width = quint32(right - left);
        const quint32 height = quint32(bottom - top);
        // A "110" segment names both ends, a "130" box its size and the fill word.
        const bool segment =
            (width == 0 || height == 0) &&
            digits(quint32(right)) + digits(quint32(bottom)) < digits(width) + digits(height) + 3;
        char line[64];
        char *p = writeText(line, segment ? "110 " : "130 ");
        p = writeNumber(p, quint32(left));
        *p++ = ' ';
        p = writeNumber(p, quint32(top));
        *p++ = ' ';
        if (segment) {
            p = writeNumber(p, quint32(right));
            *p++ = ' ';
            p = writeNumber(p, quint32(bottom));
            *p++ = ' ';
        } else {
            p = writeNumber(p, width);
            *p++ = ' ';
            p = writeNumber(p, height);
            p = writeText(p, " BF ");
        }
        p = writeNumber(p, colour);
        p = writeText(p, " 1\r\n");
        m_out.append(line, p - line);
    }

    // A one-pixel "110" segment between two pixels.
    void segment(int x1, int y1, int x2, int y2, quint32 colour)
    {
        char line[64];
        char *p = writeText(line, "110 ");
        for (const int value : {x1, y1, x2, y2}) {
            p = writeNumber(p, quint32(value));
            *p++ = ' ';
        }
        p = writeNumber(p, colour);
        p = writeText(p, " 1\r\n");
        m_out.append(line, p - line);
    }

private:
    QByteArray &m_out;
};

// The runs of equal colour of every row, white left out, left to right and top to bottom.
struct Run
{
    int left;
    int right;
    quint32 colour;
    bool covered; // already drawn by a segment
};

class Runs
{
public:
    explicit Runs(const Picture &image) : m_first(size_t(image.height()) + 1, 0)
    {
        const int width = image.width();
        for (int y = 0; y < image.height(); ++y) {
            m_first[size_t(y)] = int(m_runs.size());
            const quint32 *row = image.constScanLine(y);
            int x = 0;
            while (x < width) {
                const quint32 pixel = row[x];
                int end = x + 1;
                while (end < width && ((row[end] ^ pixel) & 0xFFFFFF) == 0)
                    ++end;
                const quint32 colour = colourValue(pixel);
                if (colour != White)
                    m_runs.push_back({x, end - 1, colour, false});
                x = end;
            }
        }
        m_first.back() = int(m_runs.size());
    }

    // Runs of row y are first(y) .. first(y + 1) - 1.
    int first(int y) const { return m_first[size_t(y)]; }
    Run &operator[](int i) { return m_runs[size_t(i)]; }

private:
    std::vector<Run> m_runs;
    std::vector<int> m_first;
};

// Whether a one-pixel "110" segment from (x1, y1) to (x2, y2), y1 < y2, paints exactly the
// given runs, one per row from y1 on (they hold one colour, so nothing else is painted). The
// pixels are those of the canvas's thin line: one per step along the longer axis, the other
// axis rounded half up; the rows they fall on change by one at a time, each row's pixels
// side by side.
bool segmentFits(int x1, int y1, int x2, int y2, const std::vector<const Run *> &chain, size_t from)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const double slope = alongX ? dy / dx : dx / dy;
    const int major1 = alongX ? x1 : y1;
    const int major2 = alongX ? x2 : y2;
    const int minor1 = alongX ? y1 : x1;
    int row = -1; // the row being painted, relative to y1
    int low = 0;
    int high = 0;
    const auto rowDone = [&] {
        const Run &run = *chain[from + size_t(row)];
        return low == run.left && high == run.right;
    };
    for (int major = std::min(major1, major2); major <= std::max(major1, major2); ++major) {
        // Every value lies between the two ends, so half up is a truncation.
        const int minor = int(minor1 + (major - major1) * slope + 0.5);
        const int x = alongX ? major : minor;
        const int y = (alongX ? minor : major) - y1;
        if (y < 0 || y > y2 - y1)
            return false;
        if (y != row) {
            if (row >= 0 && (std::abs(y - row) != 1 || !rowDone()))
                return false;
            row = y;
            low = high = x;
        } else {
            low = std::min(low, x);
            high = std::max(high, x);
        }
    }
    return rowDone();
}

// The run of row y that touches the given one (shares a column or a corner) in its colour,
// when there is exactly one; -1 otherwise.
int onlyTouching(Runs &runs, int y, const Run &above)
{
    // Runs of a row are ordered and disjoint: the first that reaches the column left of
    // `above` is found by halving.
    int low = runs.first(y);
    int high = runs.first(y + 1);
    while (low < high) {
        const int middle = (low + high) / 2;
        if (runs[middle].right < above.left - 1)
            low = middle + 1;
        else
            high = middle;
    }
    int found = -1;
    for (int k = low; k < runs.first(y + 1) && runs[k].left <= above.right + 1; ++k) {
        if (runs[k].colour == above.colour) {
            if (found >= 0)
                return -1;
            found = k;
        }
    }
    return found;
}

// Whether two runs on consecutive rows can both belong to one thin segment: single pixels
// of a steep one, or runs side by side (no shared column) of a shallow one.
bool thinPair(const Run &upper, const Run &lower)
{
    if (lower.right - lower.left >= MaxThinRun)
        return false;
    const bool pixels = upper.left == upper.right && lower.left == lower.right;
    return pixels || lower.left > upper.right || lower.right < upper.left;
}

// How many boxes the runs from..to would make: runs on consecutive rows over the same
// columns share one.
int boxesOf(const std::vector<int> &chain, Runs &runs, size_t from, size_t to)
{
    int boxes = 1;
    for (size_t k = from + 1; k <= to; ++k)
        boxes += runs[chain[k]].left != runs[chain[k - 1]].left ||
                 runs[chain[k]].right != runs[chain[k - 1]].right;
    return boxes;
}

// Thin strokes run across rows a few pixels at a time, which costs a box per row. Where the
// runs of consecutive rows touch and a one-pixel segment paints exactly those runs (a run
// is a maximal one of its colour, so a segment painting only that colour within it paints
// nothing else), the segment draws them instead, when it saves boxes. Each run joins at
// most one chain; covered runs are left out of the boxes.
void coverThinChains(const Picture &image, Runs &runs, LineWriter &writer)
{
    std::vector<char> chained(size_t(runs.first(image.height())), 0);
    std::vector<int> chain;
    std::vector<const Run *> chainRuns;
    for (int y = 0; y + 1 < image.height(); ++y) {
        for (int i = runs.first(y); i < runs.first(y + 1); ++i) {
            if (chained[size_t(i)] || runs[i].right - runs[i].left >= MaxThinRun)
                continue;
            chain.assign(1, i);
            chained[size_t(i)] = 1;
            for (int row = y + 1; row < image.height() && int(chain.size()) < MaxChain; ++row) {
                const int next = onlyTouching(runs, row, runs[chain.back()]);
                if (next < 0 || chained[size_t(next)] || !thinPair(runs[chain.back()], runs[next]))
                    break;
                chain.push_back(next);
                chained[size_t(next)] = 1;
            }
            if (chain.size() < 2)
                continue;
            chainRuns.clear();
            for (const int k : chain)
                chainRuns.push_back(&runs[k]);
            // Greedy: from each run, the longest segment that fits.
            size_t from = 0;
            while (from + 1 < chain.size()) {
                const Run &first = *chainRuns[from];
                const int top = y + int(from);
                size_t best = from;
                int bestX1 = 0;
                int bestX2 = 0;
                // Ends on pixel centres round differently from the stroke drawn: a longer
                // segment may fit where a shorter one did not.
                int misses = 0;
                for (size_t to = from + 1; to < chain.size() && misses <= MaxMisses; ++to) {
                    const Run &last = *chainRuns[to];
                    // The segment paints its first and last rows from its ends inwards, so
                    // it must start at the far end of the first run and stop at the far end
                    // of the last one, seen in the direction it goes.
                    const bool rightwards = last.left + last.right >= first.left + first.right;
                    const int x1 = rightwards ? first.left : first.right;
                    const int x2 = rightwards ? last.right : last.left;
                    const bool fits = segmentFits(x1, top, x2, y + int(to), chainRuns, from);
                    if (!fits) {
                        ++misses;
                        continue;
                    }
                    best = to;
                    bestX1 = x1;
                    bestX2 = x2;
                    misses = 0;
                }
                if (best == from || boxesOf(chain, runs, from, best) < 2) {
                    ++from;
                    continue;
                }
                writer.segment(bestX1, top, bestX2, y + int(best), first.colour);
                for (size_t k = from; k <= best; ++k)
                    runs[chain[k]].covered = true;
                from = best + 1;
            }
        }
    }
}

} // namespace

QByteArray PictureReplay::compose(const Picture &image)
{
    QByteArray out;
    out.reserve(64 * 1024);
    out.append("100 Cls\r\n");
    LineWriter writer(out);
    const int height = image.height();
    Runs runs(image);
    coverThinChains(image, runs, writer);
    // The boxes reaching the row above, and those reaching this row, both left to right.
    std::vector<OpenBox> above;
    std::vector<OpenBox> current;
    for (int y = 0; y < height; ++y) {
        size_t next = 0; // the first box above not yet carried on or closed
        for (int i = runs.first(y); i < runs.first(y + 1); ++i) {
            const Run &run = runs[i];
            if (run.covered)
                continue;
            // Runs of a row do not overlap, so a box above either lines up with this run
            // exactly or ends at the row above.
            while (next < above.size() && above[next].left < run.left) {
                const OpenBox &box = above[next++];
                writer.box(box.left, box.top, box.right, y - 1, box.colour);
            }
            int top = y;
            if (next < above.size() && above[next].left == run.left) {
                const OpenBox &box = above[next++];
                if (box.right == run.right && box.colour == run.colour)
                    top = box.top;
                else
                    writer.box(box.left, box.top, box.right, y - 1, box.colour);
            }
            current.push_back({run.left, run.right, top, run.colour});
        }
        for (; next < above.size(); ++next) {
            const OpenBox &box = above[next];
            writer.box(box.left, box.top, box.right, y - 1, box.colour);
        }
        above.swap(current);
        current.clear();
    }
    for (const OpenBox &box : above)
        writer.box(box.left, box.top, box.right, height - 1, box.colour);
    return out;
}

int PictureReplay::pixelLineBytes(int width, int height)
{
    // "130 " x " " y " 0 0 BF " colour " 1" CR LF, the colour at most 16777214.
    return 4 + digits(quint32(qMax(width - 1, 0))) + 1 + digits(quint32(qMax(height - 1, 0))) + 8 +
           8 + 4;
}

qint64 PictureReplay::maxBytes(int width, int height)
{
    return ClearBytes + qint64(pixelLineBytes(width, height)) * qMax(width, 0) * qMax(height, 0);
}

PictureReplay::PictureReplay(const Canvas &canvas) : m_canvas(canvas)
{
    // Every change of a pixel, a clear included, is announced with its area.
    m_changed = QObject::connect(&canvas, &Canvas::pictureChanged, &canvas, [this] {
        m_stale = true;
        m_text.clear(); // a newcomer's socket may still hold a copy; this one is not needed
    });
}

PictureReplay::~PictureReplay()
{
    QObject::disconnect(m_changed);
}

const QByteArray &PictureReplay::text()
{
    // Read first: drawing what is pending announces its change, which makes this stale.
    const Picture &picture = m_canvas.pixels();
    if (m_stale) {
        m_text = compose(picture);
        m_stale = false;
    }
    return m_text;
}
