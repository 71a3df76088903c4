#pragma once

#include <functional>

namespace torvane::data {

/// Sets what is called with true when the program starts waiting for the database (connecting
/// to a server, a statement, a save) and with false when that wait is over, so the window can
/// show a busy cursor meanwhile. A wait within a wait is not announced again. An empty handler
/// announces nothing (the default). Called only on the application's main thread, for its own
/// waits: another thread's (the daily backup's, say) are never announced. Set it before any
/// other thread uses the database.
void setWaitingHandler(std::function<void(bool waiting)> handler);

/// Internal to data/: announces a wait for as long as it lives.
class Waiting
{
public:
    Waiting();
    ~Waiting();
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;
};

} // namespace torvane::data
