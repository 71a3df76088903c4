#include "data/waiting.h"

#include <QCoreApplication>
#include <QThread>

namespace torvane::data {

namespace {
std::function<void(bool)> &handler()
{
    static std::function<void(bool)> announce;
    return announce;
}

// Each thread's own waits: the daily backup's thread waiting must neither hide the window's
// waits nor end them.
thread_local int depth = 0;

// Only the window's thread may change the cursor; another thread's waits are its own affair.
bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

void setWaitingHandler(std::function<void(bool waiting)> announce)
{
    handler() = std::move(announce);
}

Waiting::Waiting()
{
    if (depth++ == 0 && onWindowThread() && handler())
        handler()(true);
}

Waiting::~Waiting()
{
    if (--depth == 0 && onWindowThread() && handler())
        handler()(false);
}

} // namespace torvane::data
