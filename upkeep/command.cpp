/*
 * The non-template half of runCommand: puts an Error's message on stderr.
 */
#include "upkeep/command.h"

#include <cstdio>

namespace torvane::upkeep {

void reportFailure(const Error &error)
{
    std::fprintf(stderr, "%s\n", qPrintable(error.message()));
}

} // namespace torvane::upkeep
