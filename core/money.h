#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace torvane {

/// An exact amount of money: a whole number of hundredths, so sums never pick up the noise of
/// binary fractions. Amounts run from -92233720368547758.07 to 92233720368547758.07.
class Money
{
public:
    /// Why a text is not an amount.
    enum class Problem {
        None,
        NotAnAmount, ///< not plain decimal notation
        TooManyPlaces, ///< more than two decimal places
        TooLarge, ///< beyond the range of an amount
    };

    struct Parsed;

    /// How many decimal places an amount is written with.
    enum class Places {
        WhenNeeded, ///< none for a whole amount, else two: "5", "0.10", "-12.50"
        Two, ///< always two: "5.00", "0.10"
        Fewest, ///< no trailing zero: "5", "0.1", "-12.5"
    };

    /// The longest text write() makes: a sign, 17 digits, the point and two places.
    static constexpr int maxChars = 21;

    constexpr Money() = default;
    constexpr explicit Money(qint64 hundredths)
        : m_hundredths(hundredths)
    { }

    constexpr qint64 hundredths() const { return m_hundredths; }

    /// Reads the whole of text as an amount in plain decimal notation, as leadingDecimal()
    /// reads a number: an optional sign, ASCII digits and at most one point, "." or locale's
    /// decimal separator. Nothing is trimmed; a group separator or an exponent is refused.
    static Parsed parse(QStringView text, const QLocale &locale);

    /// The sum, or none when it is beyond the range of an amount.
    std::optional<Money> plus(Money other) const;

    /// Writes the amount in ASCII with "." as its point from out on; gives the end. out has room
    /// for maxChars characters.
    char *write(char *out, Places places) const;

    /// The amount with "." as its point, as boxes show it and files keep it.
    QString toString(Places places = Places::WhenNeeded) const;

    /// The amount as locale writes a plain number: its digits, sign and decimal separator, no
    /// group separator, no trailing zero.
    QString toString(const QLocale &locale) const;

    friend constexpr bool operator==(Money, Money) = default;

private:
    qint64 m_hundredths = 0;
};

/// A text read as an amount: the amount, or why the text is none.
struct Money::Parsed
{
    Money money;
    Problem problem = Problem::None;
};

} // namespace torvane
