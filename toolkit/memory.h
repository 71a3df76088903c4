#pragma once

#include <QtGlobal>

namespace torvane::toolkit {

/// From now on every large allocation (a window's pixels, a drawn picture) gets its own
/// mapping, which goes back to the system as soon as it is freed, instead of the heap, where a
/// freed buffer leaves a hole the process never gives back. Costs a page fault per touched page
/// of a new buffer, so call it once the first screen is up. Does nothing where the C library
/// has no such setting; never fails.
void returnLargeBuffersWhenFreed();

/// The memory this process holds in RAM now, in bytes; -1 where the system does not tell.
qint64 residentBytes();

} // namespace torvane::toolkit
