#pragma once

#include "ClickBox.h"

#include <QRgb>

// One square of the palette: a colour inside the standard sunken border.
class ColourBox : public ClickBox
{
    Q_OBJECT
public:
    static constexpr int Side = 21;

    ColourBox(int index, QWidget *parent = nullptr);
    QRgb colour() const;
    void setColour(QRgb colour);
};
