#pragma once

// The raster's lines against Qt's own non-antialiased QPainter on the same image, lines and
// pens: lines a second for each, best of three alternating rounds, by the clock on the wall
// and by the thread's CPU time.
void RaceLines(int lines, int pen);
