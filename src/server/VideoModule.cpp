// libquibbo-video.so: a timelapse's video through FFmpeg's libraries (see VideoModule.h).
// Plain C++ and FFmpeg only, so the module needs nothing of Qt or of the rest of the program.
#include "VideoModule.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// Gives the entry points C names and default visibility, so the loader can find them by their
// plain names even when the module hides its other symbols.
#define QUIBBO_EXPORT extern "C" __attribute__((visibility("default")))

// Owns every FFmpeg object and the output descriptor of one video; the destructor releases
// whatever open got to, so a half-opened video is freed by deleting it.
struct QuibboVideo
{
    int fd = -1;
    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    AVCodecContext *context = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *convert = nullptr;
    int width = 0; // of the pictures given; the video's may be a pixel more each way
    int height = 0;
    // Also the timestamp of the next frame, since the time base is one frame.
    long long next = 0; // the next frame's number
    // Filled only when the video's sides differ from the picture's; each frame is copied into it
    // so the extra row or column stays white.
    std::vector<std::uint32_t> padded;

    ~QuibboVideo()
    {
        sws_freeContext(convert);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
        // The buffer is freed through the context because FFmpeg may have replaced the one first
        // given, and avio_context_free does not free it.
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
        avformat_free_context(format);
        // finish sets fd to -1 after closing it, so a finished video is not closed twice.
        if (fd >= 0)
            ::close(fd);
    }

    // FFmpeg 5 passes the data as not const.
    static int write(void *opaque, uint8_t *data, int size)
    {
        const int fd = static_cast<QuibboVideo *>(opaque)->fd;
        int done = 0;
        // Loops over partial writes and retries a write cut short by a signal; any other failure,
        // or a write of zero bytes, becomes EIO for the muxer.
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return AVERROR(EIO);
            done += int(n);
        }
        return size;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        const int fd = static_cast<QuibboVideo *>(opaque)->fd;
        // AVSEEK_SIZE asks for the file's size: it is measured at the end and the position is put
        // back, so the muxer keeps its place.
        if (whence & AVSEEK_SIZE) {
            const off_t here = ::lseek(fd, 0, SEEK_CUR);
            const off_t end = ::lseek(fd, 0, SEEK_END);
            ::lseek(fd, here, SEEK_SET);
            return end;
        }
        // AVSEEK_FORCE is masked off so lseek gets a plain whence.
        return ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    }

    // Sends the frame (null: the end) and writes what the encoder gives back.
    bool drain(AVFrame *input, std::string *why)
    {
        if (avcodec_send_frame(context, input) < 0) {
            *why = "the encoder refused a frame";
            return false;
        }
        // Collects packets until the encoder wants more input (EAGAIN) or, after a null frame has
        // flushed it, has nothing left (EOF); a frame may yield no packet, one, or several.
        for (;;) {
            const int got = avcodec_receive_packet(context, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0) {
                *why = "the encoder failed";
                return false;
            }
            if (packet->duration == 0)
                packet->duration = 1; // one frame, so the last one counts in the length
            // Timestamps are in the encoder's 1/fps units; the muxer may set the stream's own time
            // base when the header is written, so each packet is converted.
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) {
                *why = "cannot write the video";
                return false;
            }
        }
    }
};

