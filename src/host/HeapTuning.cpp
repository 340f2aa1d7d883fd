#include "host/HeapTuning.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace HeapTuning {

void KeepFreedMemory()
{
#if defined(__GLIBC__)
    // Freed memory at the top of the heap is kept up to this much instead of being returned
    // at once; more than a few deliveries' worth, far below the server's output budget.
    constexpr int KeepBytes = 32 * 1024 * 1024;
    mallopt(M_TRIM_THRESHOLD, KeepBytes);
    // Blocks up to this size come from the heap too, not from a mapping of their own that is
    // unmapped again when freed: a relay's batch of a delivery is often past the default.
    constexpr int MapBytes = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, MapBytes);
#endif
}

} // namespace HeapTuning
