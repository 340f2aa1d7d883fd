// The line rasterisers against a plain reference: the straightforward one-run-at-a-time
// form they had before they stored pixels themselves. Every pen, every direction, lines
// clipped at each edge, far outside and huge must give the same pixels, the same changed
// area and the same work counts.
#include "raster/RasterCanvas.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace {

// The reference: fills one clipped run per call and counts as the canvas does.
class ReferencePainter
{
public:
    // Lets an edge within a millionth of a pixel of a whole coordinate still take that pixel, so
    // rounding error in the edge maths does not drop or add one.
    static constexpr double Tolerance = 1e-6;

    ReferencePainter(Picture &picture, std::uint32_t colour) : m_picture(picture), m_colour(colour)
    {
    }

    // Counts a span on every call, even one clipped away entirely, because the canvas's work
    // counts are compared with these. The negated comparisons also reject NaN. After clamping,
    // first is at least 0, so int() truncation acts as floor.
    void fill(double y, double first, double last)
    {
        ++spans;
        if (!(y >= 0 && y < m_picture.height()))
            return;
        first = std::max(first, 0.0);
        last = std::min(last, double(m_picture.width() - 1));
        if (!(first <= last))
            return;
        const int row = int(y);
        for (int x = int(first); x <= int(last); ++x) {
            m_picture.setPixel(x, row, m_colour);
            ++pixels;
        }
        // Grows the changed area by the run's inclusive columns on its one row.
        area = area.united({int(first), row, int(last), row});
    }
    // Takes the pixels whose centres lie in [left, right]. For example, left 2.0000004 gives
    // ceil(1.9999994) = 2, so pixel 2 is kept.
    void cover(double y, double left, double right)
    {
        fill(y, std::ceil(left - Tolerance), std::floor(right + Tolerance));
    }
    // Rounds half up on both axes: x 3.5 goes to column 4 and x -0.5 to column 0.
    void plot(double x, double y)
    {
        const double column = std::floor(x + 0.5);
        fill(std::floor(y + 0.5), column, column);
    }
    int width() const { return m_picture.width(); }
    int height() const { return m_picture.height(); }

    // Spans counts fill calls, pixels counts pixels written, and area is the union of the rows
    // actually filled.
    std::int64_t spans = 0;
    std::int64_t pixels = 0;
    PixelArea area;

private:
    // A reference into the caller's picture, so each line drawn adds to the same reference image.
    Picture &m_picture;
    std::uint32_t m_colour;
};

double roundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

// Clamps the inclusive range to 0 to size - 1. It fails when nothing is left or a bound is NaN;
// for example, -3.2 to 700 with size 480 gives 0 to 479.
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

// Solves low <= c*t + k <= high for t and intersects the result with [lo, hi]. When c is 0 the
// condition does not depend on t, so lo and hi are left alone and only the test decides. A
// negative c reverses the bounds, which the swap handles.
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

void referenceThinLine(ReferencePainter &painter, double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        painter.plot(x1, y1);
        return;
    }
    // The axis with the larger extent leads, and ties go to x. For example, (0,0)-(4,2) steps x
    // from 0 to 4 with slope 0.5 and takes rows 0, 1, 1, 2, 2 after rounding half up.
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const double major1 = alongX ? x1 : y1;
    const double major2 = alongX ? x2 : y2;
    const double minor1 = alongX ? y1 : x1;
    const double slope = alongX ? dy / dx : dx / dy;
    int from = 0;
    int to = 0;
    // Only the major range is clipped, so a step whose minor coordinate falls outside still counts
    // as a span in fill.
    if (!clipRange(roundHalfUp(std::min(major1, major2)), roundHalfUp(std::max(major1, major2)),
                   alongX ? painter.width() : painter.height(), from, to))
        return;
    for (int major = from; major <= to; ++major) {
        const double minor = roundHalfUp(minor1 + (major - major1) * slope);
        if (alongX)
            painter.fill(minor, major, major);
        else
            painter.fill(major, minor, minor);
    }
}

