/*
 * Builds lists of received drawing lines in a repeating pattern of seven kinds, joins them into
 * one text, and draws them line by line onto a fresh canvas to give the reference picture. Each
 * line depends only on its index, so the same count always yields the same lines. The optional
 * tail pads each line before its CR LF.
 */
#pragma once

#include "canvas/Canvas.h"
#include "canvas/DrawMessages.h"

#include <QByteArray>
#include <QList>

// Received drawing lines for the tests of the drawing queue: long lines across the canvas
// with pens 1 and 10, ellipses, boxes and, now and then, a line that fails or lacks a field.
inline QList<QByteArray> drawingLines(int count, int tail = 0)
{
    QList<QByteArray> lines;
    // A tail of 3 gives " xxx", which is appended after every line's fields.
    const QByteArray padding = tail > 0 ? " " + QByteArray(tail, 'x') : QByteArray();
    for (int i = 0; i < count; ++i) {
        // x stays in 0..480 and y in 0..270; for example, i = 4 gives x 148 and y 212, and 4 % 7
        // picks case 4.
        const int x = (i * 37) % 481;
        const int y = (i * 53) % 271;
        const quint32 colour = (quint32(i) * 2654435u) & 0xFFFFFFu;
        QByteArray line;
        // The kind repeats every seven lines. The pen in cases 0 and 1 follows the parity of i,
        // not the case, so i = 7 takes case 0 with pen 10.
        switch (i % 7) {
        case 0:
        case 1:
            line = QStringLiteral("110 %1 %2 %3 %4 %5 %6")
                       .arg(x)
                       .arg(y)
                       .arg(480 - x)
                       .arg(270 - y)
                       .arg(colour)
                       .arg(i % 2 ? 10 : 1)
                       .toLatin1();
            break;
        case 2:
            line = QStringLiteral("120 %1 %2 %3 0.6 %4 5")
                       .arg(x)
                       .arg(y)
                       .arg(i % 60)
                       .arg(colour)
                       .toLatin1();
            break;
        case 3:
            line = QStringLiteral("130 %1 %2 %3 %4 %5 %6 1")
                       .arg(x)
                       .arg(y)
                       .arg(i % 90)
                       .arg(i % 40)
                       .arg(i % 3 ? "B" : "BF")
                       .arg(colour)
                       .toLatin1();
            break;
        case 4:
            line = QStringLiteral("110 %1 %2 %3 %4 %5 40000")
                       .arg(x)
                       .arg(y)
                       .arg(y)
                       .arg(x)
                       .arg(colour)
                       .toLatin1(); // fails
            break;
        case 5:
            line = QStringLiteral("110 %1 %2 %3").arg(x).arg(y).arg(x).toLatin1(); // dropped
            break;
        default:
            line = QStringLiteral("110 %1 %2 %3 %4 %5 5")
                       .arg(x)
                       .arg(y)
                       .arg(x + 3)
                       .arg(y + 2)
                       .arg(colour)
                       .toLatin1();
            break;
        }
        lines << line + padding + "\r\n";
    }
    return lines;
}

inline QByteArray joined(const QList<QByteArray> &lines)
{
    // No separator is added, since every line already ends in CR LF.
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line;
    return text;
}

// The picture the lines give when each is drawn the moment it arrives.
inline Picture drawnStraight(const QList<QByteArray> &lines)
{
    Canvas canvas;
    for (const QByteArray &line : lines) {
        // A line starting with 100 clears the canvas instead of being drawn. drawingLines makes no
        // such line, so these come only from lines added by callers.
        if (line.startsWith("100"))
            canvas.clear();
        else
            DrawMessage(canvas, line);
    }
    return canvas.pixels();
}
