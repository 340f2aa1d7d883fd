#include "raster/Raster.h"

#include "raster/SpanPainter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Raster {

namespace {

constexpr double Tolerance = SpanPainter::Tolerance;
constexpr double Infinity = std::numeric_limits<double>::infinity();

double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

// The whole numbers first..last clipped to 0..size - 1, as ints (the bounds may be huge).
bool clipRange(double first, double last, int size, int &from, int &to)
{
    first = std::max(first, 0.0);
    last = std::min(last, double(size - 1));
    if (!(first <= last))
        return false;
    from = int(first);
    to = int(last);
    return true;
}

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

// Half the width of the ellipse with semi-axes a, b (b > 0) at vertical distance dy from
// its centre; negative when the row misses it. The boundary itself is outside: a pixel
// centre that only touches the ellipse would stick out of its outline as a lone pixel.
double halfWidth(double a, double b, double dy)
{
    if (std::abs(dy) >= b - Tolerance)
        return -1;
    const double q = dy / b;
    return a * std::sqrt(std::max(0.0, 1 - q * q));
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

// A product by a reciprocal lies within a few units in the last place of the quotient; the
// margin is a thousand times that, and the bounds keep every value finite and exact enough.
constexpr double RelativeMargin = 1e-12;
constexpr double MinReciprocalDivisor = 1.0 / 1024;
constexpr double MaxReciprocalMagnitude = 1e12;

// Whether v is further than margin from every whole number that can decide a column of a
// picture width columns wide (outside it, the side is all that counts).
bool farFromWhole(double v, int columns, double margin)
{
    const double inside = std::clamp(v, -1.5, columns + 0.5);
    const double part = inside - (double(int(inside + 2)) - 2);
    return part > margin && part < 1 - margin;
}

} // namespace

void ThinLine(SpanPainter &painter, double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        painter.plot(x1, y1);
        return;
    }
    // Step along the longer axis, only over the part inside the image: a few hundred steps
    // at most, however long the line is.
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const double major1 = alongX ? x1 : y1;
    const double major2 = alongX ? x2 : y2;
    const double minor1 = alongX ? y1 : x1;
    const double slope = alongX ? dy / dx : dx / dy;
    int from = 0;
    int to = 0;
    if (!clipRange(roundHalfUp(std::min(major1, major2)), roundHalfUp(std::max(major1, major2)),
                   alongX ? painter.width() : painter.height(), from, to))
        return;
    // One store per pixel straight into the picture. The minor coordinate is the one
    // rounded half up: floor(v + 0.5) lies in 0..size - 1 exactly when v + 0.5 lies in
    // [0, size), and there truncation is the floor, so the loop calls no maths function.
    Picture &picture = painter.picture();
    std::uint32_t *const bits = picture.scanLine(0);
    const std::ptrdiff_t stride = picture.width();
    const std::uint32_t colour = painter.colour();
    const double minorSize = alongX ? painter.height() : painter.width();
    int firstMajor = -1;
    int lastMajor = -1;
    int lowMinor = std::numeric_limits<int>::max();
    int highMinor = -1;
    std::int64_t written = 0;
    for (int major = from; major <= to; ++major) {
        const double v = minor1 + (major - major1) * slope + 0.5;
        if (!(v >= 0 && v < minorSize))
            continue;
        const int minor = int(v);
        if (alongX)
            bits[minor * stride + major] = colour;
        else
            bits[major * stride + minor] = colour;
        if (firstMajor < 0)
            firstMajor = major;
        lastMajor = major;
        lowMinor = std::min(lowMinor, minor);
        highMinor = std::max(highMinor, minor);
        ++written;
    }
    // The work counts each step as a run of one pixel, as a run-by-run line would.
    PixelArea area;
    if (written > 0)
        area = alongX ? PixelArea{firstMajor, lowMinor, lastMajor, highMinor}
                      : PixelArea{lowMinor, firstMajor, highMinor, lastMajor};
    painter.account(to - from + 1, written, area);
}

