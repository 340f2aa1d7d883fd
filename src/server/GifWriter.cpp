/*
 * Writes a looping GIF89a: begin opens the file and writes the header with the loop extension,
 * each add writes one frame holding only the rectangle that differs from the frame before, and
 * finish writes the trailer and closes the file. add keeps the frame it wrote in m_previous, so
 * changed compares each frame with the one before it; the first frame, with m_previous still null,
 * covers the whole picture. Each rectangle's colours are counted and ordered by indexed, which
 * also turns every pixel into an index, and the indexes are compressed by GifLzw::encode and cut
 * into sub-blocks.
 */
#include "GifWriter.h"

#include "GifLzw.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Low byte first, the byte order of every 16-bit GIF field.
void put16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

struct Rect
{
    int left = 0, top = 0, width = 0, height = 0;
};

// Where two pictures of one size differ; one pixel when they do not (a frame has pixels).
Rect changed(const Picture &before, const Picture &after)
{
    if (before.isNull())
        return {0, 0, after.width(), after.height()};
    // Starts as an empty box, with left past the width and right before column 0, that each
    // differing pixel widens; bottom needs no max because rows only increase.
    int left = after.width(), right = -1, top = after.height(), bottom = -1;
    for (int y = 0; y < after.height(); ++y) {
        const std::uint32_t *a = before.constScanLine(y);
        const std::uint32_t *b = after.constScanLine(y);
        for (int x = 0; x < after.width(); ++x) {
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    // Identical pictures still give a 1 by 1 rectangle, so indexed always finds at least one
    // colour and encode always gets at least one index.
    if (right < 0)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

// The rectangle's colours (at most 256) and each pixel's index among them.
void indexed(const Picture &frame, const Rect &rect, std::vector<std::uint32_t> *colours,
             std::vector<std::uint8_t> *indexes)
{
    // Alpha is masked off, so pixels that differ only in alpha count as one colour.
    std::unordered_map<std::uint32_t, size_t> counts;
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint32_t *row = frame.constScanLine(y);
        for (int x = rect.left; x < rect.left + rect.width; ++x)
            ++counts[row[x] & 0xffffff];
    }
    std::vector<std::pair<std::uint32_t, size_t>> byCount(counts.begin(), counts.end());
    // Most frequent first, ties broken by the lower RGB value, so the same rectangle always gives
    // the same table.
    std::sort(byCount.begin(), byCount.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (byCount.size() > 256)
        byCount.resize(256);
    colours->clear();
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    for (const auto &[rgb, count] : byCount) {
        index[rgb] = std::uint8_t(colours->size());
        colours->push_back(rgb);
    }
    // Squared RGB distance to each kept colour; on a tie the earlier, more frequent colour wins
    // because only a strictly smaller distance replaces it.
    const auto nearest = [&](std::uint32_t rgb) {
        int best = 0;
        long bestDistance = -1;
        for (size_t i = 0; i < colours->size(); ++i) {
            const std::uint32_t c = (*colours)[i];
            const long dr = long((c >> 16) & 0xff) - long((rgb >> 16) & 0xff);
            const long dg = long((c >> 8) & 0xff) - long((rgb >> 8) & 0xff);
            const long db = long(c & 0xff) - long(rgb & 0xff);
            const long distance = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || distance < bestDistance) {
                best = int(i);
                bestDistance = distance;
            }
        }
        return std::uint8_t(best);
    };
    indexes->clear();
    indexes->reserve(size_t(rect.width) * size_t(rect.height));
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint32_t *row = frame.constScanLine(y);
        for (int x = rect.left; x < rect.left + rect.width; ++x) {
            const std::uint32_t rgb = row[x] & 0xffffff;
            const auto found = index.find(rgb);
            // A colour cut from the table is matched once and its nearest index is stored in
            // index, so later pixels of that colour skip the search.
            indexes->push_back(found != index.end() ? found->second : (index[rgb] = nearest(rgb)));
        }
    }
}

} // namespace

bool GifWriter::begin(int width, int height, int framesPerSecond, QString *why)
{
    if (!m_file.open(m_path, why))
        return false;
    // The delay is in hundredths of a second: 30 fps gives 100 / 30 = 3; 0 fps counts as 1 and
    // gives 100; 60 fps gives 1, which is raised to 2.
    m_delay = std::max(2, 100 / std::max(1, framesPerSecond));
    QByteArray head("GIF89a");
    put16(head, width);
    put16(head, height);
    // The packed field, the background index and the aspect ratio.
    head.append(char(0)).append(char(0)).append(char(0)); // no global colour table
    // Loops for ever.
    head.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    return m_file.write(head, why);
}

bool GifWriter::add(const Picture &frame, QString *why)
{
    const Rect rect = changed(m_previous, frame);
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> indexes;
    indexed(frame, rect, &colours, &indexes);
    // The smallest width whose 2^bits covers the colour count: 5 colours give 3 bits and an
    // 8-entry table, and one colour gives 1 bit.
    int bits = 1;
    while ((1 << bits) < int(colours.size()))
        ++bits;
    // GIF's LZW starts from at least 2 bits, so a 2-entry table still uses a minimum code size of
    // 2.
    const int minCodeSize = std::max(2, bits);

    QByteArray out;
    // Graphic control: the frame stays in place under the next one, for m_delay.
    out.append("\x21\xf9\x04\x04", 4);
    // After the control block's packed byte, which means do not dispose and no transparency, come
    // the delay, then transparent index 0 and the block's terminator.
    put16(out, m_delay);
    out.append(char(0)).append(char(0));
    // The image separator, then the descriptor's position and size.
    out.append(char(0x2c));
    put16(out, rect.left);
    put16(out, rect.top);
    put16(out, rect.width);
    put16(out, rect.height);
    out.append(char(0x80 | (bits - 1))); // a local colour table of 2^bits entries
    // Entries past the colour count, up to 2^bits, are filled with black.
    for (int i = 0; i < (1 << bits); ++i) {
        const std::uint32_t rgb = i < int(colours.size()) ? colours[size_t(i)] : 0;
        out.append(char((rgb >> 16) & 0xff))
            .append(char((rgb >> 8) & 0xff))
            .append(char(rgb & 0xff));
    }
    out.append(char(minCodeSize));
    const std::vector<std::uint8_t> codes = GifLzw::encode(indexes, minCodeSize);
    // Sub-blocks of at most 255 bytes, each preceded by its length; the 0 after them ends the
    // image data.
    for (size_t from = 0; from < codes.size(); from += 255) {
        const size_t length = std::min<size_t>(255, codes.size() - from);
        out.append(char(length));
        out.append(reinterpret_cast<const char *>(codes.data() + from), qsizetype(length));
    }
    out.append(char(0));
    // This is set before the write, so after a failed write the next frame is still compared with
    // this one.
    m_previous = frame;
    return m_file.write(out, why);
}

bool GifWriter::finish(QString *why)
{
    // The trailer byte; when that write fails, close is skipped and OutputFile's destructor closes
    // the descriptor.
    return m_file.write(QByteArray(1, char(0x3b)), why) && m_file.close(why);
}
