#pragma once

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
    struct RowHull;

    // The rows further than r + MiddleSlack from both ends within from..to, where the row
    // meets only the band and only its two sides bound it; middleFrom > middleTo when none.
    void middleRows(int from, int to, int &middleFrom, int &middleTo) const;
    // A row's columns, first..last as ceilColumn and floorColumn give them; false when the
    // row misses the line. middleBand only serves middle rows, and returns false when its
    // fast product lies too near a boundary to decide: exactRow decides those.
    bool endRow(int y, int &first, int &last) const;
    bool middleBand(int y, int &first, int &last) const;
    bool exactRow(int y, int &first, int &last) const;

    bool fastBand(int y, RowHull &hull) const;
    void discColumns(int y, double cx, double cy, RowHull &hull) const;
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
