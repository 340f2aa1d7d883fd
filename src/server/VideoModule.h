#pragma once

// The video encoder as a module of its own (libquibbo-video.so), loaded by quibbo-server only
// to write a timelapse video: FFmpeg's libraries bring display libraries with them, which the
// server itself never loads. Plain C functions, so the loader needs nothing but their names.
// Each returns 0 on success; on failure it writes a reason (one line) into `why`.
extern "C" {

struct QuibboVideo;

// `webm` 1: WebM with VP9 (VP8 without a VP9 encoder); 0: MP4 with H.264.
typedef QuibboVideo *(*QuibboVideoOpen)(const char *path, int webm, int width, int height,
                                        int framesPerSecond, char *why, int whySize);
// A frame of width x height pixels 0xffRRGGBB, rows without padding.
typedef int (*QuibboVideoAdd)(QuibboVideo *video, const unsigned int *pixels, char *why,
                              int whySize);
typedef int (*QuibboVideoFinish)(QuibboVideo *video, char *why, int whySize);
typedef void (*QuibboVideoClose)(QuibboVideo *video);
}
