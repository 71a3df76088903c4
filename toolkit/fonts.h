#pragma once

#include <thread>

namespace torvane::toolkit {

/// Reads the system's font configuration on a worker thread while the application starts, so
/// that the first screen does not wait for it. Create it before the QApplication and call
/// wait() before the first screen is built; the destructor waits too. Nothing fails here: a
/// configuration that cannot be read is left for Qt to report when it asks for fonts.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

    void wait();

private:
    std::thread m_reader;
};

} // namespace torvane::toolkit
