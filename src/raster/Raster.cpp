#include "raster/Raster.h"

#include "raster/ClipRange.h"
#include "raster/SpanPainter.h"
#include "raster/WideLine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Raster {

namespace {

constexpr double Tolerance = SpanPainter::Tolerance;

double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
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

// The steps from..to of a line whose minor coordinate (plus a half) at each step is
// minorAt(major), all inside the image: one store per pixel, nothing checked or counted. The
// minors are worked out a chunk at a time first: that loop has no dependency from one step to
// the next, so the compiler runs it two steps per instruction, and the stores follow.
template <bool AlongX, typename MinorAt>
void storeSteps(std::uint32_t *bits, std::ptrdiff_t stride, std::uint32_t colour, int from, int to,
                MinorAt minorAt)
{
    std::uint32_t *step = bits + (AlongX ? from : from * stride);
    auto store = [&](int minor) {
        if (AlongX) {
            step[minor * stride] = colour;
            ++step;
        } else {
            step[minor] = colour;
            step += stride;
        }
    };
    // A short step of a freehand stroke is over before a chunk would pay.
    constexpr int FewSteps = 8;
    if (to - from < FewSteps) {
        for (int major = from; major <= to; ++major)
            store(int(minorAt(double(major))));
        return;
    }
    constexpr int Chunk = 64;
    int minors[Chunk];
    for (int start = from; start <= to; start += Chunk) {
        const int count = std::min(Chunk, to - start + 1);
        for (int i = 0; i < count; ++i)
            minors[i] = int(minorAt(double(start + i)));
        // Four stores a round: the loop's own counting would cost as much as the stores.
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            store(minors[i]);
            store(minors[i + 1]);
            store(minors[i + 2]);
            store(minors[i + 3]);
        }
        for (; i < count; ++i)
            store(minors[i]);
    }
}

// The first of first..last where holds() is true, last + 1 when it never is; holds() is
// false up to some point and true after it.
template <typename Holds> int firstWhere(int first, int last, Holds holds)
{
    int low = first;
    int high = last + 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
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
    // The minor coordinate is the one rounded half up: floor(v + 0.5) lies in 0..size - 1
    // exactly when v + 0.5 lies in [0, size), and there truncation is the floor. Every use
    // evaluates this one expression, so every use gets the same bits.
    const auto minorAt = [minor1, major1, slope](double major) {
        return minor1 + (major - major1) * slope + 0.5;
    };
    const double minorSize = alongX ? painter.height() : painter.width();
    const auto inside = [&](int major) {
        const double v = minorAt(major);
        return v >= 0 && v < minorSize;
    };
    // minorAt() is monotonic in the major coordinate: each of its steps (a subtraction, a
    // product with a fixed factor, two sums with fixed terms) is rounded to nearest, and
    // rounding never reverses an order. So the steps inside the image form one interval,
    // found with the same expression at its ends; only lines that leave the image sideways
    // need the search.
    int first = from;
    int last = to;
    if (!inside(from) || !inside(to)) {
        if (slope < 0) {
            first = firstWhere(from, to, [&](int m) { return minorAt(m) < minorSize; });
            last = firstWhere(first, to, [&](int m) { return minorAt(m) < 0; }) - 1;
        } else {
            first = firstWhere(from, to, [&](int m) { return minorAt(m) >= 0; });
            last = firstWhere(first, to, [&](int m) { return minorAt(m) >= minorSize; }) - 1;
        }
    }
    // The work counts each step as a run of one pixel, as a run-by-run line would.
    if (first > last) {
        painter.account(to - from + 1, 0, PixelArea());
        return;
    }
    Picture &picture = painter.picture();
    std::uint32_t *const bits = picture.scanLine(0);
    const std::ptrdiff_t stride = picture.width();
    if (alongX)
        storeSteps<true>(bits, stride, painter.colour(), first, last, minorAt);
    else
        storeSteps<false>(bits, stride, painter.colour(), first, last, minorAt);
    // Monotonic: the ends hold the extremes.
    const int minorFirst = int(minorAt(first));
    const int minorLast = int(minorAt(last));
    const int lowMinor = std::min(minorFirst, minorLast);
    const int highMinor = std::max(minorFirst, minorLast);
    const PixelArea area = alongX ? PixelArea{first, lowMinor, last, highMinor}
                                  : PixelArea{lowMinor, first, highMinor, last};
    painter.account(to - from + 1, last - first + 1, area);
}

void RoundLine(SpanPainter &painter, double x1, double y1, double x2, double y2, double width)
{
    if (std::fmod(width, 2.0) == 0) {
        x1 -= 0.5;
        y1 -= 0.5;
        x2 -= 0.5;
        y2 -= 0.5;
    }
    WideLine(x1, y1, x2, y2, width / 2, painter.width()).draw(painter);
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
