#pragma once

// The log for whoever looks after the desk's computer, on standard error: warnings by default,
// everything with QT_LOGGING_RULES="torvane.*=true". Never a password or a hash.

#include <QLoggingCategory>

namespace torvane {

Q_DECLARE_LOGGING_CATEGORY(dataLog) // "torvane.data": files and databases opened, created, refused
Q_DECLARE_LOGGING_CATEGORY(uiLog) // "torvane.ui": the errors the operator is shown

} // namespace torvane
