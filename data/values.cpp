#include "data/values.h"

#include "core/money.h"
#include "core/numbers.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace torvane::data {

namespace {

bool allDigits(QStringView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QStringView withoutSign(QStringView text)
{
    return !text.isEmpty() && (text.front() == u'+' || text.front() == u'-') ? text.mid(1) : text;
}

Converted toInteger(QStringView text)
{
    if (!allDigits(withoutSign(text)))
        return {{}, QStringLiteral("is not a whole number.")};
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return {{}, QStringLiteral("is too large.")};
    return {value, {}};
}

// Plain decimal notation: an optional sign, digits, and an optional point with digits; at least
// one digit in all. The point is "." or the desk's own decimal separator; a group separator is
// refused, as "1.000,50" could be read two ways. Gives the number with "." as its point.
std::optional<QString> plainDecimal(QStringView text)
{
    LeadingDecimal number = leadingDecimal(text, QLocale());
    if (number.length == 0 || number.length != text.size())
        return std::nullopt;
    return std::move(number.plain);
}

// Plain decimal notation only: an operator's "1e3" is more likely a slip than a weight.
Converted toReal(QStringView text)
{
    const std::optional<QString> plain = plainDecimal(text);
    if (!plain)
        return {{}, QStringLiteral("is not a number.")};
    bool ok = false;
    const double value = QLocale::c().toDouble(*plain, &ok);
    if (!ok || !std::isfinite(value))
        return {{}, QStringLiteral("is too large.")};
    return {value, {}};
}

// Money is kept as a whole number of hundredths, so sums stay exact.
Converted toMoney(QStringView text)
{
    const Money::Parsed read = Money::parse(text, QLocale());
    switch (read.problem) {
    case Money::Problem::None:
        break;
    case Money::Problem::NotAnAmount:
        return {{}, QStringLiteral("is not an amount of money.")};
    case Money::Problem::TooManyPlaces:
        return {{}, QStringLiteral("has more than two decimal places.")};
    case Money::Problem::TooLarge:
        return {{}, QStringLiteral("is too large.")};
    }
    return {qlonglong(read.money.hundredths()), {}};
}

QDate parseDate(QStringView text)
{
    if (text.size() == 10 && text[4] == u'-' && text[7] == u'-')
        return QDate::fromString(text.toString(), Qt::ISODate);
    const QLocale locale; // the system's, unless the program set another
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1String("yyyy")) || !format.contains(QLatin1String("yy")))
        return locale.toDate(text.toString(), format);
    // A two-digit year format: accept four digits too, and read two digits as the nearest
    // century rather than always the 1900s.
    QString fourDigits = format;
    fourDigits.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    const QDate full = locale.toDate(text.toString(), fourDigits);
    if (full.isValid())
        return full;
    const QDate shortYear = locale.toDate(text.toString(), format);
    const QDate nextCentury = shortYear.addYears(100);
    if (shortYear.isValid() && nextCentury.isValid()
        && nextCentury.year() <= QDate::currentDate().year() + 20)
        return nextCentury;
    return shortYear;
}

Converted toDate(QStringView text)
{
    const QDate date = parseDate(text);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {{}, QStringLiteral("is not a date (type it like 2024-03-05).")};
    return {date.toString(Qt::ISODate), {}};
}

} // namespace

Converted toStored(const Column &column, const QString &text)
{
    if (column.type == ColumnType::Text) {
        // A database server cannot keep this character in text.
        if (text.contains(QChar(0)))
            return {
                {}, QStringLiteral("holds a character that cannot be stored (a null character).")};
        return {text.isNull() ? QStringLiteral("") : text, {}}; // a null QString would be NULL
    }
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return {};
    switch (column.type) {
    case ColumnType::Integer:
        return toInteger(trimmed);
    case ColumnType::Real:
        return toReal(trimmed);
    case ColumnType::Money:
        return toMoney(trimmed);
    case ColumnType::Date:
        return toDate(trimmed);
    case ColumnType::Text:
        break;
    }
    return {};
}

// A box holds up to 32767 characters, more than a message box can show.
QString excerpt(const QString &text)
{
    constexpr qsizetype longest = 40;
    if (text.size() <= longest)
        return text;
    QString start = text.left(longest);
    if (start.back().isHighSurrogate())
        start.chop(1);
    return start + QChar(0x2026); // …
}

QString toText(const Column &column, const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("");
    switch (column.type) {
    case ColumnType::Integer:
        return QString::number(value.toLongLong());
    case ColumnType::Real:
        // Shortest text that reads back as the same number, never in exponent form.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    case ColumnType::Money:
        return Money(value.toLongLong()).toString();
    case ColumnType::Date:
        if (value.metaType().id() == QMetaType::QDate)
            return value.toDate().toString(Qt::ISODate);
        return value.toString();
    case ColumnType::Text:
        break;
    }
    return value.toString();
}

} // namespace torvane::data
