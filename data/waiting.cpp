/*
 * Counts nested waits and tells one process-wide handler when the outermost begins and ends.
 */
#include "data/waiting.h"

namespace torvane::data {

namespace {
std::function<void(bool)> &handler()
{
    static std::function<void(bool)> announce;
    return announce;
}

int depth = 0;
} // namespace

void setWaitingHandler(std::function<void(bool waiting)> announce)
{
    handler() = std::move(announce);
}

Waiting::Waiting()
{
    // The count moves before the handler is tested, so it stays balanced even when none is set.
    if (depth++ == 0 && handler())
        handler()(true);
}

Waiting::~Waiting()
{
    if (--depth == 0 && handler())
        handler()(false);
}

} // namespace torvane::data
