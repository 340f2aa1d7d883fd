#pragma once

#include "raster/Palette.h"

#include <QObject>

class Canvas;

// The user's drawing choices: tool, current colour, pen width and box fill. The pen width
// lives on the canvas; the others live here. Each changes by one click.
class ToolState : public QObject
{
    Q_OBJECT

public:
    enum PenItem
    {
        LineS,
        LineM,
        LineL
    };
    Q_ENUM(PenItem)

    static constexpr int ToolCount = 4;               // 0 freehand, 1 line, 2 ellipse, 3 box
    static constexpr int PaletteSize = Palette::Size; // palette boxes 1..16

    // Starts with tool 0, black, the thin pen (width 1 set on the canvas) and no fill.
    explicit ToolState(Canvas &canvas, QObject *parent = nullptr);

    int Tool() const { return m_tool; }
    void picTool_Click(int index); // 0..3; other values are ignored

    quint32 currentColour() const { return m_colour; }
    void picColor_Click(int index); // 1..16 takes that palette colour; 0 does nothing

    // The colour of palette box 1..16; 0 for any other index.
    static quint32 PaletteColour(int index);

    PenItem penItem() const { return m_penItem; }
    void menuLineS_Click();
    void menuLineM_Click();
    void menuLineL_Click();

    bool boxFill() const { return m_boxFill; }
    void manuBoxF_Click();

signals:
    void toolChanged(int tool);
    void colourChanged(quint32 colour);
    void penItemChanged(ToolState::PenItem item);
    void boxFillChanged(bool filled);

private:
    void choosePen(PenItem item, int width);

    Canvas &m_canvas;
    int m_tool = 0;
    quint32 m_colour = 0;
    PenItem m_penItem = LineS;
    bool m_boxFill = false;
};
