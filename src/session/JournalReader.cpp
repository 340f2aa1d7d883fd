/*
 * Replays a journal folder onto a Canvas. from picks where reading starts, by each segment's first
 * time. play loads segments one at a time. In the first it finds the latest picture at or before
 * fromMs, then applies every record from there up to toMs, showing the records after fromMs to the
 * visitor before drawing them. pictureAt is play with both ends at one moment. span reports the
 * first and last record times the folder holds.
 */
#include "JournalReader.h"

#include "JournalSegments.h"
#include "PngFile.h"
#include "canvas/Canvas.h"

#include <vector>

namespace JournalReader {

namespace {

// The segments to read for a moment: the newest that began no later, and all after it.
std::vector<JournalSegments::Segment> from(const QString &dir, qint64 timeMs)
{
    std::vector<JournalSegments::Segment> segments = JournalSegments::list(dir);
    size_t first = segments.size();
    // Newest to oldest; a segment whose first time can't be read (-1) is passed over. Example:
    // segments beginning at 100, 200 and 300 with timeMs 250 keep 200 and 300. With none early
    // enough, `first` stays at the end and all are erased.
    for (size_t i = segments.size(); i-- > 0;) {
        const qint64 begins = JournalSegments::firstTime(segments[i].path);
        if (begins >= 0 && begins <= timeMs) {
            first = i;
            break;
        }
    }
    segments.erase(segments.begin(), segments.begin() + qsizetype(first));
    return segments;
}

} // namespace

bool span(const QString &dir, qint64 *firstMs, qint64 *lastMs)
{
    *firstMs = -1;
    *lastMs = -1;
    const std::vector<JournalSegments::Segment> segments = JournalSegments::list(dir);
    for (const JournalSegments::Segment &segment : segments) {
        // The oldest segment whose first record can be read gives the start.
        const qint64 begins = JournalSegments::firstTime(segment.path);
        if (begins >= 0) {
            *firstMs = begins;
            break;
        }
    }
    // read visits every whole record, so lastMs ends at the newest segment's last whole one. An
    // older segment is read only when the newer ones yield none.
    for (size_t i = segments.size(); i-- > 0 && *lastMs < 0;) {
        JournalSegments::read(segments[i].path, [lastMs](const JournalRecord &record) {
            *lastMs = record.timeMs;
            return true;
        });
    }
    return *firstMs >= 0 && *lastMs >= 0;
}

void apply(const JournalRecord &record, Canvas &canvas)
{
    switch (record.kind) {
    case JournalRecord::Kind::Line:
        // A line beginning with "100" clears the canvas rather than being received.
        if (record.data.startsWith("100"))
            canvas.clear();
        else
            canvas.receive(record.data);
        return;
    case JournalRecord::Kind::Checkpoint:
    case JournalRecord::Kind::Picture: {
        Picture picture;
        QString why;
        // Decoded no larger than the canvas. A picture that fails to decode is skipped, and the
        // canvas keeps what it had.
        if (PngFile::decode(record.data, &picture, &why, qint64(Canvas::Width) * Canvas::Height))
            canvas.setPicture(picture);
        return;
    }
    }
}

bool play(const QString &dir, qint64 fromMs, qint64 toMs, Canvas &canvas,
          const std::function<bool(const JournalRecord &)> &visit, QString *why)
{
    const std::vector<JournalSegments::Segment> segments = from(dir, fromMs);
    if (segments.empty()) {
        *why = QStringLiteral("the journal holds nothing that early");
        return false;
    }
    canvas.setDrawsReceived(true);
    bool first = true;
    bool started = false; // past fromMs: each record is shown to the visitor first
    bool going = true;
    for (const JournalSegments::Segment &segment : segments) {
        const std::optional<QByteArray> bytes = JournalSegments::load(segment.path, why);
        if (!bytes) {
            // Only the first segment is required: it holds the starting picture.
            if (first)
                return false;
            continue; // a later segment gone or damaged: what came before still stands
        }
        qsizetype start = JournalRecord::HeaderSize;
        qsizetype checked = 0; // records before it were read whole already
        if (first) {
            // The segment begins no later than fromMs: only its latest picture up to then and
            // the lines after it matter, found without drawing or copying anything.
            qsizetype picture = -1;
            // In version 2, `at` is the offset of the batch holding the picture. Lines placed
            // before the picture in that batch are drawn again, and then the picture is set over
            // them.
            checked = JournalSegments::scan(*bytes, start,
                                            [&](const JournalRecord &record, qsizetype at) {
                                                if (record.timeMs > fromMs)
                                                    return false;
                                                if (record.kind != JournalRecord::Kind::Line)
                                                    picture = at;
                                                return true;
                                            });
            // `why` carries the reason back to the caller.
            if (picture < 0) {
                *why = QStringLiteral("the journal holds no picture that early");
                return false;
            }
            start = picture;
            first = false;
        }
        JournalSegments::scan(
            *bytes, start,
            [&](const JournalRecord &record, qsizetype) {
                if (record.timeMs > toMs) {
                    going = false;
                    return false;
                }
                // Latches: records at or before fromMs are drawn but never shown to the visitor.
                started = started || record.timeMs > fromMs;
                // A visitor returning false stops before its record is drawn, so the canvas holds
                // the moment just before it.
                if (started && !(going = visit(record)))
                    return false;
                apply(record, canvas);
                return true;
            },
            checked);
        // A stop in one segment ends the reading of every later segment too.
        if (!going)
            break;
    }
    canvas.settle();
    return true;
}

bool pictureAt(const QString &dir, qint64 timeMs, Canvas &canvas, QString *why)
{
    // Any record past timeMs also passes toMs and ends the scan before `started` can matter, so
    // the visitor is never reached. The canvas is left at the last record up to timeMs.
    return play(
        dir, timeMs, timeMs, canvas, [](const JournalRecord &) { return true; }, why);
}

} // namespace JournalReader
