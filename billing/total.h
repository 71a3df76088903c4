#pragma once

#include <QLocale>
#include <QStringList>
#include <QStringView>

namespace torvane::billing {

/// The number a charge box starts with, read as C's strtod reads it in the "C" locale but in
/// decimal only: leading blanks skipped, an optional sign, digits with "." or locale's decimal
/// separator as the point, an optional exponent; whatever follows is ignored. Digits grouped by
/// locale's group separator in threes and followed by its decimal separator are read whole
/// ("1.000,5" is 1000.5 under de_DE, "1,000.5" under en_US); otherwise a group separator ends
/// the number ("1.000" is 1 under de_DE, as "." is a point there too). No number (an empty box,
/// "abc", ".", "inf", "nan") gives 0. A number beyond the range of a double gives plus or minus
/// infinity.
double leadingNumber(QStringView text, const QLocale &locale);

/// The charges' leading numbers read and added in order, written as a plain number for locale: no
/// thousands separators, no decimal part for a whole number. Charges of whole hundredths add up
/// exactly; otherwise (an exponent, more decimal places, a number beyond torvane::Money's range)
/// the sum is a double's, written with at most 15 significant digits. Throws torvane::Error when
/// that sum is not a finite number.
QString chargeTotal(const QStringList &charges, const QLocale &locale);

} // namespace torvane::billing
