#pragma once

#include "data/location.h"

#include <functional>

namespace torvane::data {

/// Opens the database at location once on the calling thread and closes it again, so that the
/// layout steps it lacks and the reports' figures it must make again from the rows (a minute at
/// a large club) are done before anything else opens it; made for a worker thread. While the
/// figures are made, progress is called on the calling thread with the share done, 0 to 100,
/// each time it grows. Throws Error with a message an operator can read when the database
/// cannot be used, as a TableCursor's opening would; a failed opening changes nothing.
void openAhead(const Location &location, const std::function<void(int percent)> &progress);

/// Internal to data/: tells the openAhead() running on this thread how far the reports' figures
/// are; nothing when none runs.
void reportRemaking(int percent);

} // namespace torvane::data
