#include "canvas/PictureReplay.h"

#include "canvas/Canvas.h"

#include <vector>

namespace {

// A rectangle of one colour still growing downwards: columns left..right from row top.
struct OpenBox
{
    int left;
    int right;
    int top;
    quint32 colour;
};

constexpr quint32 White = 0xFFFFFF;

// The message colour value of a pixel: red in the low byte.
quint32 colourValue(QRgb pixel)
{
    return quint32(qRed(pixel)) | quint32(qGreen(pixel)) << 8 | quint32(qBlue(pixel)) << 16;
}

int digits(quint32 value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

char *writeNumber(char *out, quint32 value)
{
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

char *writeText(char *out, const char *text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

class LineWriter
{
public:
    explicit LineWriter(QByteArray &out) : m_out(out) {}

    // Pixels left..right of rows top..bottom, all included.
    void box(int left, int top, int right, int bottom, quint32 colour)
    {
        const quint32 width = quint32(right - left);
        const quint32 height = quint32(bottom - top);
        // A "110" segment names both ends, a "130" box its size and the fill word.
        const bool segment =
            (width == 0 || height == 0) &&
            digits(quint32(right)) + digits(quint32(bottom)) < digits(width) + digits(height) + 3;
        char line[64];
        char *p = writeText(line, segment ? "110 " : "130 ");
        p = writeNumber(p, quint32(left));
        *p++ = ' ';
        p = writeNumber(p, quint32(top));
        *p++ = ' ';
        if (segment) {
            p = writeNumber(p, quint32(right));
            *p++ = ' ';
            p = writeNumber(p, quint32(bottom));
            *p++ = ' ';
        } else {
            p = writeNumber(p, width);
            *p++ = ' ';
            p = writeNumber(p, height);
            p = writeText(p, " BF ");
        }
        p = writeNumber(p, colour);
        p = writeText(p, " 1\r\n");
        m_out.append(line, p - line);
    }

private:
    QByteArray &m_out;
};

} // namespace

QByteArray PictureReplay::compose(const QImage &picture)
{
    const QImage image =
        picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
            ? picture
            : picture.convertToFormat(QImage::Format_RGB32);
    QByteArray out;
    out.reserve(64 * 1024);
    out.append("100 Cls\r\n");
    LineWriter writer(out);
    const int width = image.width();
    const int height = image.height();
    // The boxes reaching the row above, and those reaching this row, both left to right.
    std::vector<OpenBox> above;
    std::vector<OpenBox> current;
    above.reserve(size_t(width));
    current.reserve(size_t(width));
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        size_t next = 0; // the first box above not yet carried on or closed
        int x = 0;
        while (x < width) {
            const QRgb pixel = row[x];
            int end = x + 1;
            while (end < width && ((row[end] ^ pixel) & 0xFFFFFF) == 0)
                ++end;
            const quint32 colour = colourValue(pixel);
            if (colour != White) {
                // Runs of a row do not overlap, so a box above either lines up with this
                // run exactly or ends at the row above.
                while (next < above.size() && above[next].left < x) {
                    const OpenBox &box = above[next++];
                    writer.box(box.left, box.top, box.right, y - 1, box.colour);
                }
                int top = y;
                if (next < above.size() && above[next].left == x) {
                    const OpenBox &box = above[next++];
                    if (box.right == end - 1 && box.colour == colour)
                        top = box.top;
                    else
                        writer.box(box.left, box.top, box.right, y - 1, box.colour);
                }
                current.push_back({x, end - 1, top, colour});
            }
            x = end;
        }
        for (; next < above.size(); ++next) {
            const OpenBox &box = above[next];
            writer.box(box.left, box.top, box.right, y - 1, box.colour);
        }
        above.swap(current);
        current.clear();
    }
    for (const OpenBox &box : above)
        writer.box(box.left, box.top, box.right, height - 1, box.colour);
    return out;
}

int PictureReplay::pixelLineBytes(int width, int height)
{
    // "130 " x " " y " 0 0 BF " colour " 1" CR LF, the colour at most 16777214.
    return 4 + digits(quint32(qMax(width - 1, 0))) + 1 + digits(quint32(qMax(height - 1, 0))) + 8 +
           8 + 4;
}

qint64 PictureReplay::maxBytes(int width, int height)
{
    return ClearBytes + qint64(pixelLineBytes(width, height)) * qMax(width, 0) * qMax(height, 0);
}

PictureReplay::PictureReplay(const Canvas &canvas) : m_canvas(canvas)
{
    // Every change of a pixel, a clear included, is announced with its area.
    m_changed = QObject::connect(&canvas, &Canvas::pictureChanged, &canvas, [this] {
        m_stale = true;
        m_text.clear(); // a newcomer's socket may still hold a copy; this one is not needed
    });
}

PictureReplay::~PictureReplay()
{
    QObject::disconnect(m_changed);
}

const QByteArray &PictureReplay::text()
{
    if (m_stale) {
        m_text = compose(m_canvas.picture());
        m_stale = false;
    }
    return m_text;
}