void referenceRoundLine(ReferencePainter &painter, double x1, double y1, double x2, double y2,
                        double width)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double r = width / 2;
    // An even width moves the shape half a pixel up and left. With width 2 centred at 5, cover
    // spans 4..6, three pixels; at 4.5 it spans 3.5..5.5, pixels 4 and 5. Width 3 at 5 already
    // gives 4..6.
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
    // Rows from the top of the higher end's disc to the bottom of the lower end's, with the same
    // tolerance as cover, clipped to the picture.
    if (!clipRange(std::ceil(std::min(y1, y2) - r - ReferencePainter::Tolerance),
                   std::floor(std::max(y1, y2) + r + ReferencePainter::Tolerance), painter.height(),
                   from, to))
        return;
    for (int y = from; y <= to; ++y) {
        double left = infinity;
        double right = -infinity;
        // Widens the row's extent by the chord of a radius-r disc at (cx, cy), if the row crosses
        // the disc at all.
        auto disc = [&](double cx, double cy) {
            const double ey = y - cy;
            const double s = r * r - ey * ey;
            if (s >= 0) {
                const double h = std::sqrt(s);
                left = std::min(left, cx - h);
                right = std::max(right, cx + h);
            }
        };
        disc(x1, y1);
        disc(x2, y2);
        if (length2 > 0) {
            const double ey = y - y1;
            double lo = -infinity;
            double hi = infinity;
            // For x = x1 + t on this row, the first test keeps points whose projection falls
            // between the two ends. The second keeps points within r of the line, using the cross
            // product scaled by length.
            if (narrow(dx, ey * dy, 0, length2, lo, hi) &&
                narrow(dy, -ey * dx, -r * length, r * length, lo, hi)) {
                left = std::min(left, x1 + lo);
                right = std::max(right, x1 + hi);
            }
        }
        // One span per row, from the leftmost to the rightmost extent of the two discs and the
        // body. Rows that touch none of them add no span.
        if (left <= right)
            painter.cover(y, left, right);
    }
}

struct Segment
{
    float x1, y1, x2, y2;
};

using Family = std::function<Segment(QRandomGenerator &)>;

// Uniform in [low, high), rounded to float; the huge family relies on this for values beyond the
// 32-bit int range.
float within(QRandomGenerator &random, double low, double high)
{
    return float(low + random.generateDouble() * (high - low));
}

// Whole numbers from low to high inclusive, since bounded() excludes its upper bound.
float whole(QRandomGenerator &random, int low, int high)
{
    return float(random.bounded(low, high + 1));
}

} // namespace

// Registered so a generator function can be stored in a QTest data column.
Q_DECLARE_METATYPE(Family)

class tst_RasterLines : public QObject
{
    Q_OBJECT

private slots:
    void sameAsReference_data();
    void sameAsReference();
    void thinLineCases_data();
    void thinLineCases();
    void thinLineSweep();
};

