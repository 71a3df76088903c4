/*
 * Turns text into a count of hundredths and back in integers alone. Parsing leaves the notation to
 * leadingDecimal() and then builds the count digit by digit under range checks. Writing has a
 * single ASCII formatter, write(), whose characters the locale form translates one by one.
 */
#include "core/money.h"

#include "core/numbers.h"

#include <charconv>
#include <limits>

namespace torvane {

namespace {

// The same bound both ways, so an amount can always be negated.
constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());

quint64 magnitudeOf(qint64 hundredths)
{
    // Negating after the cast to unsigned is defined even for the lowest qint64, whose magnitude
    // does not fit a qint64.
    return hundredths < 0 ? 0 - quint64(hundredths) : quint64(hundredths);
}

} // namespace

Money::Parsed Money::parse(QStringView text, const QLocale &locale)
{
    const LeadingDecimal number = leadingDecimal(text, locale);
    if (number.length == 0 || number.length != text.size())
        return {{}, Problem::NotAnAmount};
    QStringView body = number.plain;
    const bool negative = body.front() == u'-';
    if (negative || body.front() == u'+')
        body = body.mid(1);
    const qsizetype point = body.indexOf(u'.');
    const QStringView whole = point < 0 ? body : body.left(point);
    const QStringView fraction = point < 0 ? QStringView() : body.mid(point + 1);
    if (fraction.size() > 2)
        return {{}, Problem::TooManyPlaces};
    quint64 hundredths = 0;
    for (QChar digit : whole) {
        hundredths = hundredths * 10 + quint64(digit.unicode() - u'0');
        // Checked at each digit, so neither the next step's times 10 nor the times 100 below can
        // wrap, however long the text is.
        if (hundredths > largest / 100)
            return {{}, Problem::TooLarge};
    }
    hundredths *= 100;
    // A single digit means tenths: "12.5" gives 1200 + 5 * 10 = 1250, while "12.05" gives 1200 + 5
    // = 1205.
    if (!fraction.isEmpty())
        hundredths += quint64(fraction.toInt()) * (fraction.size() == 1 ? 10 : 1);
    // The largest whole part passes the loop, but its cents can still go over:
    // 92233720368547758.08 is stopped here.
    if (hundredths > largest)
        return {{}, Problem::TooLarge};
    return {Money(negative ? -qint64(hundredths) : qint64(hundredths)), Problem::None};
}

std::optional<Money> Money::plus(Money other) const
{
    qint64 sum = 0;
    // A sum of exactly the lowest qint64 does not overflow, yet it lies outside the range, hence
    // the second test.
    if (qAddOverflow(m_hundredths, other.m_hundredths, &sum) || magnitudeOf(sum) > largest)
        return std::nullopt;
    return Money(sum);
}

char *Money::write(char *out, Places places) const
{
    const quint64 magnitude = magnitudeOf(m_hundredths);
    const quint64 cents = magnitude % 100;
    if (m_hundredths < 0)
        *out++ = '-';
    out = std::to_chars(out, out + maxChars, magnitude / 100).ptr;
    if (places == Places::Two || cents != 0) {
        *out++ = '.';
        *out++ = char('0' + cents / 10);
        if (places != Places::Fewest || cents % 10 != 0)
            *out++ = char('0' + cents % 10);
    }
    return out;
}

QString Money::toString(Places places) const
{
    char text[maxChars];
    return QString::fromLatin1(text, write(text, places) - text);
}

QString Money::toString(const QLocale &locale) const
{
    char text[maxChars];
    const char *end = write(text, Places::Fewest);
    const char32_t zero = locale.zeroDigit().toUcs4().value(0, U'0'); // may be beyond 16 bits
    QString shown;
    for (const char *c = text; c != end; ++c) {
        if (*c == '-') {
            shown += locale.negativeSign();
        } else if (*c == '.') {
            shown += locale.decimalPoint();
        } else {
            // Relies on the locale's ten digits being consecutive code points from its zero, so
            // '7' becomes zero + 7.
            const char32_t digit = zero + char32_t(*c - '0');
            shown += QString::fromUcs4(&digit, 1);
        }
    }
    return shown;
}

} // namespace torvane
