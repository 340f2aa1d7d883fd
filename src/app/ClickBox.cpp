/*
 * Turns a left press followed by a left release inside the box into a single clicked(index)
 * signal.
 */
#include "ClickBox.h"

#include <QMouseEvent>

ClickBox::ClickBox(int index, QWidget *parent) : QFrame(parent), m_index(index) {}

void ClickBox::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void ClickBox::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared on every release, so a later release without its own press never counts as a click.
    m_pressed = false;
    if (click)
        emit clicked(m_index);
}
