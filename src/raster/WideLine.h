#pragma once

#include <algorithm>
#include <limits>

class SpanPainter;

// A line of width 2r with round caps: the pixels whose centres lie within r of the segment
// from (x1, y1) to (x2, y2). Each row meets that capsule (two discs and the band between
// them) in one run, stored straight into the picture: the same pixels, changed area and work
// as filling the run of each row one by one.
class WideLine
{
public:
    WideLine(double x1, double y1, double x2, double y2, double r, int columns);

    // Stores the line's runs and accounts for them: a run for each row that meets the line.
    void draw(SpanPainter &painter) const;

private:
    // A row's run as the columns ceilColumn and floorColumn give its ends (-1..columns, not yet
    // clipped), and whether the row meets the line at all. The run is the hull of its pieces
    // (the discs and the band), and rounding to columns keeps the order, so its columns run
    // from the pieces' lowest first to their highest last column.
    struct RowRun
    {
        int first = std::numeric_limits<int>::max();
        int last = std::numeric_limits<int>::min();
        bool met = false;

        void add(int pieceFirst, int pieceLast)
        {
            first = std::min(first, pieceFirst);
            last = std::max(last, pieceLast);
            met = true;
        }
    };
    struct MiddleBand;

    // The rows further than r + MiddleSlack from both ends within from..to, where the row
    // meets only the band and only its two sides bound it; middleFrom > middleTo when none.
    void middleRows(int from, int to, int &middleFrom, int &middleTo) const;
    // Any row, and a row exactly as a row-by-row line computes it (where a fast product
    // lies too near a boundary to decide).
    RowRun endRow(int y) const;
    RowRun exactRow(int y) const;

    bool fastBand(int y, RowRun &run) const;
    void discColumns(int y, double cx, double cy, RowRun &run) const;
    void exactBand(int y, double &left, double &right) const;

    double m_x1, m_y1, m_x2, m_y2, m_r;
    int m_columns;
    double m_dx, m_dy, m_length2, m_bandHalf;
    // Whether the band's bounds may be taken from the reciprocals (see fastBand), the
    // reciprocals, and the bounds' numerators ordered once for the line's direction.
    bool m_reciprocals;
    double m_inverseDx, m_inverseDy;
    double m_alongLow, m_alongHigh, m_acrossLow, m_acrossHigh;
    // At least the margin fastBand takes on any middle row.
    double m_middleMargin;
};
