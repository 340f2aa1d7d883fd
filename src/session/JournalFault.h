#pragma once

// Why the journal lost lines: a segment could not be created, a write failed, or the disk fell
// so far behind the room that the writer's queue was full.
enum class JournalFault
{
    CreateSegment,
    Write,
    Behind
};
