#include "VideoWriter.h"

#ifdef QUIBBO_VIDEO

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

struct VideoWriter::Codec
{
    int fd = -1;
    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    AVCodecContext *context = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *convert = nullptr;
    int width = 0; // of the pictures given; the video's may be a pixel more
    int height = 0;
    qint64 next = 0; // the next frame's number

    ~Codec()
    {
        sws_freeContext(convert);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
        avformat_free_context(format);
        if (fd >= 0)
            ::close(fd);
    }

    // FFmpeg 5 passes the data as not const.
    static int write(void *opaque, uint8_t *data, int size)
    {
        const int fd = static_cast<Codec *>(opaque)->fd;
        int done = 0;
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
        const int fd = static_cast<Codec *>(opaque)->fd;
        if (whence == AVSEEK_SIZE) {
            const off_t here = ::lseek(fd, 0, SEEK_CUR);
            const off_t end = ::lseek(fd, 0, SEEK_END);
            ::lseek(fd, here, SEEK_SET);
            return end;
        }
        return ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    }

    // Sends the frame (null: the end) and writes what the encoder gives back.
    bool drain(AVFrame *input, QString *why)
    {
        if (avcodec_send_frame(context, input) < 0) {
            *why = QStringLiteral("the encoder refused a frame");
            return false;
        }
        for (;;) {
            const int got = avcodec_receive_packet(context, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0) {
                *why = QStringLiteral("the encoder failed");
                return false;
            }
            if (packet->duration == 0)
                packet->duration = 1; // one frame, so the last one counts in the length
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) {
                *why = QStringLiteral("cannot write the video");
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter(const QString &path, Format format) : m_path(path), m_format(format) {}

VideoWriter::~VideoWriter() = default;

bool VideoWriter::begin(int width, int height, int framesPerSecond, QString *why)
{
    av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are not for the progress lines
    auto codec = std::make_unique<Codec>();
    const AVCodec *encoder = nullptr;
    // The software encoders by name: the hardware ones of the same codec need a device.
    if (m_format == Format::WebM) {
        encoder = avcodec_find_encoder_by_name("libvpx-vp9");
        if (!encoder)
            encoder = avcodec_find_encoder_by_name("libvpx");
    } else {
        encoder = avcodec_find_encoder_by_name("libx264");
    }
    if (!encoder) {
        *why = m_format == Format::WebM
                   ? QStringLiteral("this FFmpeg has no VP9 or VP8 encoder: try .gif")
                   : QStringLiteral("this FFmpeg has no H.264 encoder: try .webm or .gif");
        return false;
    }
    codec->width = width;
    codec->height = height;
    const bool even = m_format == Format::Mp4;
    const int videoWidth = even ? (width + 1) / 2 * 2 : width;
    const int videoHeight = even ? (height + 1) / 2 * 2 : height;

    if (avformat_alloc_output_context2(&codec->format, nullptr,
                                       m_format == Format::WebM ? "webm" : "mp4", nullptr) < 0) {
        *why = QStringLiteral("this FFmpeg cannot write %1")
                   .arg(m_format == Format::WebM ? QStringLiteral("WebM") : QStringLiteral("MP4"));
        return false;
    }
    codec->context = avcodec_alloc_context3(encoder);
    codec->stream = avformat_new_stream(codec->format, nullptr);
    codec->frame = av_frame_alloc();
    codec->packet = av_packet_alloc();
    if (!codec->context || !codec->stream || !codec->frame || !codec->packet) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    AVCodecContext *context = codec->context;
    context->width = videoWidth;
    context->height = videoHeight;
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
        context->bit_rate = 0;
        av_opt_set(context->priv_data, "crf", "32", 0);
        av_opt_set(context->priv_data, "deadline", "realtime", 0);
        av_opt_set(context->priv_data, "cpu-used", "8", 0);
        av_opt_set(context->priv_data, "row-mt", "1", 0);
    }
    if (codec->format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, encoder, nullptr) < 0) {
        *why = QStringLiteral("cannot start the %1 encoder").arg(QLatin1String(encoder->name));
        return false;
    }
    if (avcodec_parameters_from_context(codec->stream->codecpar, context) < 0) {
        *why = QStringLiteral("cannot set up the video stream");
        return false;
    }
    codec->stream->time_base = context->time_base;

    codec->frame->format = AV_PIX_FMT_YUV420P;
    codec->frame->width = videoWidth;
    codec->frame->height = videoHeight;
    if (av_frame_get_buffer(codec->frame, 0) < 0) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    // 0xffRRGGBB in memory is B, G, R, A.
    codec->convert =
        sws_getContext(videoWidth, videoHeight, AV_PIX_FMT_BGRA, videoWidth, videoHeight,
                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!codec->convert) {
        *why = QStringLiteral("cannot convert the pictures for the encoder");
        return false;
    }

    codec->fd = ::open(QFile::encodeName(m_path).constData(),
                       O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (codec->fd < 0) {
        *why = QStringLiteral("cannot write %1: %2")
                   .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int bufferSize = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    codec->io = avio_alloc_context(buffer, bufferSize, 1, codec.get(), nullptr, &Codec::write,
                                   &Codec::seek);
    if (!codec->io) {
        av_free(buffer);
        *why = QStringLiteral("out of memory");
        return false;
    }
    codec->format->pb = codec->io;
    codec->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_write_header(codec->format, nullptr) < 0) {
        *why = QStringLiteral("cannot write %1").arg(m_path);
        return false;
    }
    m_codec = std::move(codec);
    return true;
}

bool VideoWriter::add(const Picture &frame, QString *why)
{
    Codec &codec = *m_codec;
    if (av_frame_make_writable(codec.frame) < 0) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    const int width = codec.context->width;
    const int height = codec.context->height;
    // The picture, and white in the pixel a 4:2:0 video may need beyond it.
    Picture padded;
    const Picture *source = &frame;
    if (width != frame.width() || height != frame.height()) {
        padded = Picture(width, height);
        for (int y = 0; y < frame.height(); ++y)
            std::copy(frame.constScanLine(y), frame.constScanLine(y) + frame.width(),
                      padded.scanLine(y));
        source = &padded;
    }
    const uint8_t *planes[1] = {reinterpret_cast<const uint8_t *>(source->constBits())};
    const int strides[1] = {source->bytesPerLine()};
    sws_scale(codec.convert, planes, strides, 0, height, codec.frame->data, codec.frame->linesize);
    codec.frame->pts = codec.next++;
    return codec.drain(codec.frame, why);
}

bool VideoWriter::finish(QString *why)
{
    Codec &codec = *m_codec;
    if (!codec.drain(nullptr, why))
        return false;
    if (av_write_trailer(codec.format) < 0) {
        *why = QStringLiteral("cannot finish %1").arg(m_path);
        return false;
    }
    avio_flush(codec.io);
    const int fd = codec.fd;
    codec.fd = -1;
    if (::close(fd) != 0) {
        *why = QStringLiteral("cannot write %1").arg(m_path);
        return false;
    }
    return true;
}

#else

struct VideoWriter::Codec
{
};

VideoWriter::VideoWriter(const QString &path, Format format) : m_path(path), m_format(format) {}

VideoWriter::~VideoWriter() = default;

bool VideoWriter::begin(int, int, int, QString *why)
{
    *why = QStringLiteral("this quibbo-server was built without FFmpeg's libraries: no videos; "
                          "try .gif or a folder of PNG frames");
    return false;
}

bool VideoWriter::add(const Picture &, QString *)
{
    return false;
}

bool VideoWriter::finish(QString *)
{
    return false;
}

#endif
