/*
 * Creates the seventeen colour boxes as children placed by boxPosition, and passes each box's
 * clicked index on as the panel's boxClicked signal.
 */
#include "PaletteBox.h"
#include "ColourBox.h"

PaletteBox::PaletteBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    setFixedSize(191, 41);
    for (int i = 0; i < BoxCount; ++i) {
        auto *box = new ColourBox(i, this);
        box->setObjectName(QStringLiteral("picColor%1").arg(i));
        box->setToolTip(i == 0 ? QStringLiteral("現在の色") : QStringLiteral("パレット"));
        box->move(boxPosition(i));
        connect(box, &ColourBox::clicked, this, &PaletteBox::boxClicked);
        m_boxes[i] = box;
    }
}

QPoint PaletteBox::boxPosition(int index)
{
    if (index <= 0)
        return {0, 10};
    // White (1) sits below black (2) in the first column; from then on the odd index is on top.
    if (index <= 2)
        return {30, index == 2 ? 0 : 20};
    // For example, index 5 gives column 2, so x 70 on the top row, and index 6 gives x 70 on the
    // bottom row. Index 16 lands at x 170, and its 21-pixel side makes the panel 191 wide.
    const int column = (index - 1) / 2;
    return {30 + 20 * column, index % 2 == 1 ? 0 : 20};
}

void PaletteBox::setBoxColour(int index, QRgb colour)
{
    // std::array::at throws std::out_of_range for an index outside 0..16.
    m_boxes.at(index)->setColour(colour);
}
