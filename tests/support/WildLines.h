#pragma once

// Random drawing lines as a peer might send them, well formed or not: every code that draws,
// numbers as whole, real and exponent texts, far off the canvas or beyond 32 bits, odd and
// refused pens and colours, aspects of any size, fill words, missing and empty fields, and
// every line end. Shared by the tests that hold the browser page's rasteriser equal to the
// desktop's canvas.
#include "canvas/ToolState.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QRandomGenerator>
#include <iterator>

namespace WildLines {

// A coordinate along a side of the canvas: mostly on or near it, sometimes anywhere a field
// can reach.
inline QByteArray coordinate(QRandomGenerator &random, int side)
{
    switch (random.bounded(40)) {
    case 0:
        return QByteArray::number(random.bounded(qint64(-2000000000), qint64(2000000000)));
    case 1:
        return random.bounded(2) ? "2147483647" : "-2147483648";
    case 2:
        return QByteArray::number(random.bounded(-100000, 100000));
    case 3:
        return QByteArray::number(random.bounded(-400, (side + 40) * 10) / 10.0, 'f',
                                  1); // ties included
    case 4:
        return QByteArray::number(random.bounded(-60, side + 60)) + "E" +
               QByteArray::number(random.bounded(-1, 2));
    case 5:
        return "-1";
    default:
        return QByteArray::number(random.bounded(-40, side + 40));
    }
}

inline QByteArray size(QRandomGenerator &random)
{
    if (random.bounded(12) == 0)
        return coordinate(random, 480);
    if (random.bounded(4) == 0)
        return QByteArray::number(random.bounded(-120, 0));
    if (random.bounded(6) == 0)
        return QByteArray::number(random.bounded(0, 4000) / 8.0, 'f', 3);
    return QByteArray::number(random.bounded(0, 260));
}

inline QByteArray colour(QRandomGenerator &random)
{
    switch (random.bounded(16)) {
    case 0:
        return "16777216"; // one past the largest colour
    case 1:
        return "-1";
    case 2:
        return QByteArray::number(random.bounded(0x1000000)) + ".4";
    default:
        return random.bounded(2) ? QByteArray::number(ToolState::PaletteColour(
                                       1 + int(random.bounded(ToolState::PaletteSize))))
                                 : QByteArray::number(random.bounded(0x1000000));
    }
}

inline QByteArray pen(QRandomGenerator &random)
{
    static const char *const pens[] = {"1",   "1",  "1",  "5",     "5",      "10",    "10", "2",
                                       "3",   "7",  "23", "0",     "-3",     "32767", "60", "4.5",
                                       "1E1", "-1", "99", "32768", "-32769", "100000"};
    // The pens that cover most of the picture stay rare, so later lines still show.
    const int index = int(random.bounded(int(std::size(pens))));
    if (QByteArray(pens[index]) == "32767" && random.bounded(8) != 0)
        return "1";
    return pens[index];
}

inline QByteArray aspect(QRandomGenerator &random)
{
    switch (random.bounded(14)) {
    case 0:
        return "0";
    case 1:
        return QByteArray::number(-random.bounded(1, 400) / 100.0);
    case 2:
        return "1E39"; // beyond a float
    case 3:
        return "1E-50";
    case 4:
        return "abc";
    case 5:
        return QByteArray(); // an empty word
    case 6:
        return QByteArray::number(random.generateDouble() * 5, 'g', 17);
    case 7:
        return "1" + QByteArray(400, '0') + "E-1"; // beyond a double, written with digits
    case 8:
        return "0." + QByteArray(400, '0') + "1E5"; // too small for a double
    default:
        return QByteArray::number(random.bounded(1, 400) / 100.0, 'g', 7);
    }
}

inline QByteArray fill(QRandomGenerator &random)
{
    static const char *const words[] = {"BF", "B", "BF", "B", "bf", "X", "", "BFX"};
    return words[random.bounded(int(std::size(words)))];
}

// One line; the fields of its kind in order, now and then with one missing or emptied. Once
// in a while a clear or a line that does not draw.
inline QByteArray line(QRandomGenerator &random)
{
    switch (random.bounded(400)) {
    case 0:
        return "100 Cls\r\n";
    case 1:
        return "300 2\r\n";
    default:
        break;
    }
    QByteArrayList fields;
    switch (random.bounded(3)) {
    case 0:
        fields << "110" << coordinate(random, 480) << coordinate(random, 270)
               << coordinate(random, 480) << coordinate(random, 270) << colour(random)
               << pen(random);
        break;
    case 1:
        fields << "120" << coordinate(random, 480) << coordinate(random, 270) << size(random)
               << aspect(random) << colour(random) << pen(random);
        break;
    default:
        fields << "130" << coordinate(random, 480) << coordinate(random, 270) << size(random)
               << size(random) << fill(random) << colour(random) << pen(random);
        break;
    }
    switch (random.bounded(30)) {
    case 0:
        fields.resize(random.bounded(1, int(fields.size()))); // cut short
        break;
    case 1:
        fields[random.bounded(1, int(fields.size()))].clear(); // two blanks in a row
        break;
    case 2:
        fields << "99"
               << "x"; // more than asked for
        break;
    default:
        break;
    }
    QByteArray text = fields.join(' ');
    switch (random.bounded(10)) {
    case 0:
        return text + "\n";
    case 1:
        return text;
    default:
        return text + "\r\n";
    }
}

} // namespace WildLines
