#include "raster/Raster.h"

#include "raster/SpanPainter.h"
#include "raster/WideLine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Raster {

namespace {

constexpr double Tolerance = SpanPainter::Tolerance;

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
