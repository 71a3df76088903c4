/*
 * Keeps the message twice: as UTF-8 for what(), as a QString for message().
 */
#include "core/error.h"

namespace torvane {

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{ }

} // namespace torvane
