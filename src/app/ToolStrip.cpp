/*
 * Builds a fixed column of four tool buttons and re-emits their clicks as toolClicked(index); the
 * border moves only when showTool is called.
 */
#include "ToolStrip.h"
#include "Artwork.h"
#include "ToolBox.h"

ToolStrip::ToolStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture2"));
    setFixedSize(31, 136);
    static const char *const tips[ToolCount] = {"手書き", "直線", "円", "四角"};
    for (int i = 0; i < ToolCount; ++i) {
        auto *box = new ToolBox(i, Artwork::toolPicture(i), this);
        box->setObjectName(QStringLiteral("picTool%1").arg(i));
        box->setToolTip(QString::fromUtf8(tips[i]));
        // The rows are 35 apart: 3 × 35 + 31 = 136, the strip's height.
        box->move(0, 35 * i);
        connect(box, &ToolBox::clicked, this, &ToolStrip::toolClicked);
        m_boxes[i] = box;
    }
    showTool(0);
}

void ToolStrip::showTool(int tool)
{
    for (ToolBox *box : m_boxes)
        box->setSelected(box->index() == tool);
}
