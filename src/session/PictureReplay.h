#pragma once

#include "raster/Picture.h"

#include <QByteArray>
#include <QMetaObject>
#include <QtGlobal>

class Canvas;
class QImage;

// A picture written as message lines that every client already draws: "100 Cls", then
// lines of one colour each, with pen width 1, so that a client executing them on any canvas
// ends with exactly this picture; white is left to the clear. Rows are cut into runs of equal
// colour. Runs of thin strokes that step from row to row go as one-pixel "110" segments over
// several rows where such a segment paints exactly them; the other runs grow rectangles
// downwards while the run below repeats them (same columns, same colour), each going out as
// a filled "130" box, or as a "110" segment when it is a single row or column and that is
// shorter. Box sizes are one less than the pixels covered. No two lines paint one pixel, so
// the order of the lines does not matter.
class PictureReplay
{
public:
    // "100 Cls" with its CR LF.
    static constexpr qint64 ClearBytes = 9;

    // The lines for the picture, the clear first.
    static QByteArray compose(const Picture &picture);
    // The same for an image of any format, its pixels taken as opaque colours (in the
    // quibbo_image library).
    static QByteArray compose(const QImage &picture);

    // The most bytes compose() can return for a picture of this size. Every line covers
    // pixels no other line covers; a line of one pixel is at most pixelLineBytes() long
    // ("130 480 270 0 0 BF 16777214 1" on the canvas) and a longer line stays under twice
    // that, so the worst is every pixel a line of its own: 4,040,890 bytes for 481 x 271.
    static qint64 maxBytes(int width, int height);
    static int pixelLineBytes(int width, int height);

    // The replay of a canvas's picture, composed again only once the picture has changed, so
    // that newcomers joining meanwhile share one text.
    explicit PictureReplay(const Canvas &canvas);
    ~PictureReplay();
    PictureReplay(const PictureReplay &) = delete;
    PictureReplay &operator=(const PictureReplay &) = delete;

    const QByteArray &text();

private:
    const Canvas &m_canvas;
    QMetaObject::Connection m_changed;
    QByteArray m_text;
    bool m_stale = true;
};
