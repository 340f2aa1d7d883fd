/*
 * Builds each protocol line as its code, every field after one blank, then CR LF; whole numbers go
 * through IntegerText, floats through SingleText.
 */
#include "protocol/LineComposer.h"

#include "protocol/NumberForms.h"

#include <initializer_list>

namespace LineComposer {

namespace {

// Example: ComposeCount(5) gives "300 5\r\n"; with no fields only the code and CR LF would remain.
std::string compose(const char *code, std::initializer_list<std::string> fields)
{
    std::string line(code);
    line.reserve(64);
    for (const std::string &field : fields) {
        line += ' ';
        line += field;
    }
    line += "\r\n";
    return line;
}

// Every integral argument widens to int64 without loss, a uint32 colour included, so one formatter
// serves them all.
std::string integer(std::int64_t value)
{
    return NumberForms::IntegerText(value);
}

std::string single(float value)
{
    return NumberForms::SingleText(value);
}

} // namespace

std::string ComposeClear()
{
    return "100 Cls\r\n";
}

std::string ComposePing()
{
    return "600 Ping\r\n";
}

std::string ComposePong()
{
    return "610 Pong\r\n";
}

std::string ComposeCount(std::int64_t count)
{
    return compose("300", {integer(count)});
}

std::string ComposeFreehandStep(std::int32_t x1, std::int32_t y1, float x2, float y2,
                                std::uint32_t colour, int penWidth)
{
    // The start keeps whole-pixel form while the end keeps a float's, unlike ComposeStraightLine
    // where both ends are floats.
    return compose("110", {integer(x1), integer(y1), single(x2), single(y2), integer(colour),
                           integer(penWidth)});
}

std::string ComposeStraightLine(float x1, float y1, float x2, float y2, std::uint32_t colour,
                                int penWidth)
{
    return compose("110", {single(x1), single(y1), single(x2), single(y2), integer(colour),
                           integer(penWidth)});
}

std::string ComposeEllipse(float centreX, float centreY, double radius, float aspect,
                           std::uint32_t colour, int penWidth)
{
    // Only the radius is written in double form; the other reals are single.
    return compose("120", {single(centreX), single(centreY), NumberForms::DoubleText(radius),
                           single(aspect), integer(colour), integer(penWidth)});
}

std::string ComposeBox(float left, float top, float width, float height, bool filled,
                       std::uint32_t colour, int penWidth)
{
    // The fifth field is the word BF or B, not a number.
    return compose("130", {single(left), single(top), single(width), single(height),
                           filled ? "BF" : "B", integer(colour), integer(penWidth)});
}

} // namespace LineComposer