void RoundLine(SpanPainter &painter, double x1, double y1, double x2, double y2, double width)
{
    const double r = width / 2;
    if (std::fmod(width, 2.0) == 0) {
        x1 -= 0.5;
        y1 -= 0.5;
        x2 -= 0.5;
        y2 -= 0.5;
    }
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double length2 = dx * dx + dy * dy;
    const double length = std::sqrt(length2);
    int from = 0;
    int to = 0;
    if (!clipRange(std::ceil(std::min(y1, y2) - r - Tolerance),
                   std::floor(std::max(y1, y2) + r + Tolerance), painter.height(), from, to))
        return;
    // Runs are stored straight into the picture and counted once for the whole line.
    Picture &picture = painter.picture();
    const std::uint32_t colour = painter.colour();
    const int columns = painter.width();
    int areaLeft = std::numeric_limits<int>::max();
    int areaRight = -1;
    int areaTop = -1;
    int areaBottom = -1;
    std::int64_t runs = 0;
    std::int64_t written = 0;
    // With t = x - x1, the band holds the t whose projection on the segment lies within it
    // and whose distance from its line is at most r. exactBand widens [left, right] by the
    // row's part of it.
    auto exactBand = [&](int y, double &left, double &right) {
        const double ey = y - y1;
        double lo = -Infinity;
        double hi = Infinity;
        if (narrow(dx, ey * dy, 0, length2, lo, hi) &&
            narrow(dy, -ey * dx, -r * length, r * length, lo, hi)) {
            left = std::min(left, x1 + lo);
            right = std::max(right, x1 + hi);
        }
    };
    // The band's bounds are quotients by a divisor fixed for the whole line, so multiplying by
    // its reciprocal is much faster; the product may differ from the quotient in the last
    // bits, so fastBand keeps it only where every decision taken from it (is the band there,
    // which columns are covered) lies far from its boundary, and otherwise leaves [left,
    // right] as it was and returns false. The pixels are those of the exact quotients either way.
    const bool reciprocals =
        std::abs(dx) >= MinReciprocalDivisor && std::abs(dy) >= MinReciprocalDivisor &&
        std::abs(length2) < MaxReciprocalMagnitude && std::abs(x1) < MaxReciprocalMagnitude &&
        std::abs(y1) < MaxReciprocalMagnitude;
    const double inverseDx = 1 / dx;
    const double inverseDy = 1 / dy;
    const double bandHalf = r * length;
    auto fastBand = [&](int y, double &left, double &right) -> bool {
        const double ey = y - y1;
        const double k1 = ey * dy;
        const double k2 = -ey * dx;
        const double t1 = (0 - k1) * inverseDx;
        const double t2 = (length2 - k1) * inverseDx;
        const double t3 = (-bandHalf - k2) * inverseDy;
        const double t4 = (bandHalf - k2) * inverseDy;
        const double lo = std::max(std::min(t1, t2), std::min(t3, t4));
        const double hi = std::min(std::max(t1, t2), std::max(t3, t4));
        const double margin = RelativeMargin * (1 + std::abs(x1) + std::abs(lo) + std::abs(hi));
        const double gap = hi - lo;
        if (!(std::abs(gap) > margin))
            return false;
        if (gap < 0)
            return true;
        const double bandLeft = std::min(left, x1 + lo);
        const double bandRight = std::max(right, x1 + hi);
        if (!farFromWhole(bandLeft - Tolerance, columns, margin) ||
            !farFromWhole(bandRight + Tolerance, columns, margin))
            return false;
        left = bandLeft;
        right = bandRight;
        return true;
    };
    for (int y = from; y <= to; ++y) {
        // The row meets the capsule (two discs and the band between them) in one interval.
        double left = Infinity;
        double right = -Infinity;
        disc(y, x1, y1, r, left, right);
        disc(y, x2, y2, r, left, right);
        if (length2 > 0 && !(reciprocals && fastBand(y, left, right)))
            exactBand(y, left, right);
        if (!(left <= right))
            continue;
        ++runs;
        int first = 0;
        int last = 0;
        if (!SpanPainter::coveredColumns(left, right, columns, first, last))
            continue;
        std::uint32_t *pixels = picture.scanLine(y);
        std::fill(pixels + first, pixels + last + 1, colour);
        written += last - first + 1;
        areaLeft = std::min(areaLeft, first);
        areaRight = std::max(areaRight, last);
        if (areaTop < 0)
            areaTop = y;
        areaBottom = y;
    }
    // The work counts a run for each row that meets the line, as a row-by-row line would.
    painter.account(runs, written,
                    written > 0 ? PixelArea{areaLeft, areaTop, areaRight, areaBottom}
                                : PixelArea());
}

