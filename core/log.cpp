/*
 * Defines the two log categories, quiet below warnings until logging rules say otherwise.
 */
#include "core/log.h"

namespace torvane {

Q_LOGGING_CATEGORY(dataLog, "torvane.data", QtWarningMsg)
Q_LOGGING_CATEGORY(uiLog, "torvane.ui", QtWarningMsg)

} // namespace torvane
