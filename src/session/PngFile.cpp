#include "session/PngFile.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

// libpng reports an error by longjmp back to the setjmp of the function that called it.
// Every frame it skips (libpng's own and the callbacks below) and every function that calls
// setjmp holds plain data only: no destructor is ever skipped. The objects that own memory
// live in the callers of those functions, which the jump never leaves.
namespace PngFile {

namespace {

// No ancillary chunk is kept (they are skipped unread), so none needs room; one longer than
// this is no part of a picture file. The image data has a limit of its own that libpng
// derives from the header: what the rows need, deflated.
constexpr png_alloc_size_t ChunkLimit = 64 * 1024;
// libpng's own limit on either side, which the header is checked against.
constexpr png_uint_32 LargestSide = 0x7fffffff;
// libpng finishes the image data within the read of the last row: it inflates whatever
// follows that row, through a small buffer, up to the end of the stream before it refuses
// extra data, which for a bomb is seconds of work. So the image data is read in small
// slices, and from the last row on no more of it is taken than that row needs (its bytes
// twice over, more than any deflater makes of them) and the end of the stream (a few bytes,
// however the writer cut it into chunks): a bomb stops within a few slices of its last row.
constexpr size_t ReadSlice = 512;
constexpr size_t TrailerLimit = 1024;
constexpr png_uint_32 IdatType = 0x49444154; // "IDAT"

// What the callbacks share with the functions that run libpng: plain data only.
struct Io
{
    const png_byte *in = nullptr; // reading: the whole file
    size_t inSize = 0;
    size_t inAt = 0;
    png_byte *out = nullptr; // writing: room the caller has made, never grown meanwhile
    size_t outCapacity = 0;
    size_t outSize = 0;
    bool lastRow = false; // the last row is being read: image data counts against budget
    size_t budget = 0;
    char warning[96] = {}; // the first, which often says what the error after it means
    char message[224] = {};
};

void onError(png_structp png, png_const_charp text)
{
    Io *io = static_cast<Io *>(png_get_error_ptr(png));
    if (io->warning[0])
        std::snprintf(io->message, sizeof io->message, "%s (%s)", text, io->warning);
    else
        std::snprintf(io->message, sizeof io->message, "%s", text);
    png_longjmp(png, 1);
}

// Kept for the error message only: what libpng merely warns about does not change the pixels
// read, and a server log is no place for all that a hostile file makes it say.
void onWarning(png_structp png, png_const_charp text)
{
    Io *io = static_cast<Io *>(png_get_error_ptr(png));
    if (!io->warning[0])
        std::snprintf(io->warning, sizeof io->warning, "%s", text);
}

void readBytes(png_structp png, png_bytep data, size_t length)
{
    Io *io = static_cast<Io *>(png_get_io_ptr(png));
    if (length > io->inSize - io->inAt)
        png_error(png, "file cut short");
    if (io->lastRow && (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_DATA &&
        png_get_io_chunk_type(png) == IdatType) {
        if (length > io->budget)
            png_error(png, "image data goes on past the last row");
        io->budget -= length;
    }
    std::memcpy(data, io->in + io->inAt, length);
    io->inAt += length;
}

void writeBytes(png_structp png, png_bytep data, size_t length)
{
    Io *io = static_cast<Io *>(png_get_io_ptr(png));
    if (length > io->outCapacity - io->outSize)
        png_error(png, "written data larger than its bound");
    std::memcpy(io->out + io->outSize, data, length);
    io->outSize += length;
}

void flushBytes(png_structp) {}

struct Header
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
};

// The signature and every chunk up to the image data; the header is checked against the
// limits set before.
bool readHeader(png_structp png, png_infop info, Header *header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header->width, &header->height, &header->depth, &header->colourType,
                 &header->interlace, nullptr, nullptr);
    return true;
}

// The rows into pixels (width x height, 0xffRRGGBB), through one row of channels bytes per
// pixel, then the chunks after the image data up to the end.
bool readImage(png_structp png, png_infop info, std::uint32_t *pixels, png_uint_32 width,
               png_uint_32 height, int channels, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_update_info(png, info);
    Io *io = static_cast<Io *>(png_get_io_ptr(png));
    for (png_uint_32 y = 0; y < height; ++y) {
        if (y + 1 == height) {
            io->lastRow = true;
            io->budget = 2 * (size_t(width) * size_t(channels) + 1) + TrailerLimit;
        }
        png_read_row(png, row, nullptr);
        std::uint32_t *line = pixels + size_t(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte *px = row + size_t(x) * size_t(channels);
            line[x] = 0xff000000u | std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2];
        }
    }
    // The image data must end where the rows do, and the file must end properly.
    png_read_end(png, nullptr);
    return true;
}

