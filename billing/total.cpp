#include "billing/total.h"

#include "core/error.h"
#include "core/money.h"
#include "core/numbers.h"

#include <cmath>
#include <locale.h>
#include <optional>
#include <stdlib.h>

namespace torvane::billing {

namespace {

bool isBlank(QChar c)
{
    // The characters isspace() takes in the "C" locale.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isSign(QChar c)
{
    return c == u'+' || c == u'-';
}

// Qt sets the program's locale from the environment, so plain strtod would take a comma
// as the decimal point on some desks.
locale_t cLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// The number a charge starts with, in parts: its decimal part, where that starts, and the
// exponent after it ("e-3"; empty for none).
struct LeadingParts
{
    qsizetype start = 0;
    LeadingDecimal mantissa;
    QStringView exponent;
};

qsizetype digitsAt(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - from;
}

// A number grouped as the desk writes one, then its decimal sign: "1.000,5" on a German desk,
// "1,000.5" on an English one, each group of three digits. Read whole, as no one types a group
// separator into a number that has a decimal part after it; without that decimal part the
// number is read as leadingDecimal() reads it ("1.000" is 1). None when text starts otherwise.
LeadingDecimal groupedDecimal(QStringView text, const QLocale &locale)
{
    const QString group = locale.groupSeparator();
    const QString point = locale.decimalPoint();
    if (group.isEmpty() || point.isEmpty() || group == point)
        return {};
    qsizetype i = !text.isEmpty() && isSign(text[0]) ? 1 : 0;
    const qsizetype whole = digitsAt(text, i);
    if (whole == 0)
        return {};
    QString plain = text.left(i + whole).toString();
    i += whole;
    bool grouped = false;
    while (text.mid(i).startsWith(group) && digitsAt(text, i + group.size()) == 3) {
        plain += text.mid(i + group.size(), 3);
        i += group.size() + 3;
        grouped = true;
    }
    if (!grouped || !text.mid(i).startsWith(point))
        return {};
    i += point.size();
    const qsizetype fraction = digitsAt(text, i);
    plain += u'.';
    plain += text.mid(i, fraction);
    return {i + fraction, plain};
}

LeadingParts leadingParts(QStringView text, const QLocale &locale)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && isBlank(text[i]))
        ++i;
    LeadingParts parts {i, groupedDecimal(text.mid(i), locale), {}};
    if (parts.mantissa.length == 0)
        parts.mantissa = leadingDecimal(text.mid(i), locale);
    if (parts.mantissa.length == 0)
        return parts;
    i += parts.mantissa.length;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype end = i + 1;
        if (end < size && isSign(text[end]))
            ++end;
        if (end < size && isDigit(text[end])) {
            while (end < size && isDigit(text[end]))
                ++end;
            parts.exponent = text.sliced(i, end - i);
        }
    }
    return parts;
}

// The charge as an exact amount: none when its number has an exponent, more than two decimal
// places or is beyond an amount's range. A charge with no number is 0.
std::optional<Money> leadingAmount(QStringView text, const QLocale &locale)
{
    const LeadingParts parts = leadingParts(text, locale);
    if (parts.mantissa.length == 0)
        return Money();
    if (!parts.exponent.isEmpty())
        return std::nullopt;
    const Money::Parsed read = Money::parse(parts.mantissa.plain, locale);
    if (read.problem != Money::Problem::None)
        return std::nullopt;
    return read.money;
}

} // namespace

double leadingNumber(QStringView text, const QLocale &locale)
{
    const LeadingParts parts = leadingParts(text, locale);
    if (parts.mantissa.length == 0)
        return 0.0;
    QString number = parts.mantissa.plain;
    number += parts.exponent;
    // Only ASCII digits, sign, point and exponent are left, so strtod sees no hex, inf or nan.
    return strtod_l(number.toLatin1().constData(), nullptr, cLocale());
}

QString chargeTotal(const QStringList &charges, const QLocale &locale)
{
    // Amounts in hundredths add up exactly. A charge that is none (an exponent, more places, a
    // number beyond an amount's range) is added as a double, as the sum would be anyway.
    std::optional<Money> exact = Money();
    for (const QString &charge : charges) {
        const std::optional<Money> amount = exact ? leadingAmount(charge, locale) : std::nullopt;
        exact = amount ? exact->plus(*amount) : std::nullopt;
    }
    if (exact)
        return exact->toString(locale);

    double sum = 0.0;
    for (const QString &charge : charges)
        sum += leadingNumber(charge, locale);
    if (!std::isfinite(sum))
        throw Error(QStringLiteral("The total is too large to work out. "
                                   "Check the charges for a mistyped number."));

    // Fifteen significant digits, so that 0.1 + 0.2 shows as 0.3. Next to the largest double
    // that rounding goes out of range, so such a sum is shown as it is.
    bool rounded = false;
    double shown = QString::number(sum, 'g', 15).toDouble(&rounded);
    if (!rounded)
        shown = sum;
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(shown, 'f', QLocale::FloatingPointShortest);
}

} // namespace torvane::billing
