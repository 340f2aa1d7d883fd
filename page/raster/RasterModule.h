#pragma once

// The browser page's rasteriser: the desktop's canvas and line executors behind a C
// interface, compiled to a standalone WebAssembly module (raster.wasm). Each function is an
// export of that module; the page reads the line buffer and the RGBA picture straight from
// the module's memory. Every function may be called first: the picture is made on first use.
extern "C" {

// Makes (or makes again) the white picture with pen width 1; returns 1.
int qb_init();
int qb_width();
int qb_height();

// The buffer for one line and its size in bytes (room for the longest line a peer may send,
// with its CR LF).
char *qb_line();
int qb_line_capacity();

// Executes the first length bytes of the line buffer, a "110", "120" or "130" line with or
// without its CR LF, exactly as the desktop's canvas does: 0 drawn, 1 dropped (a field
// missing), 2 failed (a value out of range or refused), 3 not a drawing line (another code,
// or a length outside 0..qb_line_capacity()).
int qb_draw(int length);

// White again, as a "100" line makes the picture.
void qb_clear();

// The picture as RGBA bytes, qb_width() * qb_height() * 4 of them, row after row, alpha
// 255; always in step with the picture, at an address that never changes.
unsigned char *qb_rgba();

// The area changed since the last qb_take_dirty(), both ends included; left > right when
// nothing changed.
int qb_dirty_left();
int qb_dirty_top();
int qb_dirty_right();
int qb_dirty_bottom();
void qb_take_dirty();

// The colour value (red in the low byte, as lines carry it) of palette entry 0..15, the
// desktop's palette boxes 1..16; 0 for any other index.
unsigned qb_palette_colour(int index);
// A colour value as 0xRRGGBB.
unsigned qb_to_rgb(unsigned colour);

} // extern "C"
