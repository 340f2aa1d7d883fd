#include "raster/WideLine.h"

#include "raster/ClipRange.h"
#include "raster/SpanPainter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr double Tolerance = SpanPainter::Tolerance;
constexpr double Infinity = std::numeric_limits<double>::infinity();

// A product by a reciprocal lies within a few units in the last place of the quotient; the
// margin is a thousand times that, and the bounds keep every value finite and exact enough.
constexpr double RelativeMargin = 1e-12;
constexpr double MinReciprocalDivisor = 1.0 / 1024;
constexpr double MaxReciprocalMagnitude = 1e12;

// Rows this much further than r from both ends meet neither disc, and there the band's ends
// lie pixels away from its sides (see middleRows): far beyond any rounding.
constexpr double MiddleSlack = 1;

// Narrows [lo, hi] to the t with low <= c * t + k <= high; false when nothing is left.
bool narrow(double c, double k, double low, double high, double &lo, double &hi)
{
    if (c == 0)
        return low <= k && k <= high;
    double t1 = (low - k) / c;
    double t2 = (high - k) / c;
    if (t1 > t2)
        std::swap(t1, t2);
    lo = std::max(lo, t1);
    hi = std::min(hi, t2);
    return lo <= hi;
}

// Widens [left, right] by the row y's part of the disc of radius r around (cx, cy).
void disc(int y, double cx, double cy, double r, double &left, double &right)
{
    const double ey = y - cy;
    const double s = r * r - ey * ey;
    if (s >= 0) {
        const double h = std::sqrt(s);
        left = std::min(left, cx - h);
        right = std::max(right, cx + h);
    }
}

// ceil(v) and floor(v) of v clamped to -1.5..columns + 0.5, where they still fit an int and
// clip as v would: a truncation and a correction, no call to the maths library.
int ceilColumn(double v, int columns)
{
    const double inside = std::clamp(v, -1.5, columns + 0.5);
    const int whole = int(inside);
    return whole + int(double(whole) < inside);
}

int floorColumn(double v, int columns)
{
    const double inside = std::clamp(v, -1.5, columns + 0.5);
    const int whole = int(inside);
    return whole - int(double(whole) > inside);
}

// ceilColumn(left) and floorColumn(right), provided that every value within margin of left
// and of right gives the same: both further than margin from every whole number that can
// decide a column (outside -1.5..columns + 0.5 only the side counts). Shifted by 2, the
// values are positive, so truncation is the floor, and v is that far from every whole number
// when v - margin and v + margin have the same floor (the shift's rounding is far below the
// margin). The four truncations do not wait for each other.
inline bool safeColumns(double left, double right, int columns, double margin, int &first,
                        int &last)
{
    const double shiftedLeft = std::clamp(left, -1.5, columns + 0.5) + 2;
    const double shiftedRight = std::clamp(right, -1.5, columns + 0.5) + 2;
    const int belowLeft = int(shiftedLeft - margin);
    const int belowRight = int(shiftedRight - margin);
    if (belowLeft != int(shiftedLeft + margin) || belowRight != int(shiftedRight + margin))
        return false;
    first = belowLeft + 1 - 2;
    last = belowRight - 2;
    return true;
}

// Stores count >= 1 pixels of one colour in blocks of four, the last blocks overlapping the
// ones before: a few stores per run, and no loop at all for the short runs of a steep line.
// A block is copied with memcpy, which compilers turn into one vector store where the
// machine has them (inline: these run once per row).
inline void fillRun(std::uint32_t *pixels, int count, std::uint32_t colour)
{
    if (count < 4) {
        pixels[0] = colour;
        pixels[count / 2] = colour;
        pixels[count - 1] = colour;
        return;
    }
    const std::uint32_t block[4] = {colour, colour, colour, colour};
    std::uint32_t *const lastBlock = pixels + count - 4;
    if (count <= 8) {
        std::memcpy(pixels, block, sizeof block);
        std::memcpy(lastBlock, block, sizeof block);
        return;
    }
    if (count <= 16) {
        std::memcpy(pixels, block, sizeof block);
        std::memcpy(pixels + 4, block, sizeof block);
        std::memcpy(lastBlock - 4, block, sizeof block);
        std::memcpy(lastBlock, block, sizeof block);
        return;
    }
    for (std::uint32_t *const end = lastBlock - 4; pixels < end; pixels += 8) {
        std::memcpy(pixels, block, sizeof block);
        std::memcpy(pixels + 4, block, sizeof block);
    }
    std::memcpy(lastBlock - 4, block, sizeof block);
    std::memcpy(lastBlock, block, sizeof block);
}

} // namespace

