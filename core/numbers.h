#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

namespace torvane {

/// The decimal number a text starts with, as both the record boxes and the bill read one.
struct LeadingDecimal
{
    qsizetype length = 0; ///< characters of the text it takes; 0 when the text starts with none
    QString plain; ///< the number with "." as its point, e.g. "-70.5"
};

/// Reads the plain decimal number at the start of text: an optional "+" or "-", ASCII digits
/// and at most one decimal point, at least one digit in all. The point is "." on every desk,
/// or locale's own decimal separator ("70,5" under de_DE); a group separator ends the number,
/// as does a second point. Nothing is skipped before the number.
LeadingDecimal leadingDecimal(QStringView text, const QLocale &locale);

} // namespace torvane
