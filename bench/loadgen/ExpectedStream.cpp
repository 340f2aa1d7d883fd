/*
 * Keeps the sent bytes as chunks tagged with absolute stream offsets and compares received bytes
 * against them. append gives each chunk the current end as its base. matches and lineAt find a
 * chunk by a linear scan. dropBefore frees front chunks that every receiver is already past.
 */
#include "ExpectedStream.h"

#include <algorithm>
#include <cstring>

void ExpectedStream::append(std::string bytes, std::uint64_t firstOrdinal)
{
    const std::uint64_t size = bytes.size();
    chunks_.push_back({end_, firstOrdinal, std::move(bytes)});
    end_ += size;
}

const ExpectedStream::Chunk *ExpectedStream::chunkAt(std::uint64_t offset) const
{
    // Linear scan over the chunks in order of base; returns null for an offset that was dropped or
    // not yet appended.
    for (const Chunk &c : chunks_)
        if (offset >= c.base && offset < c.base + c.bytes.size())
            return &c;
    return nullptr;
}

bool ExpectedStream::matches(std::uint64_t offset, const char *data, std::size_t len) const
{
    while (len > 0) {
        const Chunk *c = chunkAt(offset);
        if (!c)
            return false; // beyond what was sent, or already let go of
        std::size_t at = static_cast<std::size_t>(offset - c->base);
        // A comparison may span chunks: each pass takes at most the rest of the current chunk and
        // then moves on to the next offset.
        std::size_t n = std::min(len, c->bytes.size() - at);
        if (std::memcmp(c->bytes.data() + at, data, n) != 0)
            return false;
        offset += n;
        data += n;
        len -= n;
    }
    return true;
}

std::string ExpectedStream::lineAt(std::uint64_t offset, std::uint64_t &ordinal) const
{
    const Chunk *c = chunkAt(offset);
    if (!c) {
        ordinal = 0;
        return {};
    }
    const std::string &b = c->bytes;
    std::size_t at = static_cast<std::size_t>(offset - c->base);
    // Each chunk holds whole lines, so the ordinal is the chunk's first ordinal plus the line
    // feeds before offset. Example: an offset at the third line of a chunk starting at ordinal 10
    // gives 12.
    ordinal =
        c->firstOrdinal + static_cast<std::uint64_t>(std::count(b.begin(), b.begin() + at, '\n'));
    std::size_t lf = b.find('\n', at);
    // Returns the bytes through the line feed, or up to the chunk's end when no line feed follows.
    return b.substr(at, lf == std::string::npos ? std::string::npos : lf + 1 - at);
}

void ExpectedStream::dropBefore(std::uint64_t offset)
{
    // Only whole chunks go, and only from the front, so a chunk that reaches past offset stays.
    while (!chunks_.empty() && chunks_.front().base + chunks_.front().bytes.size() <= offset)
        chunks_.pop_front();
}
