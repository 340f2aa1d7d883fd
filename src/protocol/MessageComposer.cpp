#include "protocol/MessageComposer.h"

#include "protocol/LineComposer.h"

#include <string>

namespace Protocol {

namespace {

QByteArray bytes(const std::string &line)
{
    return QByteArray(line.data(), qsizetype(line.size()));
}

} // namespace

QByteArray ComposeClear()
{
    return bytes(LineComposer::ComposeClear());
}

QByteArray ComposePing()
{
    return bytes(LineComposer::ComposePing());
}

QByteArray ComposePong()
{
    return bytes(LineComposer::ComposePong());
}

QByteArray ComposeCount(qint64 count)
{
    return bytes(LineComposer::ComposeCount(count));
}

QByteArray ComposeFreehandStep(qint32 x1, qint32 y1, float x2, float y2, quint32 colour,
                               int penWidth)
{
    return bytes(LineComposer::ComposeFreehandStep(x1, y1, x2, y2, colour, penWidth));
}

QByteArray ComposeStraightLine(float x1, float y1, float x2, float y2, quint32 colour, int penWidth)
{
    return bytes(LineComposer::ComposeStraightLine(x1, y1, x2, y2, colour, penWidth));
}

QByteArray ComposeEllipse(float centreX, float centreY, double radius, float aspect, quint32 colour,
                          int penWidth)
{
    return bytes(LineComposer::ComposeEllipse(centreX, centreY, radius, aspect, colour, penWidth));
}

QByteArray ComposeBox(float left, float top, float width, float height, bool filled, quint32 colour,
                      int penWidth)
{
    return bytes(LineComposer::ComposeBox(left, top, width, height, filled, colour, penWidth));
}

} // namespace Protocol
