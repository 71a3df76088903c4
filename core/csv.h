#pragma once

#include <QByteArrayView>

#include <string>

namespace torvane {

/// Appends one field of a CSV row (RFC 4180) to out: as it is, or in quotes with its quotes
/// doubled when it holds a comma, a quote, CR or LF. A field that a spreadsheet would run as a
/// formula (it starts with "=", "+", "-", "@", a tab or CR, and is not just a number: an optional
/// sign, digits and one decimal point) is written with a "'" before it. The caller writes the
/// commas and line ends.
void appendCsvField(std::string &out, QByteArrayView utf8);

} // namespace torvane
