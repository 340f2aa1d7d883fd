#include "canvas/Canvas.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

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

Canvas::Canvas(QObject *parent)
    : QObject(parent), m_drawer(m_raster, [this] {
          // On the drawer's thread: the announcement is made on the canvas's own.
          QMetaObject::invokeMethod(this, &Canvas::announceDrawn, Qt::QueuedConnection);
      })
{
    m_idle.setInterval(0);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &Canvas::handOverIdle);
}

Canvas::~Canvas()
{
    // Lines nobody will look at are not drawn; the drawer ends with the one it is on.
    m_drawer.discard();
}

quint32 Canvas::toRgb(quint32 colour)
{
    return RasterCanvas::toRgb(colour);
}

void Canvas::forgetPending()
{
    m_drawer.discard();
    m_idle.stop();
    m_announcedLines = m_receivedLines;
    m_announcedBytes = m_receivedBytes;
}

void Canvas::clear()
{
    // What is pending would be covered anyway.
    forgetPending();
    m_raster.clear();
    changed();
}

bool Canvas::setPicture(const Picture &picture)
{
    if (picture.width() != Width || picture.height() != Height)
        return false;
    forgetPending();
    m_raster.setPicture(picture);
    changed();
    return true;
}

bool Canvas::setPenWidth(int width)
{
    if (width < 1 || width > MaxPenWidth)
        return false;
    m_penWidth = width;
    return true;
}

template <typename Draw> bool Canvas::drawOwn(Draw draw)
{
    settle(); // lines received before this stroke lie under it; the raster is ours now
    m_raster.setPenWidth(m_penWidth);
    const DrawWork before = m_raster.work();
    if (!draw())
        return false;
    m_work += m_raster.work() - before;
    changed();
    return true;
}

bool Canvas::line(float x1, float y1, float x2, float y2, quint32 colour)
{
    return drawOwn([&] { return m_raster.line(x1, y1, x2, y2, colour); });
}

bool Canvas::box(float left, float top, float width, float height, quint32 colour, bool filled)
{
    return drawOwn([&] { return m_raster.box(left, top, width, height, colour, filled); });
}

bool Canvas::ellipse(float centreX, float centreY, float radius, quint32 colour, float aspect)
{
    return drawOwn([&] { return m_raster.ellipse(centreX, centreY, radius, colour, aspect); });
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
    if (pendingLines() >= MaxPendingLines || pendingBytes() + line.size() > MaxPendingBytes) {
        announceDrawn(); // usually the drawer is through them already
        if (pendingLines() >= MaxPendingLines || pendingBytes() + line.size() > MaxPendingBytes) {
            // The relay waits for the drawer only here, for a bounded amount of drawing.
            m_drawer.waitUndrawn(MaxPendingLines / 2, MaxPendingBytes / 2);
            announceDrawn();
        }
    }
    m_drawer.add(std::string_view(line.data(), size_t(line.size())));
    ++m_receivedLines;
    m_receivedBytes += line.size();
    if (!m_idle.isActive())
        m_idle.start();
}

void Canvas::settle() const
{
    if (pendingLines() == 0)
        return;
    // The picture a reader sees is the same whether the lines were drawn before or now;
    // only the moment of the work changes, so this stays a const reader.
    Canvas *self = const_cast<Canvas *>(this);
    self->m_drawer.finish();
    self->announceDrawn();
}

void Canvas::setDrawsReceived(bool draws)
{
    settle();
    m_drawsReceived = draws;
}

void Canvas::handOverIdle()
{
    m_drawer.handOver();
    announceDrawn();
}

void Canvas::announceDrawn()
{
    const LineDrawer::Done done = m_drawer.takeDone();
    m_announcedLines += done.lines;
    m_announcedBytes += done.bytes;
    m_work += done.work;
    if (done.area.isEmpty())
        return;
    m_image.reset();
    const PixelArea &area = done.area;
    emit pictureChanged(QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)));
}

void Canvas::changed()
{
    const PixelArea area = m_raster.takeChanged();
    if (area.isEmpty())
        return;
    m_image.reset();
    emit pictureChanged(QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)));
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
