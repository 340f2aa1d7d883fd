#pragma once

#include <QtGlobal>

// CRC-32C (Castagnoli, the iSCSI and ext4 checksum): the journal's checksum of each batch, taken
// for every line the room relays, so the processor's own instruction does it where there is one
// (SSE 4.2), on three runs at once for long data, and eight table lookups a step elsewhere.
// Initial value and final XOR all ones: "123456789" gives 0xE3069283.
namespace Crc32c {

quint32 of(const char *data, qsizetype length);
// The same by the tables alone, whatever the processor has (for tests).
quint32 portable(const char *data, qsizetype length);

} // namespace Crc32c
