#pragma once

#include <QString>

#include <stdexcept>

namespace torvane {

/// The program's one exception: a message an operator can read.
///
/// Anything that fails on an operator's action throws this; the handler boundary in
/// toolkit/ catches it, shows message() in a message box and abandons the rest of the handler.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);

    /// The text shown to the operator.
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace torvane
