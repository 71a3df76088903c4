// libFuzzer target for the bill's arithmetic: reading a charge box's leading number with a
// locale's decimal separator, adding the four charges and writing the total for that locale.
//
// Input: the first byte picks the locale; the rest is up to four charges separated by '|'. Each
// charge is read as UTF-8 for the total, and its leading number is checked both in UTF-8 and in
// Latin-1 (which reaches the non-breaking space and other single-byte characters directly).

#include "billing/total.h"
#include "core/error.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <system_error>

namespace {

void check(bool condition, const char *what, const QString &input, const QString &detail = {})
{
    if (condition)
        return;
    std::fprintf(stderr, "FAILED: %s\n  input: \"%s\"\n  %s\n", what,
        input.toUtf8().toPercentEncoding(" .,-+").constData(), qPrintable(detail));
    std::abort();
}

// Decimal separators, group separators and digits of several kinds.
const QList<QLocale> &locales()
{
    static const QList<QLocale> all {
        QLocale::c(),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::French, QLocale::France),
        QLocale(QLocale::German, QLocale::Switzerland),
        QLocale(QLocale::Arabic, QLocale::Egypt),
        QLocale(QLocale::Persian, QLocale::Iran),
        QLocale(QLocale::Hindi, QLocale::India),
    };
    return all;
}

// The number the text starts with, found independently of the reader: the decimal forms C's
// strtod takes (no hex, inf or nan) after ASCII blanks, with "." or the locale's decimal
// separator as the point, or digits grouped in threes by the locale's group separator and then
// its decimal separator, converted by std::from_chars.
struct Expected
{
    bool hasNumber = false;
    bool outOfRange = false;
    double value = 0.0;
    long double wide = 0.0L; // when out of range for a double: which way, read wider
};

Expected expectedNumber(const QString &text, const QLocale &locale)
{
    static std::map<QString, QRegularExpression> leadings; // by decimal separator
    static std::map<QString, QRegularExpression> groupeds; // by both separators
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    auto &leading = leadings[decimal];
    if (leading.pattern().isEmpty()) {
        const QString point = QStringLiteral("(?:\\.|%1)").arg(QRegularExpression::escape(decimal));
        leading.setPattern(QStringLiteral("\\A[\\x09-\\x0D ]*([+-]?(?:[0-9]+(?:%1[0-9]*)?|%1[0-9]+)"
                                          "(?:[eE][+-]?[0-9]+)?)")
                               .arg(point));
    }
    auto &grouped = groupeds[group + u'|' + decimal];
    if (grouped.pattern().isEmpty()) {
        grouped.setPattern(!group.isEmpty() && group != decimal
                ? QStringLiteral("\\A[\\x09-\\x0D ]*([+-]?[0-9]+(?:%1[0-9]{3})+%2[0-9]*"
                                 "(?:[eE][+-]?[0-9]+)?)")
                      .arg(QRegularExpression::escape(group), QRegularExpression::escape(decimal))
                : QStringLiteral("(?!)"));
    }
    QRegularExpressionMatch match = grouped.match(text);
    const bool isGrouped = match.hasMatch();
    if (!isGrouped)
        match = leading.match(text);
    if (!match.hasMatch())
        return {};
    QString found = match.captured(1);
    if (isGrouped)
        found.remove(group);
    found.replace(decimal, QStringLiteral("."));
    std::string number = found.toStdString();
    if (number.front() == '+')
        number.erase(0, 1); // from_chars takes no plus sign
    Expected expected {true, false, 0.0, 0.0L};
    const char *const first = number.data();
    const char *const last = first + number.size();
    const auto [end, error] = std::from_chars(first, last, expected.value);
    check(error != std::errc() || end == last, "the reference did not read the whole number", text);
    expected.outOfRange = error == std::errc::result_out_of_range;
    if (expected.outOfRange && std::from_chars(first, last, expected.wide).ec != std::errc())
        expected.wide = 0.0L; // beyond even a long double: only its sign is known
    return expected;
}

