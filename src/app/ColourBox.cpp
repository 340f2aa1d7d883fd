/*
 * The box's colour is its palette's Window colour, which the auto-filled background paints, and
 * colour() reads that same entry back.
 */
#include "ColourBox.h"

ColourBox::ColourBox(int index, QWidget *parent) : ClickBox(index, parent)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFixedSize(Side, Side);
    setAutoFillBackground(true);
    setColour(qRgb(0, 0, 0));
}

QRgb ColourBox::colour() const
{
    return palette().color(QPalette::Window).rgb();
}

void ColourBox::setColour(QRgb colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(colour));
    setPalette(p);
}
