#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// One entry of the room's journal and how it is laid out in a segment file. All numbers are
// little-endian. A segment starts with a header of HeaderSize bytes: the magic "QBJOURNL",
// then the version (u32) and the header's size (u32). Records follow back to back:
//   u32 size of the data, u8 kind, three zero bytes, i64 time (ms since 1970, UTC),
//   u32 peer id (0: the server itself), the data, u32 CRC-32C (Castagnoli) of everything from
//   the kind to the data's end.
// A line record holds one line as it arrived, its line end included; a checkpoint or a
// picture record holds a PNG of the whole picture.
struct JournalRecord
{
    enum class Kind : quint8
    {
        Line = 1,       // a line the room took
        Checkpoint = 2, // the picture as all the records before it left it
        Picture = 3     // the picture was replaced (undo-clear, rewind)
    };

    static constexpr char Magic[9] = "QBJOURNL";
    static constexpr quint32 Version = 1;
    static constexpr int HeaderSize = 16;
    static constexpr int Overhead = 24; // the fixed fields around the data
    static constexpr int MaxLine = 32768;
    static constexpr int MaxPicture = 8 * 1024 * 1024;

    Kind kind = Kind::Line;
    qint64 timeMs = 0;
    quint32 peer = 0;
    QByteArray data;

    // The header a segment starts with.
    static QByteArray header();
    static bool isHeader(QByteArrayView bytes);
    // Appends the record's bytes to `out`.
    static void append(QByteArray &out, Kind kind, qint64 timeMs, quint32 peer,
                       QByteArrayView data);
    // The same in two steps, so the checksum can be taken elsewhere: place() writes the record
    // at `at` (room for Overhead + data.size() bytes) but its checksum, seal() takes the
    // checksum of the placed record at `at`; both return the record's size.
    static qsizetype place(char *at, Kind kind, qint64 timeMs, quint32 peer, QByteArrayView data);
    static qsizetype seal(char *at);

    enum class Read
    {
        Whole,  // *record holds it, *used its size
        Short,  // the bytes end inside the record
        Damaged // a wrong kind, size or checksum
    };
    // Reads the record at the start of `bytes`; `shared`: its data points into `bytes` rather
    // than being copied (valid while they are); `verified`: its checksum was found right
    // before, so it is not taken again.
    static Read read(QByteArrayView bytes, JournalRecord *record, qsizetype *used,
                     bool shared = false, bool verified = false);
};
