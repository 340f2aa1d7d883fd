#include "canvas/ToolState.h"

#include "canvas/Canvas.h"
#include "raster/Palette.h"

ToolState::ToolState(Canvas &canvas, QObject *parent) : QObject(parent), m_canvas(canvas)
{
    m_canvas.setPenWidth(1);
}

void ToolState::picTool_Click(int index)
{
    if (index < 0 || index >= ToolCount || index == m_tool)
        return;
    m_tool = index;
    emit toolChanged(m_tool);
}

void ToolState::picColor_Click(int index)
{
    if (index < 1 || index > PaletteSize)
        return;
    const quint32 colour = PaletteColour(index);
    if (colour == m_colour)
        return;
    m_colour = colour;
    emit colourChanged(m_colour);
}

quint32 ToolState::PaletteColour(int index)
{
    return Palette::Colour(index);
}

void ToolState::menuLineS_Click()
{
    choosePen(LineS, 1);
}

void ToolState::menuLineM_Click()
{
    choosePen(LineM, 5);
}

void ToolState::menuLineL_Click()
{
    choosePen(LineL, 10);
}

void ToolState::manuBoxF_Click()
{
    m_boxFill = !m_boxFill;
    emit boxFillChanged(m_boxFill);
}

void ToolState::choosePen(PenItem item, int width)
{
    // The width is set even when the item is already checked, so the canvas always ends up
    // with the width the checked item names.
    m_canvas.setPenWidth(width);
    if (item == m_penItem)
        return;
    m_penItem = item;
    emit penItemChanged(m_penItem);
}