namespace {

int told(const std::string &text, char *why, int whySize)
{
    // Truncates to the caller's buffer and always returns 1, so callers can return its result as
    // the failure status.
    if (why && whySize > 0)
        std::snprintf(why, size_t(whySize), "%s", text.c_str());
    return 1;
}

// Opens everything; false with the reason.
bool open(QuibboVideo &video, const char *path, bool webm, int width, int height,
          int framesPerSecond, std::string *why)
{
    av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are not for the progress lines
    // The software encoders by name: the hardware ones of the same codec need a device.
    const AVCodec *encoder = nullptr;
    // For WebM, VP9 is tried first and VP8 only without it; MP4 needs libx264.
    if (webm) {
        encoder = avcodec_find_encoder_by_name("libvpx-vp9");
        if (!encoder)
            encoder = avcodec_find_encoder_by_name("libvpx");
    } else {
        encoder = avcodec_find_encoder_by_name("libx264");
    }
    if (!encoder) {
        *why = webm ? "this FFmpeg has no VP9 or VP8 encoder: try .gif"
                    : "this FFmpeg has no H.264 encoder: try .webm or .gif";
        return false;
    }
    video.width = width;
    video.height = height;
    // H.264 in 4:2:0 wants even sides.
    const int videoWidth = webm ? width : (width + 1) / 2 * 2;
    // Rounded up to even for MP4 only: an 801x601 picture becomes an 802x602 video, with the extra
    // column and row white; WebM keeps the picture's size.
    const int videoHeight = webm ? height : (height + 1) / 2 * 2;
    if (avformat_alloc_output_context2(&video.format, nullptr, webm ? "webm" : "mp4", nullptr) <
        0) {
        *why = webm ? "this FFmpeg cannot write WebM" : "this FFmpeg cannot write MP4";
        return false;
    }
    video.context = avcodec_alloc_context3(encoder);
    video.stream = avformat_new_stream(video.format, nullptr);
    video.frame = av_frame_alloc();
    video.packet = av_packet_alloc();
    // Any failed allocation counts as out of memory; what was allocated is released by the
    // destructor.
    if (!video.context || !video.stream || !video.frame || !video.packet) {
        *why = "out of memory";
        return false;
    }
    AVCodecContext *context = video.context;
    context->width = videoWidth;
    context->height = videoHeight;
    // With a time base of one frame, frame numbers serve as timestamps; gop_size puts a key frame
    // every two seconds.
    context->time_base = AVRational{1, framesPerSecond};
    context->framerate = AVRational{framesPerSecond, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = framesPerSecond * 2;
    context->thread_count = 2;
    // Quality by a constant rate factor, fast: a drawing has large flat areas.
    if (encoder->id == AV_CODEC_ID_H264) {
        av_opt_set(context->priv_data, "preset", "veryfast", 0);
        av_opt_set(context->priv_data, "crf", "23", 0);
    } else {
        // A zero bit rate with crf gives libvpx constant quality; the other options favour speed.
        context->bit_rate = 0;
        av_opt_set(context->priv_data, "crf", "32", 0);
        av_opt_set(context->priv_data, "deadline", "realtime", 0);
        av_opt_set(context->priv_data, "cpu-used", "8", 0);
        av_opt_set(context->priv_data, "row-mt", "1", 0);
    }
    // Containers that want the codec headers in the stream parameters, such as MP4, need the
    // encoder to produce them separately.
    if (video.format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, encoder, nullptr) < 0) {
        *why = std::string("cannot start the ") + encoder->name + " encoder";
        return false;
    }
    if (avcodec_parameters_from_context(video.stream->codecpar, context) < 0) {
        *why = "cannot set up the video stream";
        return false;
    }
    // Set before avformat_write_header, which may change it.
    video.stream->time_base = context->time_base;
    video.frame->format = AV_PIX_FMT_YUV420P;
    video.frame->width = videoWidth;
    video.frame->height = videoHeight;
    // The YUV planes are allocated once; each add converts into the same frame.
    if (av_frame_get_buffer(video.frame, 0) < 0) {
        *why = "out of memory";
        return false;
    }
    // 0xffRRGGBB in memory is B, G, R, A.
    video.convert =
        sws_getContext(videoWidth, videoHeight, AV_PIX_FMT_BGRA, videoWidth, videoHeight,
                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!video.convert) {
        *why = "cannot convert the pictures for the encoder";
        return false;
    }
    // The padding starts white and each frame overwrites only the picture's area, so the margin
    // stays white in every frame.
    if (videoWidth != width || videoHeight != height)
        video.padded.assign(size_t(videoWidth) * size_t(videoHeight), 0xffffffffu);

    // Opened here, never through a symbolic link; the muxer writes through it.
    video.fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    // Truncated or created with mode 0644 (less the umask), and refused when the path is a
    // symbolic link.
    if (video.fd < 0) {
        *why = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    const int bufferSize = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    // write_flag 1 makes the context writable; &video is the opaque pointer that the write and
    // seek callbacks cast back to reach fd.
    video.io = buffer ? avio_alloc_context(buffer, bufferSize, 1, &video, nullptr,
                                           &QuibboVideo::write, &QuibboVideo::seek)
                      : nullptr;
    if (!video.io) {
        // Without a context the buffer has no owner, so it is freed here.
        av_free(buffer);
        *why = "out of memory";
        return false;
    }
    video.format->pb = video.io;
    // Marks the I/O context as the caller's, so FFmpeg leaves it to the destructor.
    video.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_write_header(video.format, nullptr) < 0) {
        *why = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

} // namespace

QUIBBO_EXPORT QuibboVideo *quibbo_video_open(const char *path, int webm, int width, int height,
                                             int framesPerSecond, char *why, int whySize)
{
    // Sides from 1 to 16384 and at least one frame a second are accepted; anything else is refused
    // before FFmpeg is touched.
    if (width < 1 || height < 1 || width > 16384 || height > 16384 || framesPerSecond < 1) {
        told("a video of that size cannot be made", why, whySize);
        return nullptr;
    }
    auto *video = new QuibboVideo;
    std::string reason;
    // On failure the partly opened video is deleted here, so the caller gets null and only the
    // reason.
    if (!open(*video, path, webm != 0, width, height, framesPerSecond, &reason)) {
        delete video;
        told(reason, why, whySize);
        return nullptr;
    }
    return video;
}

QUIBBO_EXPORT int quibbo_video_add(QuibboVideo *video, const unsigned int *pixels, char *why,
                                   int whySize)
{
    // The encoder may still hold the frame's buffers from the previous call; this gives the frame
    // buffers of its own before they are overwritten.
    if (av_frame_make_writable(video->frame) < 0)
        return told("out of memory", why, whySize);
    const int width = video->context->width;
    const int height = video->context->height;
    const std::uint32_t *source = pixels;
    // Picture rows of video->width pixels are copied into rows of the video's width; the extra
    // pixels keep the white they were filled with.
    if (!video->padded.empty()) {
        // The picture, and white in the pixels the video has beyond it.
        for (int y = 0; y < video->height; ++y)
            std::copy(pixels + size_t(y) * size_t(video->width),
                      pixels + size_t(y + 1) * size_t(video->width),
                      video->padded.data() + size_t(y) * size_t(width));
        source = video->padded.data();
    }
    const uint8_t *planes[1] = {reinterpret_cast<const uint8_t *>(source)};
    // The stride is in bytes: four per pixel, with rows unpadded.
    const int strides[1] = {width * 4};
    sws_scale(video->convert, planes, strides, 0, height, video->frame->data,
              video->frame->linesize);
    // Timestamps count frames from 0: at 25 frames a second, frame 50 is shown at two seconds.
    video->frame->pts = video->next++;
    std::string reason;
    return video->drain(video->frame, &reason) ? 0 : told(reason, why, whySize);
}

QUIBBO_EXPORT int quibbo_video_finish(QuibboVideo *video, char *why, int whySize)
{
    std::string reason;
    // A null frame flushes the encoder so its delayed packets are written before the trailer.
    if (!video->drain(nullptr, &reason))
        return told(reason, why, whySize);
    if (av_write_trailer(video->format) < 0)
        return told("cannot finish the video", why, whySize);
    // Flushed so the buffered bytes reach the descriptor before it is closed.
    avio_flush(video->io);
    const int fd = video->fd;
    // Cleared before closing so the destructor does not close it again; a failing close is
    // reported because it can reveal a write that failed.
    video->fd = -1;
    if (::close(fd) != 0)
        return told(std::string("cannot write the video: ") + std::strerror(errno), why, whySize);
    return 0;
}

QUIBBO_EXPORT void quibbo_video_close(QuibboVideo *video)
{
    // Still needed after finish, which only closes the descriptor.
    delete video;
}