void Box(SpanPainter &painter, double x1, double y1, double x2, double y2, double penWidth,
         bool filled)
{
    const double left = roundHalfUp(std::min(x1, x2));
    const double right = roundHalfUp(std::max(x1, x2));
    const double top = roundHalfUp(std::min(y1, y2));
    const double bottom = roundHalfUp(std::max(y1, y2));
    // The hole of an outline; none when the pen meets itself.
    const double innerLeft = left + penWidth;
    const double innerRight = right - penWidth;
    const double innerTop = top + penWidth;
    const double innerBottom = bottom - penWidth;
    const bool hollow = !filled && innerLeft <= innerRight && innerTop <= innerBottom;
    int from = 0;
    int to = 0;
    if (!clipRange(top, bottom, painter.height(), from, to))
        return;
    for (int y = from; y <= to; ++y) {
        if (hollow && y >= innerTop && y <= innerBottom) {
            painter.fill(y, left, innerLeft - 1);
            painter.fill(y, innerRight + 1, right);
        } else {
            painter.fill(y, left, right);
        }
    }
}

void EllipseOutline(SpanPainter &painter, double cx, double cy, double a, double b, double penWidth)
{
    // Half a pixel more on every side makes the ellipse cover the same pixels as the box
    // it is inscribed in.
    const double outerA = a + 0.5;
    const double outerB = b + 0.5;
    const double innerA = outerA - penWidth;
    const double innerB = outerB - penWidth;
    const bool hollow = innerA > 0 && innerB > 0;
    // The pixels of row y strictly inside the ellipse with semi-axes sa, sb.
    auto span = [&](double y, double sa, double sb, double &first, double &last) {
        const double half = halfWidth(sa, sb, y - cy);
        if (half < 0)
            return false;
        first = std::floor(cx - half + Tolerance) + 1;
        last = std::ceil(cx + half - Tolerance) - 1;
        return first <= last;
    };
    int from = 0;
    int to = 0;
    if (!clipRange(std::ceil(cy - outerB - Tolerance), std::floor(cy + outerB + Tolerance),
                   painter.height(), from, to))
        return;
    for (int y = from; y <= to; ++y) {
        double first = 0;
        double last = 0;
        if (!span(y, outerA, outerB, first, last))
            continue;
        // The left run ends before the hole, the right one starts after it; without a hole
        // on this row the whole span is outline.
        double leftEnd = last;
        double rightStart = first;
        double innerFirst = 0;
        double innerLast = 0;
        if (hollow && span(y, innerA, innerB, innerFirst, innerLast)) {
            leftEnd = std::max(innerFirst - 1, first);
            rightStart = std::min(innerLast + 1, last);
            // Where the edge is flat the next row's edge lies several pixels further in:
            // the runs reach it so that the outline has no gaps.
            for (const double next : {y - 1.0, y + 1.0}) {
                double nextFirst = 0;
                double nextLast = 0;
                if (span(next, outerA, outerB, nextFirst, nextLast)) {
                    leftEnd = std::max(leftEnd, nextFirst - 1);
                    rightStart = std::min(rightStart, nextLast + 1);
                }
            }
        }
        if (leftEnd + 1 >= rightStart) {
            painter.fill(y, first, last);
        } else {
            painter.fill(y, first, leftEnd);
            painter.fill(y, rightStart, last);
        }
    }
}

} // namespace Raster
