#pragma once

class SpanPainter;

// Pixel rasterisers of the canvas. Pixel (x, y) has its centre at the whole coordinates
// (x, y). Every function visits only the rows of its shape's bounds that lie inside the
// image and does a fixed amount of work per row, so huge coordinates cost nothing extra.
// No antialiasing: a pixel is either the colour or untouched.
namespace Raster {

// A one-pixel line: one pixel per step along the longer axis, the other axis rounded.
void ThinLine(SpanPainter &painter, double x1, double y1, double x2, double y2);

// A line of the given width with round caps: the pixels whose centres lie within half the
// width of the segment. An even width is centred half a pixel up and left so that it covers
// exactly that many rows or columns.
void RoundLine(SpanPainter &painter, double x1, double y1, double x2, double y2, double width);

// The box between two corners, each rounded half up to a pixel and both included. An
// outline lies inside the box, penWidth pixels thick; a pen that meets itself fills it.
void Box(SpanPainter &painter, double x1, double y1, double x2, double y2, double penWidth,
         bool filled);

// The outline of the ellipse with the given semi-axes, inscribed in the box from
// (cx - a, cy - b) to (cx + a, cy + b) taken as pixels: the pixels whose centres lie strictly
// inside the ellipse half a pixel larger on every side, minus those inside it inset by
// penWidth. Where the edge runs flat, a row's run reaches the next row's edge so that the
// outline has no gaps.
void EllipseOutline(SpanPainter &painter, double cx, double cy, double a, double b,
                    double penWidth);

} // namespace Raster
