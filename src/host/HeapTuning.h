#pragma once

// Allocator settings for a process that relays. Every delivery read from a socket is a
// buffer of about 64 KiB that is freed once the relay has passed it to the system; with the
// C library's defaults each such free at the top of the heap gives the memory back and the
// next read takes it again, and larger blocks are mapped and unmapped each time: system calls
// and fresh zeroed pages per delivery, which cost more than the relay itself. Keeping freed
// memory for reuse ends that churn.
namespace HeapTuning {

// Call once at start-up, before the event loop. Does nothing where the C library has no such
// setting.
void KeepFreedMemory();

} // namespace HeapTuning
