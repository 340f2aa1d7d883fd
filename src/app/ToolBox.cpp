#include "ToolBox.h"

#include <QPainter>

ToolBox::ToolBox(int index, const QImage &picture, QWidget *parent)
    : ClickBox(index, parent), m_picture(picture)
{
    setFixedSize(Side, Side);
    setLineWidth(1);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    setPalette(p);
    setAutoFillBackground(true);
    setSelected(false);
}

void ToolBox::setSelected(bool selected)
{
    setFrameStyle(selected ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
}

void ToolBox::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // The picture keeps its place whether or not the border is drawn around it.
    QPainter painter(this);
    painter.drawImage(QPoint(1, 1), m_picture);
}