void tst_RasterLines::sameAsReference_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<int>("pen");
    constexpr int W = RasterCanvas::Width;
    constexpr int H = RasterCanvas::Height;
    const QList<QPair<const char *, Family>> families = {
        {"whole inside",
         [](QRandomGenerator &r) {
             return Segment{whole(r, 0, W - 1), whole(r, 0, H - 1), whole(r, 0, W - 1),
                            whole(r, 0, H - 1)};
         }},
        {"fractional inside",
         [](QRandomGenerator &r) {
             return Segment{within(r, 0, W), within(r, 0, H), within(r, 0, W), within(r, 0, H)};
         }},
        {"short steps",
         [](QRandomGenerator &r) {
             const float x = whole(r, -5, W + 5);
             const float y = whole(r, -5, H + 5);
             return Segment{x, y, x + whole(r, -6, 6), y + whole(r, -6, 6)};
         }},
        {"horizontal and vertical",
         [](QRandomGenerator &r) {
             const float x = whole(r, -20, W + 20);
             const float y = whole(r, -20, H + 20);
             return r.bounded(2) ? Segment{x, y, whole(r, -50, W + 50), y}
                                 : Segment{x, y, x, whole(r, -50, H + 50)};
         }},
        {"diagonal",
         [](QRandomGenerator &r) {
             const float x = whole(r, -20, W + 20);
             const float y = whole(r, -20, H + 20);
             const float d = whole(r, -300, 300);
             return Segment{x, y, x + d, y + (r.bounded(2) ? d : -d)};
         }},
        {"clipped at the left and right",
         [](QRandomGenerator &r) {
             return Segment{within(r, -400, 10), within(r, -40, H + 40), within(r, W - 10, W + 400),
                            within(r, -40, H + 40)};
         }},
        {"clipped at the top and bottom",
         [](QRandomGenerator &r) {
             return Segment{within(r, -40, W + 40), within(r, -400, 10), within(r, -40, W + 40),
                            within(r, H - 10, H + 400)};
         }},
        {"near every edge",
         [](QRandomGenerator &r) {
             const float x = r.bounded(2) ? within(r, -12, 12) : within(r, W - 12, W + 12);
             const float y = r.bounded(2) ? within(r, -12, 12) : within(r, H - 12, H + 12);
             return Segment{x, y, within(r, -60, W + 60), within(r, -60, H + 60)};
         }},
        {"fully outside",
         [](QRandomGenerator &r) {
             const float x = r.bounded(2) ? within(r, -500, -60) : within(r, W + 60, W + 500);
             return Segment{x, within(r, -500, H + 500), x + within(r, -40, 40),
                            within(r, -500, H + 500)};
         }},
        {"huge",
         [](QRandomGenerator &r) {
             return Segment{within(r, -3e9, 3e9), within(r, -3e9, 3e9), within(r, -1e6, 1e6),
                            within(r, -1e6, 1e6)};
         }},
        {"half pixels",
         [](QRandomGenerator &r) {
             const float x = whole(r, -10, W + 10) + 0.5f * float(r.bounded(2));
             const float y = whole(r, -10, H + 10) + 0.5f * float(r.bounded(2));
             return Segment{x, y, x + 0.5f * whole(r, -300, 300), y + 0.5f * whole(r, -300, 300)};
         }},
        {"very short",
         [](QRandomGenerator &r) {
             const float x = within(r, -3, W + 3);
             const float y = within(r, -3, H + 3);
             return Segment{x, y, x + within(r, -2, 2), y + within(r, -2, 2)};
         }},
        {"along the border",
         [](QRandomGenerator &r) {
             const float row = r.bounded(2) ? within(r, -6, 6) : within(r, H - 7, H + 5);
             const float column = r.bounded(2) ? within(r, -6, 6) : within(r, W - 7, W + 5);
             if (r.bounded(2))
                 return Segment{within(r, -30, W + 30), row, within(r, -30, W + 30),
                                row + within(r, -2, 2)};
             return Segment{column, within(r, -30, H + 30), column + within(r, -2, 2),
                            within(r, -30, H + 30)};
         }},
        {"nearly horizontal or vertical",
         [](QRandomGenerator &r) {
             const float x = within(r, 0, W);
             const float y = within(r, 0, H);
             const float tilt = within(r, -0.01, 0.01);
             const float length = within(r, -300, 300);
             return r.bounded(2) ? Segment{x, y, x + length, y + tilt}
                                 : Segment{x, y, x + tilt, y + length};
         }},
        {"points",
         [](QRandomGenerator &r) {
             const float x = within(r, -3, W + 3);
             const float y = within(r, -3, H + 3);
             return Segment{x, y, x, y};
         }},
    };
    // 13 pen widths times 15 families make 195 rows, and each row draws 400 lines.
    for (const int pen : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 33, 200})
        for (const auto &family : families)
            QTest::addRow("pen %d, %s", pen, family.first) << family.second << pen;
}

void tst_RasterLines::sameAsReference()
{
    QFETCH(Family, family);
    QFETCH(int, pen);
    // Seeded from qHash of the current data tag.
    QRandomGenerator random(quint32(qHash(QTest::currentDataTag())));
    RasterCanvas canvas;
    QVERIFY(canvas.setPenWidth(pen));
    // Clears whatever change the canvas recorded when set up, so the first takeChanged() reports
    // only the first line.
    canvas.takeChanged();
    Picture reference = canvas.pixels();
    for (int i = 0; i < 400; ++i) {
        const Segment s = family(random);
        // A colour of its own per line, so that the order of overdrawn pixels shows.
        const std::uint32_t colour = (std::uint32_t(i) * 0x10305u + 1) & RasterCanvas::MaxColour;
        ReferencePainter painter(reference, RasterCanvas::toRgb(colour));
        if (pen == 1)
            referenceThinLine(painter, s.x1, s.y1, s.x2, s.y2);
        else
            referenceRoundLine(painter, s.x1, s.y1, s.x2, s.y2, pen);
        const DrawWork before = canvas.work();
        QVERIFY(canvas.line(s.x1, s.y1, s.x2, s.y2, colour));
        const DrawWork cost = canvas.work() - before;
        const QString where =
            QStringLiteral("line %1: %2,%3 - %4,%5").arg(i).arg(s.x1).arg(s.y1).arg(s.x2).arg(s.y2);
        // Lines pile up on the same canvas and reference, so a wrong pixel from an earlier line
        // would also fail later comparisons.
        QVERIFY2(canvas.pixels() == reference, qPrintable(where));
        QVERIFY2(canvas.takeChanged() == painter.area, qPrintable(where));
        QVERIFY2(cost.spans == painter.spans, qPrintable(where));
        QVERIFY2(cost.pixels == painter.pixels, qPrintable(where));
    }
}

