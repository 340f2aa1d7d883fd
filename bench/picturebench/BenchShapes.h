#pragma once

// The load generator's own lines (BenchLine: 481-px lines across the canvas, pen 1 and 10,
// and 3 x 2 short segments, pen 1) drawn three ways, lines a second by the clock on the wall
// and by CPU time, best of three rounds: by the raster alone, from their message lines (read
// and drawn as a server's drawer does), and through a Canvas as a drawing server's relay
// hands them over (the relay thread's CPU time, and the time until the picture is settled);
// for the long lines also the floor: the same pixels stored, found before the clock starts.
void RaceBenchShapes(int lines);
