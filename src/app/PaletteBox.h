#pragma once

#include <QRgb>
#include <QWidget>

#include <array>

class ColourBox;

// The palette panel `Picture1`: the current-colour box `picColor(0)` and the sixteen palette
// boxes `picColor(1)` to `picColor(16)` in two rows of eight.
class PaletteBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int BoxCount = 17;

    explicit PaletteBox(QWidget *parent = nullptr);
    // Where box index stands inside the panel.
    static QPoint boxPosition(int index);

    ColourBox *box(int index) const { return m_boxes.at(index); }
    void setBoxColour(int index, QRgb colour);

signals:
    void boxClicked(int index);

private:
    std::array<ColourBox *, BoxCount> m_boxes{};
};
