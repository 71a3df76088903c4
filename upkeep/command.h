#pragma once

// The boundary of each command-line piece of upkeep (--backup, --restore, --copy-to, --export,
// --history): what it says on failure, and its exit status.

#include "core/error.h"

namespace torvane::upkeep {

// Writes the error's message to standard error.
void reportFailure(const Error &error);

// body's exit status; 1 when it throws Error, whose message goes to standard error.
template<class Body>
int runCommand(Body body)
{
    try {
        return body();
    } catch (const Error &error) {
        reportFailure(error);
        return 1;
    }
}

} // namespace torvane::upkeep
