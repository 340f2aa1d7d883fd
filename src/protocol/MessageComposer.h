#pragma once

#include <QByteArray>
#include <QtGlobal>

// Composers for every kind of message line: those of LineComposer as bytes. Each returns one
// whole line with its CR LF.
namespace Protocol {

QByteArray ComposeClear();             // "100 Cls"
QByteArray ComposePing();              // "600 Ping"
QByteArray ComposePong();              // "610 Pong"
QByteArray ComposeCount(qint64 count); // "300 <count>"

// "110": a freehand step starts at the previous point in whole pixels.
QByteArray ComposeFreehandStep(qint32 x1, qint32 y1, float x2, float y2, quint32 colour,
                               int penWidth);
// "110": a straight line between the two preview ends.
QByteArray ComposeStraightLine(float x1, float y1, float x2, float y2, quint32 colour,
                               int penWidth);
// "120": centre, radius (double real form), aspect = height / width.
QByteArray ComposeEllipse(float centreX, float centreY, double radius, float aspect, quint32 colour,
                          int penWidth);
// "130": corner, relative size, "BF" when filled, "B" for an outline.
QByteArray ComposeBox(float left, float top, float width, float height, bool filled, quint32 colour,
                      int penWidth);

} // namespace Protocol
