#pragma once

#include <QWidget>

#include <array>

class ToolBox;

// The tool strip panel `Picture2` with the tool buttons `picTool(0)` to `picTool(3)`, stacked
// top to bottom.
class ToolStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ToolCount = 4;

    explicit ToolStrip(QWidget *parent = nullptr);
    ToolBox *box(int index) const { return m_boxes.at(index); }
    // Only the current tool's box carries a border.
    void showTool(int tool);

signals:
    void toolClicked(int index);

private:
    std::array<ToolBox *, ToolCount> m_boxes{};
};