// The band on middle rows, where its two sides alone bound it: two products instead of four,
// and a margin fixed for the line. A plain copy of the numbers it needs, which the stores into
// the picture cannot alias, so that they stay in registers.
struct WideLine::MiddleBand
{
    double x1, y1, dx, acrossLow, acrossHigh, inverseDy, margin;
    int columns;

    // fastBand's columns; false when they lie too near a boundary to decide.
    bool columnsOf(int y, int &first, int &last) const
    {
        const double ey = y - y1;
        const double k2 = -ey * dx;
        const double lo = (acrossLow - k2) * inverseDy;
        const double hi = (acrossHigh - k2) * inverseDy;
        if (!(hi - lo > margin))
            return false;
        return safeColumns(x1 + lo - Tolerance, x1 + hi + Tolerance, columns, margin, first, last);
    }
};

WideLine::WideLine(double x1, double y1, double x2, double y2, double r, int columns)
    : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_r(r), m_columns(columns), m_dx(x2 - x1),
      m_dy(y2 - y1), m_length2(m_dx * m_dx + m_dy * m_dy), m_bandHalf(r * std::sqrt(m_length2)),
      m_reciprocals(std::abs(m_dx) >= MinReciprocalDivisor &&
                    std::abs(m_dy) >= MinReciprocalDivisor &&
                    std::abs(m_length2) < MaxReciprocalMagnitude &&
                    std::abs(x1) < MaxReciprocalMagnitude && std::abs(y1) < MaxReciprocalMagnitude),
      m_inverseDx(1 / m_dx), m_inverseDy(1 / m_dy),
      // (p - k) / c for p = low, high comes out in this order when c > 0 and reversed
      // otherwise, as rounding keeps the order of the numerators.
      m_alongLow(m_dx > 0 ? 0 : m_length2), m_alongHigh(m_dx > 0 ? m_length2 : 0),
      m_acrossLow(m_dy > 0 ? -m_bandHalf : m_bandHalf),
      m_acrossHigh(m_dy > 0 ? m_bandHalf : -m_bandHalf),
      // A middle row's band lies within the line's columns, r to either side of its ends.
      m_middleMargin(RelativeMargin * (2 + std::abs(x1) + 2 * (std::abs(m_dx) + r)))
{
}

void WideLine::draw(SpanPainter &painter) const
{
    int from = 0;
    int to = 0;
    if (!Raster::clipRange(std::ceil(std::min(m_y1, m_y2) - m_r - Tolerance),
                           std::floor(std::max(m_y1, m_y2) + m_r + Tolerance), painter.height(),
                           from, to))
        return;
    std::uint32_t *const bits = painter.picture().scanLine(0);
    const std::ptrdiff_t stride = m_columns;
    const std::uint32_t colour = painter.colour();
    const int lastColumn = m_columns - 1;
    int areaLeft = std::numeric_limits<int>::max();
    int areaRight = -1;
    int areaTop = -1;
    int areaBottom = -1;
    std::int64_t runs = 0;
    std::int64_t written = 0;
    auto store = [&](int y, int first, int last) {
        ++runs;
        first = std::max(first, 0);
        last = std::min(last, lastColumn);
        if (first > last)
            return;
        fillRun(bits + y * stride + first, last - first + 1, colour);
        written += last - first + 1;
        areaLeft = std::min(areaLeft, first);
        areaRight = std::max(areaRight, last);
        if (areaTop < 0)
            areaTop = y;
        areaBottom = y;
    };
    auto endRows = [&](int first, int last) {
        for (int y = first; y <= last; ++y) {
            const RowRun run = endRow(y);
            if (run.met)
                store(y, run.first, run.last);
        }
    };
    int middleFrom = 0;
    int middleTo = 0;
    middleRows(from, to, middleFrom, middleTo);
    endRows(from, middleFrom - 1);
    const MiddleBand middle{m_x1,         m_y1,        m_dx,           m_acrossLow,
                            m_acrossHigh, m_inverseDy, m_middleMargin, m_columns};
    for (int y = middleFrom; y <= middleTo; ++y) {
        int first = 0;
        int last = 0;
        if (middle.columnsOf(y, first, last)) {
            store(y, first, last);
        } else {
            const RowRun run = exactRow(y);
            if (run.met)
                store(y, run.first, run.last);
        }
    }
    endRows(std::max(middleFrom, middleTo + 1), to);
    painter.account(runs, written,
                    written > 0 ? PixelArea{areaLeft, areaTop, areaRight, areaBottom}
                                : PixelArea());
}

