#pragma once

// The raster's lines against Qt's own non-antialiased QPainter on the same image, lines and
// pens: lines a second for each, and whether both drew the same number of lines.
void RaceLines(int lines, int pen);
