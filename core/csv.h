#pragma once

#include <QByteArrayView>

#include <string>

namespace torvane {

/// Appends one field of a CSV row (RFC 4180) to out: as it is, or in quotes with its quotes
/// doubled when it holds a comma, a quote, CR or LF. The caller writes the commas and line ends.
void appendCsvField(std::string &out, QByteArrayView utf8);

} // namespace torvane
