#include "data/opening.h"

#include "data/engine/connection.h"

#include <QScopeGuard>

namespace torvane::data {

namespace {
// Each thread's own opening: another thread's figures are not this one's to tell.
struct Told
{
    const std::function<void(int)> *progress = nullptr;
    int percent = -1;
};
thread_local Told told;
} // namespace

void openAhead(const Location &location, const std::function<void(int percent)> &progress)
{
    const Told before = told;
    told = {&progress, -1};
    const auto restore = qScopeGuard([&] { told = before; });
    const Connection opened(location);
}

void reportRemaking(int percent)
{
    if (!told.progress || !*told.progress || percent <= told.percent)
        return;
    told.percent = percent;
    (*told.progress)(percent);
}

} // namespace torvane::data