namespace {

// Draws one pen-1 line on the canvas and on the reference; empty when both agree.
QString thinLineDiffers(RasterCanvas &canvas, Picture &reference, const Segment &s,
                        std::uint32_t colour)
{
    // The reference is drawn before the canvas, and a refused line is reported without the other
    // checks.
    ReferencePainter painter(reference, RasterCanvas::toRgb(colour));
    referenceThinLine(painter, s.x1, s.y1, s.x2, s.y2);
    const DrawWork before = canvas.work();
    if (!canvas.line(s.x1, s.y1, s.x2, s.y2, colour))
        return QStringLiteral("refused");
    const DrawWork cost = canvas.work() - before;
    // takeChanged() also resets the canvas's changed area, so the next line's area is compared on
    // its own.
    const PixelArea area = canvas.takeChanged();
    QStringList wrong;
    if (canvas.pixels() != reference)
        wrong << QStringLiteral("pixels");
    if (area != painter.area)
        wrong << QStringLiteral("area %1,%2-%3,%4 instead of %5,%6-%7,%8")
                     .arg(area.left)
                     .arg(area.top)
                     .arg(area.right)
                     .arg(area.bottom)
                     .arg(painter.area.left)
                     .arg(painter.area.top)
                     .arg(painter.area.right)
                     .arg(painter.area.bottom);
    if (cost.spans != painter.spans || cost.pixels != painter.pixels)
        wrong << QStringLiteral("work %1/%2 instead of %3/%4")
                     .arg(cost.spans)
                     .arg(cost.pixels)
                     .arg(painter.spans)
                     .arg(painter.pixels);
    if (wrong.isEmpty())
        return QString();
    // Ten significant digits are enough to print a float end point so that the failing line can be
    // drawn again.
    return QStringLiteral("%1,%2 - %3,%4: %5")
        .arg(double(s.x1), 0, 'g', 10)
        .arg(double(s.y1), 0, 'g', 10)
        .arg(double(s.x2), 0, 'g', 10)
        .arg(double(s.y2), 0, 'g', 10)
        .arg(wrong.join(QStringLiteral(", ")));
}

} // namespace

Q_DECLARE_METATYPE(Segment)

