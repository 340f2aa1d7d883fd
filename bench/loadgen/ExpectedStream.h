#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// The bytes the sender has written in one measurement, kept until every receiver has
// checked them: a receiver must get exactly this stream, byte for byte, so every line
// arrives once and in order. Chunks are composed as the run goes on and dropped once
// the slowest receiver is past them, so memory stays bounded by how far it lags.
class ExpectedStream
{
public:
    // Appends a chunk of whole lines; `firstOrdinal` is the ordinal of its first line.
    void append(std::string bytes, std::uint64_t firstOrdinal);
    std::uint64_t end() const { return end_; }
    // True when `len` bytes from `offset` on equal `data` (all of them composed already).
    bool matches(std::uint64_t offset, const char *data, std::size_t len) const;
    // The line that starts at `offset` (empty past the end) and its ordinal.
    std::string lineAt(std::uint64_t offset, std::uint64_t &ordinal) const;
    // Lets go of chunks that end at or before `offset`.
    void dropBefore(std::uint64_t offset);

private:
    struct Chunk
    {
        std::uint64_t base;
        std::uint64_t firstOrdinal;
        std::string bytes;
    };
    const Chunk *chunkAt(std::uint64_t offset) const;

    std::deque<Chunk> chunks_;
    std::uint64_t end_ = 0;
};
