#pragma once

// The browser page's gestures and message lines: the desktop's GestureMachine and
// LineComposer behind a C interface, compiled into the same WebAssembly module as the
// rasteriser (raster.wasm). A function that composes a line leaves it in qb_out() and returns
// its length in bytes, CR LF included, or 0 when it composed none; the page sends the line
// without its CR LF, one line per WebSocket message.
extern "C" {

// The line last composed (a gesture's stroke or a qb_compose_* call).
const char *qb_out();

// The choices every gesture step reads from now on: tool 0 freehand, 1 straight line,
// 2 ellipse, 3 box; the colour value as lines carry it; the pen width; fill 1 for filled
// boxes.
void qb_choose(int tool, unsigned colour, int penWidth, int fill);

// Pointer events on the picture in its pixels; button bits 1 left, 2 right, 4 middle.
// button: the button pressed or released; buttons: the buttons held during a move. Each
// returns the length of the stroke's line, or 0.
int qb_press(int button, float x, float y);
int qb_move(int buttons, float x, float y);
int qb_release(int button);
// A key by its ASCII code (27 Escape cancels the drag and hides the outlines).
void qb_key(int keyAscii);
int qb_dragging();
// Back to no drag and no outlines, the choices kept.
void qb_gesture_reset();

// The rubber bands to show above the picture. The straight line's: shown (0 or 1), ends,
// colour.
int qb_line_outline_shown();
float qb_line_outline_x1();
float qb_line_outline_y1();
float qb_line_outline_x2();
float qb_line_outline_y2();
unsigned qb_line_outline_colour();
// The ellipse's or box's: 0 hidden, 1 oval, 2 rectangle; corner, size, colour.
int qb_shape_outline_shown();
float qb_shape_outline_left();
float qb_shape_outline_top();
float qb_shape_outline_width();
float qb_shape_outline_height();
unsigned qb_shape_outline_colour();

// The message lines by themselves, as the desktop composes them.
int qb_compose_clear();
int qb_compose_ping();
int qb_compose_freehand(int x1, int y1, float x2, float y2, unsigned colour, int penWidth);
int qb_compose_line(float x1, float y1, float x2, float y2, unsigned colour, int penWidth);
int qb_compose_ellipse(float centreX, float centreY, double radius, float aspect, unsigned colour,
                       int penWidth);
int qb_compose_box(float left, float top, float width, float height, int filled, unsigned colour,
                   int penWidth);

} // extern "C"
