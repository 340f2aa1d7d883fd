#pragma once

#include "canvas/LineDrawer.h"
#include "raster/DrawTarget.h"
#include "raster/DrawWork.h"
#include "raster/Picture.h"
#include "raster/Preview.h"
#include "raster/RasterCanvas.h"

#include <QByteArrayView>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>

class QImage;

// The shared picture and its two rubber-band outlines, without any widget: a window shows
// pixels() and the outlines and repaints what the signals name. The QImage functions come
// from the quibbo_image library; the core itself needs no Qt Gui.
//
// The picture, the pen width and the drawing rules are RasterCanvas's (see there), the code
// the browser page draws with too; Canvas adds the signals and the previews.
//
// Received drawing lines are not drawn by the thread that relays them but handed to a drawer
// on a thread of its own (LineDrawer), so that relaying them waits for nothing but copying
// their bytes. What the drawer has drawn is announced (pictureChanged) on the canvas's own
// thread, when its event loop gets to it. Whatever reads or changes the picture (pixels(),
// picture(), the drawing calls, clear(), setPicture()) first waits until every line received
// before it is drawn, and announces it: the picture is exact whenever it is looked at.
class Canvas : public QObject, public DrawTarget
{
    Q_OBJECT

public:
    static constexpr int Width = RasterCanvas::Width;
    static constexpr int Height = RasterCanvas::Height;
    static constexpr int MaxPenWidth = RasterCanvas::MaxPenWidth;
    // Received lines held unannounced at most; past either bound the relay waits until the
    // drawer has drawn all but half of them.
    static constexpr int MaxPendingLines = 1024;
    static constexpr qint64 MaxPendingBytes = 64 * 1024;

    explicit Canvas(QObject *parent = nullptr);
    ~Canvas() override;

    // A colour value holds red in the low byte, green in the second and blue in the third;
    // the pixel is 0xffRRGGBB, the value of the same QRgb.
    static quint32 toRgb(quint32 colour);

    const Picture &pixels() const
    {
        settle();
        return m_raster.pixels();
    }
    // A copy of the picture that later drawing leaves alone (shared until the next change).
    QImage picture() const;
    void clear();
    // Puts back a saved picture; refused (false, nothing changed) unless it is Width x Height.
    bool setPicture(const Picture &picture);
    bool setPicture(const QImage &image);

    int penWidth() const override { return m_penWidth; }
    // 1..MaxPenWidth; anything else is refused and leaves the width unchanged.
    bool setPenWidth(int width) override;

    // Lines have round caps; a line of length 0 is a dot of the pen's width.
    bool line(float x1, float y1, float x2, float y2, quint32 colour) override;
    // A pen wider than 1 draws the outline inside the box.
    bool box(float left, float top, float width, float height, quint32 colour,
             bool filled) override;
    // aspect = vertical / horizontal semi-axis; below 1 the radius is the horizontal one.
    // The outline lies inside the ellipse.
    bool ellipse(float centreX, float centreY, float radius, quint32 colour, float aspect) override;

    // What the drawing calls have cost since the canvas was made (pending lines not yet).
    DrawWork work() const { return m_work; }

    // A received "110", "120" or "130" line (CR LF included), drawn later as DrawLineMsg,
    // DrawCircleMsg or DrawBoxMsg would draw it now; other lines are ignored.
    void receive(QByteArrayView line);
    // Waits until every pending line is drawn; pictureChanged names what they changed, once.
    void settle() const;
    // Received lines whose drawing has not been announced yet (drawn or not).
    int pendingLines() const { return int(m_receivedLines - m_announcedLines); }
    qint64 pendingBytes() const { return m_receivedBytes - m_announcedBytes; }
    // False: received lines are dropped unseen, for a copy nobody ever sees the picture of.
    void setDrawsReceived(bool draws);
    bool drawsReceived() const { return m_drawsReceived; }

    LinePreview SelectLine() const { return m_selectLine; }
    void setSelectLine(const LinePreview &preview);
    ShapePreview SelectShape() const { return m_selectShape; }
    void setSelectShape(const ShapePreview &preview);

signals:
    void pictureChanged(const QRect &dirty);
    void previewChanged(const QRect &dirty);

private:
    // Tells what the last drawing calls, clear() or setPicture() changed (the drawer idle).
    // One stroke of this canvas's own, drawn by `draw` on the raster after every line received
    // before it; false (nothing drawn) when the raster refuses it.
    template <typename Draw> bool drawOwn(Draw draw);
    void changed();
    // Announces what the drawer has drawn since the last time, in one pictureChanged.
    void announceDrawn();
    // The drawer is told to start on what it holds when the event loop is free.
    void handOverIdle();
    // Counts the received lines as announced (none left), after a clear or a new picture.
    void forgetPending();
    QRect outlineArea(double x1, double y1, double x2, double y2) const;
    QRect area(const LinePreview &preview) const;
    QRect area(const ShapePreview &preview) const;

    // Drawn by the drawer while it holds lines, by this thread otherwise (see LineDrawer).
    RasterCanvas m_raster;
    // The user's pen; the raster's own is set from it for every local drawing call.
    int m_penWidth = 1;
    DrawWork m_work; // announced drawing and local calls
    // The last picture() made, a QImage held opaquely; dropped at every change.
    mutable std::shared_ptr<const void> m_image;
    qint64 m_receivedLines = 0;
    qint64 m_announcedLines = 0;
    qint64 m_receivedBytes = 0;
    qint64 m_announcedBytes = 0;
    QTimer m_idle; // zero-time, single shot: runs handOverIdle() when the event loop is free
    bool m_drawsReceived = true;
    LineDrawer m_drawer; // declared after the raster, so gone before it: its thread ends first
    LinePreview m_selectLine;
    ShapePreview m_selectShape;
};
