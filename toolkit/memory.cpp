#include "toolkit/memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace torvane::toolkit {

void returnLargeBuffersWhenFreed()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // The C library's own starting values. Setting them stops it from raising both each time
    // such a buffer is freed, which sends later buffers into the heap and keeps a freed top of
    // the heap in the process.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

} // namespace torvane::toolkit
