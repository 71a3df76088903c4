#include "billing/total.h"

#include "core/error.h"

#include <cmath>
#include <locale.h>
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

} // namespace

double leadingNumber(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && isBlank(text[i]))
        ++i;
    const qsizetype start = i;
    if (i < size && isSign(text[i]))
        ++i;
    qsizetype digits = 0;
    for (; i < size && isDigit(text[i]); ++i)
        ++digits;
    if (i < size && text[i] == u'.') {
        for (++i; i < size && isDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return 0.0;

    qsizetype end = i;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < size && isSign(text[i]))
            ++i;
        if (i < size && isDigit(text[i])) {
            while (i < size && isDigit(text[i]))
                ++i;
            end = i;
        }
    }

    // Only ASCII digits, sign, point and exponent are left, so strtod sees no hex, inf or nan.
    const QByteArray number = text.sliced(start, end - start).toLatin1();
    return strtod_l(number.constData(), nullptr, cLocale());
}

QString chargeTotal(const QStringList &charges, const QLocale &locale)
{
    double sum = 0.0;
    for (const QString &charge : charges)
        sum += leadingNumber(charge);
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