void checkLeadingNumber(const QString &text, const QLocale &locale)
{
    const double read = torvane::billing::leadingNumber(text, locale);
    const Expected expected = expectedNumber(text, locale);
    const QString got = QString::number(read, 'g', 17);
    check(!std::isnan(read), "a charge read as NaN", text);
    if (!expected.hasNumber) {
        check(read == 0.0, "text without a leading number did not count as 0", text, got);
    } else if (expected.outOfRange) {
        check(std::isinf(read) || read == 0.0,
            "a number beyond the range of a double read as neither infinity nor 0", text, got);
        if (std::fabs(expected.wide) > 1.0L)
            check(std::isinf(read) && std::signbit(read) == std::signbit(expected.wide),
                "a number too large read as other than infinity of its sign", text, got);
        else if (expected.wide != 0.0L)
            check(read == 0.0, "a number too small read as other than 0", text, got);
    } else {
        check(std::isfinite(read), "a number within range read as infinite", text, got);
        check(read == expected.value, "the leading number was misread", text,
            got + QStringLiteral(" instead of ") + QString::number(expected.value, 'g', 17));
    }
}

// Reads a total written for locale: its minus sign, its digits and its decimal point only.
// QLocale::toDouble is not used as it cannot read every locale's minus sign back in Qt 6.4.
double readBack(QStringView text, const QLocale &locale, bool *ok)
{
    *ok = false;
    std::string number;
    if (text.startsWith(locale.negativeSign())) {
        number += '-';
        text = text.mid(locale.negativeSign().size());
    }
    const QString zero = locale.zeroDigit();
    const QString point = locale.decimalPoint();
    if (zero.size() != 1 || point.size() != 1)
        return 0.0;
    for (const QChar c : text) {
        if (c == point[0])
            number += '.';
        else if (c >= zero[0] && c.unicode() - zero[0].unicode() < 10)
            number += char('0' + (c.unicode() - zero[0].unicode()));
        else
            return 0.0;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    *ok = error == std::errc() && end == number.data() + number.size();
    return value;
}

// The total as written reads back in its own locale as the sum, in plain notation: to the 15
// significant digits a double's sum is written with, or, for charges of whole hundredths added
// exactly, to the rounding the double's sum took on the way (as large as the largest number met).
void checkTotal(const QStringList &charges, const QLocale &locale, const QString &input)
{
    double sum = 0.0;
    double largest = 0.0;
    for (const QString &charge : charges) {
        const double number = torvane::billing::leadingNumber(charge, locale);
        sum += number;
        largest = std::max({largest, std::abs(number), std::abs(sum)});
    }

    QString total;
    try {
        total = torvane::billing::chargeTotal(charges, locale);
    } catch (const torvane::Error &) {
        check(!std::isfinite(sum), "a finite total was refused", input,
            QString::number(sum, 'g', 17));
        return;
    }
    const QString detail = locale.name() + QStringLiteral(": ") + total + QStringLiteral(" for ")
        + QString::number(sum, 'g', 17);
    check(std::isfinite(sum), "a total beyond range was written", input, detail);

    bool ok = false;
    const double back = readBack(total, locale, &ok);
    check(ok, "the total is not a plain number in the locale's digits", input, detail);
    const double tolerance = largest * 1e-14 + std::numeric_limits<double>::denorm_min();
    check(
        std::abs(back - sum) <= tolerance, "the total reads back as another number", input, detail);
    // Read from the text, as a double cannot hold the cents of an exact total past 2^53.
    const qsizetype point = total.indexOf(locale.decimalPoint());
    const bool hasFraction = point >= 0;
    check(!hasFraction
            || !total.mid(point + locale.decimalPoint().size())
                    .remove(locale.zeroDigit())
                    .isEmpty(),
        "a whole total shows a decimal part", input, detail);
    check(!hasFraction || !total.endsWith(locale.zeroDigit()), "the total ends in a needless zero",
        input, detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QLocale &locale = locales().at(data[0] % locales().size());
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QList<QByteArray> parts = bytes.split('|');

    QStringList charges;
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i) {
        charges << QString::fromUtf8(parts[i]);
        checkLeadingNumber(charges.last(), locale);
        checkLeadingNumber(QString::fromLatin1(parts[i]), locale);
    }
    checkTotal(charges, locale, QString::fromUtf8(bytes));
    return 0;
}