// A middle row lies more than r + MiddleSlack from both ends' rows, so neither disc reaches
// it, and every point of the band on it projects more than MiddleSlack / |sin| >= MiddleSlack
// past either end: along the row, the ends' perpendiculars lie at least 2 * MiddleSlack
// pixels beyond the band's sides, which alone bound it there.
void WideLine::middleRows(int from, int to, int &middleFrom, int &middleTo) const
{
    middleFrom = to + 1;
    middleTo = to;
    if (!m_reciprocals)
        return;
    const double after = std::min(m_y1, m_y2) + m_r + MiddleSlack;
    const double before = std::max(m_y1, m_y2) - m_r - MiddleSlack;
    const int first = int(std::clamp(std::floor(after) + 1, double(from), double(to + 1)));
    const int last = int(std::clamp(std::ceil(before) - 1, double(from - 1), double(to)));
    if (first <= last) {
        middleFrom = first;
        middleTo = last;
    }
}

WideLine::RowRun WideLine::endRow(int y) const
{
    RowRun run;
    discColumns(y, m_x1, m_y1, run);
    discColumns(y, m_x2, m_y2, run);
    if (m_length2 > 0 && !(m_reciprocals && fastBand(y, run)))
        return exactRow(y);
    return run;
}

// The row's part of the disc of radius r around (cx, cy), if any.
inline void WideLine::discColumns(int y, double cx, double cy, RowRun &run) const
{
    double left = Infinity;
    double right = -Infinity;
    disc(y, cx, cy, m_r, left, right);
    if (left <= right)
        run.add(ceilColumn(left - Tolerance, m_columns), floorColumn(right + Tolerance, m_columns));
}

// The band's bounds are quotients by a divisor fixed for the whole line, so multiplying by its
// reciprocal is much faster; the product may differ from the quotient in the last bits, so
// fastBand keeps it only where every decision taken from it (is the band there, which columns
// are covered) lies far from its boundary, and otherwise returns false. The columns are those
// of the exact quotients either way.
inline bool WideLine::fastBand(int y, RowRun &run) const
{
    const double ey = y - m_y1;
    const double k1 = ey * m_dy;
    const double k2 = -ey * m_dx;
    const double lo = std::max((m_alongLow - k1) * m_inverseDx, (m_acrossLow - k2) * m_inverseDy);
    const double hi = std::min((m_alongHigh - k1) * m_inverseDx, (m_acrossHigh - k2) * m_inverseDy);
    const double margin = RelativeMargin * (1 + std::abs(m_x1) + std::abs(lo) + std::abs(hi));
    const double gap = hi - lo;
    if (!(std::abs(gap) > margin))
        return false;
    if (gap < 0)
        return true;
    int first = 0;
    int last = 0;
    if (!safeColumns(m_x1 + lo - Tolerance, m_x1 + hi + Tolerance, m_columns, margin, first, last))
        return false;
    run.add(first, last);
    return true;
}

// The row as a row-by-row line computes it: the hull of the discs and the band, each of the
// band's bounds an exact quotient.
WideLine::RowRun WideLine::exactRow(int y) const
{
    double left = Infinity;
    double right = -Infinity;
    disc(y, m_x1, m_y1, m_r, left, right);
    disc(y, m_x2, m_y2, m_r, left, right);
    if (m_length2 > 0)
        exactBand(y, left, right);
    RowRun run;
    if (!(left <= right))
        return run;
    run.met = true;
    if (!SpanPainter::coveredColumns(left, right, m_columns, run.first, run.last)) {
        run.first = 0;
        run.last = -1;
    }
    return run;
}

// With t = x - x1, the band holds the t whose projection on the segment lies within it and
// whose distance from its line is at most r: widens [left, right] by the row's part of it.
void WideLine::exactBand(int y, double &left, double &right) const
{
    const double ey = y - m_y1;
    double lo = -Infinity;
    double hi = Infinity;
    if (narrow(m_dx, ey * m_dy, 0, m_length2, lo, hi) &&
        narrow(m_dy, -ey * m_dx, -m_bandHalf, m_bandHalf, lo, hi)) {
        left = std::min(left, m_x1 + lo);
        right = std::max(right, m_x1 + hi);
    }
}