void tst_RasterLines::thinLineCases_data()
{
    QTest::addColumn<Segment>("segment");
    constexpr float W = RasterCanvas::Width;
    constexpr float H = RasterCanvas::Height;
    const float huge = 3e9f;
    const QList<QPair<const char *, Segment>> cases = {
        {"shallow, left to right", {3, 7, 400, 100}},
        {"shallow, right to left", {400, 100, 3, 7}},
        {"shallow, rising", {10, 200, 300, 20}},
        {"steep, downwards", {50, 2, 90, 260}},
        {"steep, upwards", {90, 260, 50, 2}},
        {"steep, leaning left", {300, 5, 100, 250}},
        {"diagonal, both ways", {20, 20, 220, 220}},
        {"diagonal, rising", {20, 220, 220, 20}},
        {"horizontal", {-5, 33, W + 5, 33}},
        {"vertical", {44, -5, 44, H + 5}},
        {"the bench's long line", {0, 17, 480, 253}},
        {"the bench's long line, flat", {0, 135, 480, 135}},
        {"the bench's long line, corner to corner", {0, 0, 480, 270}},
        {"the bench's short segment", {476, 267, 479, 269}},
        {"half pixels", {10.5f, 3.5f, 20.5f, 8.5f}},
        {"half pixels, steep", {10.5f, 3.5f, 15.5f, 80.5f}},
        {"half pixels, backwards", {200.5f, 100.5f, 20.5f, 10.5f}},
        {"minor on a half at the top edge", {0, -0.5f, 100, -0.5f}},
        {"minor on a half at the bottom edge", {0, H - 0.5f, 100, H - 0.5f}},
        {"minor just below the bottom edge", {0, H - 0.50001f, 100, H - 0.50001f}},
        {"minor on a half at the left edge", {-0.5f, 0, -0.5f, 100}},
        {"minor on a half at the right edge", {W - 0.5f, 0, W - 0.5f, 100}},
        {"clipped on the left", {-300, 10, 200, 150}},
        {"clipped on the right", {300, 10, W + 300, 150}},
        {"clipped at the top", {10, -300, 150, 200}},
        {"clipped at the bottom", {10, 100, 150, H + 300}},
        {"crossing the top edge sideways", {0, -100, 480, 200}},
        {"crossing the bottom edge sideways", {0, 100, 480, 400}},
        {"crossing both rows sideways, rising", {0, 400, 480, -130}},
        {"crossing both rows sideways, falling", {-20, -200, 500, 470}},
        {"crossing both columns sideways", {-100, 0, 600, 270}},
        {"steep, crossing both columns sideways", {-200, -10, 700, 280}},
        {"corner to corner, beyond", {-10, -10, W + 10, H + 10}},
        {"missing the picture sideways", {0, -300, 480, -10}},
        {"missing below", {0, H + 1, 480, H + 200}},
        {"huge", {-huge, -huge, huge, huge}},
        {"huge, one end inside", {100, 100, -huge, huge / 2}},
        {"huge, steep", {-1e6f, -huge, 1e6f, huge}},
        {"huge, nearly flat through the picture", {-huge, 100.25f, huge, 170.75f}},
        {"tiny fractions", {1e-30f, 1e-30f, 300, 1e-20f}},
        {"nearly horizontal", {0, 50, 480, 50.000004f}},
        {"nearly vertical", {240, 0, 240.000015f, 270}},
        {"point inside", {100, 100, 100, 100}},
        {"point on a half", {100.5f, 99.5f, 100.5f, 99.5f}},
        {"point outside", {-1, 50, -1, 50}},
        {"two pixels", {5, 5, 6, 5}},
        {"one step, steep", {5, 5, 5.2f, 6}},
    };
    for (const auto &c : cases)
        QTest::newRow(c.first) << c.second;
}

// One line at a time on a fresh canvas, in the colour of none of the pixels around it.
void tst_RasterLines::thinLineCases()
{
    // Each case starts from a fresh canvas, with no changed area left from construction.
    QFETCH(Segment, segment);
    RasterCanvas canvas;
    canvas.takeChanged();
    Picture reference = canvas.pixels();
    const QString differs = thinLineDiffers(canvas, reference, segment, 0x123456);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// Lines of every kind at random over the picture and far around it, each compared at once.
void tst_RasterLines::thinLineSweep()
{
    constexpr int W = RasterCanvas::Width;
    constexpr int H = RasterCanvas::Height;
    QRandomGenerator random(27);
    // An end point: whole, on a half or anywhere, near the picture or far out.
    auto coordinate = [&](int size) {
        // One end point in eight may reach 100,000 beyond the picture; the others stay within one
        // picture size of it.
        const double reach = random.bounded(8) == 0 ? 1e5 : size;
        const double v = -reach + random.generateDouble() * (size + 2 * reach);
        // Whole, half and arbitrary values are equally likely, so the half-up rounding boundaries
        // are hit often.
        switch (random.bounded(3)) {
        case 0:
            return float(std::floor(v));
        case 1:
            return float(std::floor(v) + 0.5);
        default:
            return float(v);
        }
    };
    RasterCanvas canvas;
    canvas.takeChanged();
    Picture reference = canvas.pixels();
    for (int i = 0; i < 20000; ++i) {
        Segment s{coordinate(W), coordinate(H), coordinate(W), coordinate(H)};
        // About one line in four ends within 6 pixels of its first end on each axis.
        if (random.bounded(4) == 0) { // a short step from the first end
            s.x2 = s.x1 + float(random.bounded(-6, 7));
            s.y2 = s.y1 + float(random.bounded(-6, 7));
        }
        // The colour steps with i as in sameAsReference but starts from a different offset. Lines
        // accumulate on one canvas across all 20,000 draws.
        const std::uint32_t colour = (std::uint32_t(i) * 0x10305u + 7) & RasterCanvas::MaxColour;
        const QString differs = thinLineDiffers(canvas, reference, s, colour);
        QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("line %1: ").arg(i) + differs));
    }
}

QTEST_GUILESS_MAIN(tst_RasterLines)
#include "tst_rasterlines.moc"
