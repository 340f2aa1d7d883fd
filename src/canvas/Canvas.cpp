#include "canvas/Canvas.h"

#include "canvas/DrawMessages.h"
#include "canvas/Raster.h"
#include "canvas/SpanPainter.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

constexpr quint32 MaxColour = 0xFFFFFF;

bool finite(std::initializer_list<float> values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool sameLine(const LinePreview &a, const LinePreview &b)
{
    return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2 &&
           a.BorderColor == b.BorderColor && a.Visible == b.Visible;
}

bool sameShape(const ShapePreview &a, const ShapePreview &b)
{
    return a.Shape == b.Shape && a.Left == b.Left && a.Top == b.Top && a.Width == b.Width &&
           a.Height == b.Height && a.BorderColor == b.BorderColor && a.Visible == b.Visible;
}

bool isDrawingCode(QByteArrayView line)
{
    if (line.size() < 3 || line[0] != '1')
        return false;
    return (line[1] == '1' || line[1] == '2' || line[1] == '3') && line[2] == '0';
}

} // namespace

Canvas::Canvas(QObject *parent) : QObject(parent), m_picture(Width, Height)
{
    m_picture.fill(toRgb(MaxColour));
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, &Canvas::drawIdle);
}

quint32 Canvas::toRgb(quint32 colour)
{
    return 0xff000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

void Canvas::clear()
{
    // What is pending would be covered anyway.
    m_pending.clear();
    m_idle.stop();
    m_picture.fill(toRgb(MaxColour));
    changed(QRect(0, 0, Width, Height));
}

bool Canvas::setPicture(const Picture &picture)
{
    if (picture.width() != Width || picture.height() != Height)
        return false;
    m_pending.clear();
    m_idle.stop();
    m_picture = picture;
    changed(QRect(0, 0, Width, Height));
    return true;
}

bool Canvas::setPenWidth(int width)
{
    if (width < 1 || width > MaxPenWidth)
        return false;
    m_penWidth = width;
    return true;
}

bool Canvas::line(float x1, float y1, float x2, float y2, quint32 colour)
{
    settle(); // lines received before this stroke lie under it
    if (colour > MaxColour || !finite({x1, y1, x2, y2}))
        return false;
    SpanPainter painter(m_picture, toRgb(colour));
    if (m_penWidth == 1)
        Raster::ThinLine(painter, x1, y1, x2, y2);
    else
        Raster::RoundLine(painter, x1, y1, x2, y2, m_penWidth);
    m_work += painter.work();
    changed(painter.touched());
    return true;
}

bool Canvas::box(float left, float top, float width, float height, quint32 colour, bool filled)
{
    settle(); // lines received before this stroke lie under it
    if (colour > MaxColour || !finite({left, top, width, height}))
        return false;
    SpanPainter painter(m_picture, toRgb(colour));
    // The second corner in double: left + width may not fit a float.
    Raster::Box(painter, left, top, double(left) + width, double(top) + height, m_penWidth, filled);
    m_work += painter.work();
    changed(painter.touched());
    return true;
}

bool Canvas::ellipse(float centreX, float centreY, float radius, quint32 colour, float aspect)
{
    settle(); // lines received before this stroke lie under it
    if (colour > MaxColour || !finite({centreX, centreY, radius}) || radius < 0 ||
        std::isnan(aspect))
        return false;
    const double ratio = std::abs(double(aspect));
    double a = radius;
    double b = radius;
    if (ratio < 1)
        b = radius * ratio;
    else
        a = radius / ratio; // 0 for an infinite aspect
    SpanPainter painter(m_picture, toRgb(colour));
    Raster::EllipseOutline(painter, centreX, centreY, a, b, m_penWidth);
    m_work += painter.work();
    changed(painter.touched());
    return true;
}

void Canvas::setSelectLine(const LinePreview &preview)
{
    if (sameLine(preview, m_selectLine))
        return;
    const QRect dirty = area(m_selectLine) | area(preview);
    m_selectLine = preview;
    if (!dirty.isEmpty())
        emit previewChanged(dirty);
}

void Canvas::setSelectShape(const ShapePreview &preview)
{
    if (sameShape(preview, m_selectShape))
        return;
    const QRect dirty = area(m_selectShape) | area(preview);
    m_selectShape = preview;
    if (!dirty.isEmpty())
        emit previewChanged(dirty);
}

void Canvas::receive(QByteArrayView line)
{
    if (!m_drawsReceived || !isDrawingCode(line))
        return;
    while (!m_pending.isEmpty() && (m_pending.lines() >= MaxPendingLines ||
                                    m_pending.bytes() + line.size() > MaxPendingBytes))
        drawPending(std::max(m_pending.lines() / 2, 1), -1);
    m_pending.push(line);
    if (!m_idle.isActive())
        m_idle.start();
}

void Canvas::settle() const
{
    if (m_pending.isEmpty() || m_drawing)
        return;
    // The picture a reader sees is the same whether the lines were drawn before or now;
    // only the moment of the work changes, so this stays a const reader.
    const_cast<Canvas *>(this)->drawPending(INT_MAX, -1);
}

void Canvas::setDrawsReceived(bool draws)
{
    settle();
    m_drawsReceived = draws;
}

void Canvas::drawIdle()
{
    drawPending(MaxPendingLines, SliceMs);
}

void Canvas::drawPending(int lines, int deadlineMs)
{
    QElapsedTimer clock;
    if (deadlineMs >= 0)
        clock.start();
    m_drawing = true;
    for (int n = 1; n <= lines && !m_pending.isEmpty(); ++n) {
        // A line that fails or lacks a field draws nothing and the next is drawn all the same.
        DrawMessage(*this, m_pending.front());
        m_pending.pop();
        if (deadlineMs >= 0 && n % 16 == 0 && clock.elapsed() >= deadlineMs)
            break;
    }
    m_drawing = false;
    if (m_pending.isEmpty())
        m_idle.stop();
    changed(std::exchange(m_dirty, QRect()));
}

void Canvas::changed(const QRect &dirty)
{
    if (dirty.isEmpty())
        return;
    if (m_drawing) {
        m_dirty |= dirty; // one announcement for all the pending lines drawn together
        return;
    }
    m_image.reset();
    emit pictureChanged(dirty);
}

QRect Canvas::outlineArea(double x1, double y1, double x2, double y2) const
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return QRect(0, 0, Width, Height);
    // One pixel of slack around the outline covers however the window rounds it; clip in
    // double, the values may be far beyond an int.
    const double left = std::max(std::floor(std::min(x1, x2)) - 1, 0.0);
    const double right = std::min(std::ceil(std::max(x1, x2)) + 1, double(Width - 1));
    const double top = std::max(std::floor(std::min(y1, y2)) - 1, 0.0);
    const double bottom = std::min(std::ceil(std::max(y1, y2)) + 1, double(Height - 1));
    if (!(left <= right && top <= bottom))
        return QRect();
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}

QRect Canvas::area(const LinePreview &preview) const
{
    if (!preview.Visible)
        return QRect();
    return outlineArea(preview.X1, preview.Y1, preview.X2, preview.Y2);
}

QRect Canvas::area(const ShapePreview &preview) const
{
    if (!preview.Visible)
        return QRect();
    return outlineArea(preview.Left, preview.Top, double(preview.Left) + preview.Width,
                       double(preview.Top) + preview.Height);
}
