#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// One entry of the room's journal, and the segment file's header and first layout. All numbers
// are little-endian. A segment starts with a header of HeaderSize bytes: the magic "QBJOURNL",
// then the version (u32) and the header's size (u32). Version 2 (written now) gathers records
// in batches: see JournalBatch. Version 1 (still read: hosts keep journals of it) has records
// back to back, each on its own:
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
    static constexpr quint32 Version = 2;      // written
    static constexpr quint32 FirstVersion = 1; // the oldest still read
    static constexpr int HeaderSize = 16;
    static constexpr int Overhead = 24; // version 1: the fixed fields around the data
    static constexpr int MaxLine = 32768;
    static constexpr int MaxPicture = 8 * 1024 * 1024;
    // The most data a record of that kind may hold; -1 for a kind that does not exist.
    static qint64 maxData(quint8 kind);
    // Whether the room's history holds a line it relayed: all but the keep-alive's answer.
    // Three bytes compared in place: it runs for every line relayed.
    static bool isHistory(QByteArrayView line)
    {
        return line.size() < 3 || line[0] != '6' || line[1] != '1' || line[2] != '0';
    }

    Kind kind = Kind::Line;
    qint64 timeMs = 0;
    quint32 peer = 0;
    QByteArray data;

    // The header a segment starts with (of Version).
    static QByteArray header();
    // The version of the header at the start of `bytes`, 0 when it is none this reads.
    static quint32 version(QByteArrayView bytes);
    static bool isHeader(QByteArrayView bytes) { return version(bytes) != 0; }

    enum class Read
    {
        Whole,  // *record holds it, *used its size
        Short,  // the bytes end inside the record
        Damaged // a wrong kind, size or checksum
    };
    // Version 1: reads the record at the start of `bytes`; `shared`: its data points into `bytes`
    // rather than being copied (valid while they are); `verified`: its checksum was found right
    // before, so it is not taken again.
    static Read read(QByteArrayView bytes, JournalRecord *record, qsizetype *used,
                     bool shared = false, bool verified = false);
};
