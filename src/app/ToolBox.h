#pragma once

#include "ClickBox.h"

#include <QImage>

// One button of the tool strip: the tool's picture on the system window colour, with a
// single-line border while it is the current tool.
class ToolBox : public ClickBox
{
    Q_OBJECT
public:
    static constexpr int Side = 31;

    ToolBox(int index, const QImage &picture, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return frameShape() == QFrame::Box; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage m_picture;
};
