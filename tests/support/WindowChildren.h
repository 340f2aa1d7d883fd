#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

// The main window's background colour, behind the panels.
inline const QColor Back(255, 224, 192);

// A named child of the window; a missing one ends the test program at once.
template <typename T> T *childOf(QObject *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// The colour a widget shows at a point, as it paints itself.
inline QColor pixelOf(QWidget *widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}