bool writeImage(png_structp png, png_infop info, const std::uint32_t *pixels, png_uint_32 width,
                png_uint_32 height, png_bytep row, int level)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fixed settings and no time stamp: the same picture gives the same bytes.
    png_set_compression_level(png, level);
    // Every row unfiltered: the picture is mostly runs of one colour, which deflate packs
    // well enough as they are.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint32_t *line = pixels + size_t(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) {
            row[3 * x] = png_byte(line[x] >> 16);
            row[3 * x + 1] = png_byte(line[x] >> 8);
            row[3 * x + 2] = png_byte(line[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

class Reader
{
public:
    Reader(const QByteArray &data, png_uint_32 maxSide)
    {
        m_io.in = reinterpret_cast<const png_byte *>(data.constData());
        m_io.inSize = size_t(data.size());
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_io, onError, onWarning);
        if (!m_png)
            return;
        m_info = png_create_info_struct(m_png);
        png_set_read_fn(m_png, &m_io, readBytes);
        // A larger header is refused as it is read, before anything is made for its rows.
        png_set_user_limits(m_png, maxSide, maxSide);
        png_set_chunk_malloc_max(m_png, ChunkLimit);
        png_set_compression_buffer_size(m_png, ReadSlice);
        // Every chunk's CRC counts, and what libpng would only warn about refuses the file
        // (image data going on past the last row, for one).
        png_set_crc_action(m_png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_benign_errors(m_png, 0);
        // Ancillary chunks (text, colour profiles, ...) are skipped; an unknown critical
        // chunk still refuses the file.
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    }
    ~Reader() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool valid() const { return m_png && m_info; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }
    QString message() const { return QString::fromUtf8(m_io.message); }

private:
    Io m_io;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

class Writer
{
public:
    explicit Writer(QByteArray &out)
    {
        m_io.out = reinterpret_cast<png_byte *>(out.data());
        m_io.outCapacity = size_t(out.size());
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &m_io, onError, onWarning);
        if (!m_png)
            return;
        m_info = png_create_info_struct(m_png);
        png_set_write_fn(m_png, &m_io, writeBytes, flushBytes);
    }
    ~Writer() { png_destroy_write_struct(&m_png, &m_info); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool valid() const { return m_png && m_info; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }
    size_t written() const { return m_io.outSize; }

private:
    Io m_io;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// The header of a picture that decode() reads.
bool readableHeader(Reader &reader, Header *header, QString *why)
{
    if (!reader.valid())
        return fail(why, QStringLiteral("out of memory"));
    if (!readHeader(reader.png(), reader.info(), header))
        return fail(why, QStringLiteral("damaged PNG file: ") + reader.message());
    if (header->depth != 8 || (header->colourType != PNG_COLOR_TYPE_RGB &&
                               header->colourType != PNG_COLOR_TYPE_RGB_ALPHA))
        return fail(why, QStringLiteral("not 8-bit truecolour PNG"));
    if (header->interlace != PNG_INTERLACE_NONE)
        return fail(why, QStringLiteral("interlaced PNG"));
    return true;
}

} // namespace

QByteArray encode(const Picture &picture, int level)
{
    if (picture.isNull())
        return QByteArray();
    const auto width = png_uint_32(picture.width());
    const auto height = png_uint_32(picture.height());
    // Room for the worst case, made before libpng runs: the rows deflated as badly as zlib
    // ever does, in IDAT chunks of libpng's 8 KiB at most with 12 bytes around each, the
    // signature, the header and the end chunk.
    const uLong raw = uLong(height) * (uLong(width) * 3 + 1);
    const uLong deflated = compressBound(raw);
    const qsizetype bound = qsizetype(8 + 25 + 12 + deflated + (deflated / 8192 + 1) * 12);
    QByteArray out(bound, Qt::Uninitialized);
    std::vector<png_byte> row(size_t(width) * 3);
    Writer writer(out);
    if (!writer.valid() || !writeImage(writer.png(), writer.info(), picture.constBits(), width,
                                       height, row.data(), level))
        return QByteArray();
    out.truncate(qsizetype(writer.written()));
    return out;
}

bool size(const QByteArray &data, int *width, int *height)
{
    Reader reader(data, LargestSide);
    Header header;
    if (!readableHeader(reader, &header, nullptr))
        return false;
    if (width)
        *width = int(header.width);
    if (height)
        *height = int(header.height);
    return true;
}

bool decode(const QByteArray &data, Picture *picture, QString *why, qint64 maxPixels)
{
    // Neither side can be longer than the whole picture may be.
    const auto maxSide = png_uint_32(qBound<qint64>(1, maxPixels, LargestSide));
    Reader reader(data, maxSide);
    Header header;
    if (!readableHeader(reader, &header, why))
        return false;
    if (qint64(header.width) * qint64(header.height) > maxPixels)
        return fail(why, QStringLiteral("PNG picture too large"));

    const int channels = header.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    std::vector<png_byte> row(size_t(header.width) * size_t(channels));
    Picture result(int(header.width), int(header.height));
    if (!readImage(reader.png(), reader.info(), result.scanLine(0), header.width, header.height,
                   channels, row.data()))
        return fail(why, QStringLiteral("damaged PNG file: ") + reader.message());
    if (picture)
        *picture = std::move(result);
    return true;
}

} // namespace PngFile
