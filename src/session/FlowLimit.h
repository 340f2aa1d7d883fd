#pragma once

// What a peer is held back for: more lines a second than the rate once its burst is spent,
// more bytes a second than the byte rate once its burst is spent, or a Clear all sooner than
// the interval after its last one.
enum class FlowLimit
{
    Lines,
    Bytes,
    Clears
};
