/*
 * Qt faces of LineComposer: each composer's std::string is copied into a QByteArray, so the
 * desktop sends the same bytes that the shared composers produce.
 */
#include "protocol/MessageComposer.h"

#include "protocol/LineComposer.h"

#include <string>

namespace Protocol {

namespace {

QByteArray lineBytes(const std::string &line)
{
    // The copy takes the string's size, not a terminator, so every byte including CR LF is kept.
    return QByteArray(line.data(), qsizetype(line.size()));
}

} // namespace

QByteArray ComposeClear()
{
    return lineBytes(LineComposer::ComposeClear());
}

QByteArray ComposePing()
{
    return lineBytes(LineComposer::ComposePing());
}

QByteArray ComposePong()
{
    return lineBytes(LineComposer::ComposePong());
}

// Each Qt integer type has the width of the standard one it is passed as, so values pass without
// change.
QByteArray ComposeCount(qint64 count)
{
    return lineBytes(LineComposer::ComposeCount(count));
}

QByteArray ComposeFreehandStep(qint32 x1, qint32 y1, float x2, float y2, quint32 colour,
                               int penWidth)
{
    return lineBytes(LineComposer::ComposeFreehandStep(x1, y1, x2, y2, colour, penWidth));
}

QByteArray ComposeStraightLine(float x1, float y1, float x2, float y2, quint32 colour, int penWidth)
{
    return lineBytes(LineComposer::ComposeStraightLine(x1, y1, x2, y2, colour, penWidth));
}

QByteArray ComposeEllipse(float centreX, float centreY, double radius, float aspect, quint32 colour,
                          int penWidth)
{
    return lineBytes(
        LineComposer::ComposeEllipse(centreX, centreY, radius, aspect, colour, penWidth));
}

QByteArray ComposeBox(float left, float top, float width, float height, bool filled, quint32 colour,
                      int penWidth)
{
    return lineBytes(LineComposer::ComposeBox(left, top, width, height, filled, colour, penWidth));
}

} // namespace Protocol
