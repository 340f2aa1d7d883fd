#include "protocol/MessageComposer.h"

#include "protocol/NumberText.h"

#include <initializer_list>

namespace Protocol {

namespace {

QByteArray compose(const char *code, std::initializer_list<QByteArray> fields)
{
    QByteArray line(code);
    line.reserve(64);
    for (const QByteArray &field : fields) {
        line.append(' ');
        line.append(field);
    }
    line.append("\r\n");
    return line;
}

QByteArray colourText(quint32 colour)
{
    return IntegerText(qint64(colour));
}

} // namespace

QByteArray ComposeClear()
{
    return QByteArrayLiteral("100 Cls\r\n");
}

QByteArray ComposePing()
{
    return QByteArrayLiteral("600 Ping\r\n");
}

QByteArray ComposePong()
{
    return QByteArrayLiteral("610 Pong\r\n");
}

QByteArray ComposeCount(qint64 count)
{
    return compose("300", {IntegerText(count)});
}

QByteArray ComposeFreehandStep(qint32 x1, qint32 y1, float x2, float y2, quint32 colour,
                               int penWidth)
{
    return compose("110", {IntegerText(x1), IntegerText(y1), SingleText(x2), SingleText(y2),
                           colourText(colour), IntegerText(penWidth)});
}

QByteArray ComposeStraightLine(float x1, float y1, float x2, float y2, quint32 colour, int penWidth)
{
    return compose("110", {SingleText(x1), SingleText(y1), SingleText(x2), SingleText(y2),
                           colourText(colour), IntegerText(penWidth)});
}

QByteArray ComposeEllipse(float centreX, float centreY, double radius, float aspect, quint32 colour,
                          int penWidth)
{
    return compose("120", {SingleText(centreX), SingleText(centreY), DoubleText(radius),
                           SingleText(aspect), colourText(colour), IntegerText(penWidth)});
}

QByteArray ComposeBox(float left, float top, float width, float height, bool filled, quint32 colour,
                      int penWidth)
{
    return compose("130", {SingleText(left), SingleText(top), SingleText(width), SingleText(height),
                           filled ? QByteArray("BF") : QByteArray("B"), colourText(colour),
                           IntegerText(penWidth)});
}

} // namespace Protocol
