#include "toolkit/fonts.h"

#include <fontconfig/fontconfig.h>

namespace torvane::toolkit {

// Reading the configuration files is most of the first font's cost. Qt keeps the configuration
// fontconfig made current; if Qt asks first, fontconfig settles the race and keeps one.
FontWarmUp::FontWarmUp()
    : m_reader([] { FcInit(); })
{ }

FontWarmUp::~FontWarmUp()
{
    wait();
}

void FontWarmUp::wait()
{
    if (m_reader.joinable())
        m_reader.join();
}

} // namespace torvane::toolkit
