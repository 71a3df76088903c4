/*
 * Pins down how money amounts are read, written and added, with an amount held as a qint64 count
 * of hundredths. Each _data slot fills a table, and QTest runs the slot of the same name once per
 * row, where QFETCH finds the columns by name and type, so both slots have to change together.
 * Reading and writing are tied to each other: writes() parses its expected texts again and must
 * get the same amount. Addition has to report a sum out of range.
 */
#include "core/money.h"
#include "tests/support/testsupport.h"

#include <QTest>

#include <limits>

using namespace torvane;
using namespace Qt::StringLiterals;

namespace {
// The tests take the range as symmetric: -largest is the lowest amount, and the qint64 minimum,
// one hundredth below it, counts as out of range.
constexpr qint64 largest = std::numeric_limits<qint64>::max(); // 92233720368547758.07
}

class MoneyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("hundredths");
        QTest::addColumn<Money::Problem>("problem");
        const auto taken
            = [](const char *name, const QString &locale, const QString &text, qint64 hundredths) {
                  QTest::newRow(name) << locale << text << hundredths << Money::Problem::None;
              };
        // The 0 only fills the column; parses() does not look at the amount of a refused text.
        const auto refused = [](const char *name, const QString &locale, const QString &text,
                                 Money::Problem problem) {
            QTest::newRow(name) << locale << text << qint64(0) << problem;
        };
        taken("whole", u"en_US"_s, u"500"_s, 50000);
        taken("cents", u"en_US"_s, u"0.05"_s, 5);
        taken("tenths", u"en_US"_s, u"-12.5"_s, -1250);
        taken("plus", u"en_US"_s, u"+7"_s, 700);
        taken("point last", u"en_US"_s, u"5."_s, 500);
        taken("point first", u"en_US"_s, u"-.5"_s, -50);
        taken("negative zero", u"en_US"_s, u"-0"_s, 0);
        taken("leading zeros", u"en_US"_s, u"00012.30"_s, 1230);
        taken("comma desk, comma", u"de_DE"_s, u"70,5"_s, 7050);
        taken("comma desk, point", u"de_DE"_s, u"70.55"_s, 7055);
        taken("largest", u"en_US"_s, u"92233720368547758.07"_s, largest);
        taken("most negative", u"en_US"_s, u"-92233720368547758.07"_s, -largest);
        refused("one cent more", u"en_US"_s, u"92233720368547758.08"_s, Money::Problem::TooLarge);
        // This is the qint64 minimum in hundredths and would fit the integer. Refusing it means an
        // accepted amount can be negated without overflow.
        refused("one cent less", u"en_US"_s, u"-92233720368547758.08"_s, Money::Problem::TooLarge);
        refused("many digits", u"en_US"_s, QString(40, u'9'), Money::Problem::TooLarge);
        refused("three places", u"en_US"_s, u"1.005"_s, Money::Problem::TooManyPlaces);
        // The digits after the point are counted, not their value: 1.000 equals 1.00 and is still
        // refused.
        refused("three zero places", u"en_US"_s, u"1.000"_s, Money::Problem::TooManyPlaces);
        refused("empty", u"en_US"_s, u""_s, Money::Problem::NotAnAmount);
        refused("blank first", u"en_US"_s, u" 5"_s, Money::Problem::NotAnAmount);
        refused("words after", u"en_US"_s, u"5 Rs"_s, Money::Problem::NotAnAmount);
        refused("point only", u"en_US"_s, u"."_s, Money::Problem::NotAnAmount);
        refused("exponent", u"en_US"_s, u"1e3"_s, Money::Problem::NotAnAmount);
        refused("hex", u"en_US"_s, u"0x1A"_s, Money::Problem::NotAnAmount);
        refused("two signs", u"en_US"_s, u"+-7"_s, Money::Problem::NotAnAmount);
        refused("grouped", u"en_US"_s, u"1,000.50"_s, Money::Problem::NotAnAmount);
        refused("comma on a point desk", u"en_US"_s, u"70,5"_s, Money::Problem::NotAnAmount);
        // The point counts as a decimal separator here too, so the comma is a second one and the
        // text is no amount at all, rather than one with too many places.
        refused("grouped with points", u"de_DE"_s, u"1.000,50"_s, Money::Problem::NotAnAmount);
        // Locale digits are for writing only: writesForALocale() expects them in the output, the
        // reader refuses them.
        refused("arabic-indic digit", u"ar_EG"_s, u"\u0663"_s, Money::Problem::NotAnAmount);
    }

    void parses()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(qint64, hundredths);
        QFETCH(Money::Problem, problem);
        const Money::Parsed read = Money::parse(text, QLocale(locale));
        QCOMPARE(read.problem, problem);
        // After a problem the amount is left unchecked, so nothing here fixes its value.
        if (problem == Money::Problem::None)
            QCOMPARE(read.money.hundredths(), hundredths);
    }

    void writes_data()
    {
        QTest::addColumn<qint64>("hundredths");
        QTest::addColumn<QString>("whenNeeded");
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("fewest");
        // Gives one amount in three layouts: whenNeeded drops the places of a whole amount, two
        // keeps both, fewest drops trailing zeros. So 500 gives 5, 5.00 and 5, while 10 gives
        // 0.10, 0.10 and 0.1.
        const auto row = [](const char *name, qint64 hundredths, const char *whenNeeded,
                             const char *two, const char *fewest) {
            QTest::newRow(name) << hundredths << QString::fromLatin1(whenNeeded)
                                << QString::fromLatin1(two) << QString::fromLatin1(fewest);
        };
        row("zero", 0, "0", "0.00", "0");
        row("cents", 5, "0.05", "0.05", "0.05");
        row("a tenth", 10, "0.10", "0.10", "0.1");
        row("negative tenths", -1250, "-12.50", "-12.50", "-12.5");
        // The whole part of -5 hundredths is 0, which has no sign of its own, so the minus must
        // come from the amount itself.
        row("negative cents", -5, "-0.05", "-0.05", "-0.05");
        row("whole", 500, "5", "5.00", "5");
        row("no group separator", 123456750, "1234567.50", "1234567.50", "1234567.5");
        row("largest", largest, "92233720368547758.07", "92233720368547758.07",
            "92233720368547758.07");
        // The longest text in the table, 21 characters, which the maxChars buffer in writes() has
        // to hold.
        row("most negative", -largest, "-92233720368547758.07", "-92233720368547758.07",
            "-92233720368547758.07");
    }

    // Every form reads back as the same amount.
    void writes()
    {
        QFETCH(qint64, hundredths);
        QFETCH(QString, whenNeeded);
        QFETCH(QString, two);
        QFETCH(QString, fewest);
        const Money money(hundredths);
        QCOMPARE(money.toString(), whenNeeded);
        QCOMPARE(money.toString(Money::Places::Two), two);
        QCOMPARE(money.toString(Money::Places::Fewest), fewest);
        // write() returns the end of what it wrote, and the length comes from that pointer, so the
        // buffer needs no terminating zero.
        char text[Money::maxChars];
        QCOMPARE(QLatin1String(text, money.write(text, Money::Places::Two) - text), two);
        for (const QString &written : {whenNeeded, two, fewest}) {
            const Money::Parsed read = Money::parse(written, QLocale::c());
            QCOMPARE(read.problem, Money::Problem::None);
            QCOMPARE(read.money, money);
        }
    }

    // As the locale writes a plain number itself: its digits, sign and decimal
    // separator.
    void writesForALocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("hundredths");
        for (const char *locale : {"en_US", "de_DE", "de_CH", "fr_FR", "ar_EG", "fa_IR", "hi_IN"}) {
            for (qint64 hundredths : {qint64(0), qint64(-250), qint64(5), qint64(123456725)})
                QTest::addRow("%s, %lld", locale, qlonglong(hundredths))
                    << QString::fromLatin1(locale) << hundredths;
        }
    }

    void writesForALocale()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, hundredths);
        QLocale plain(locale);
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        // The shortest form drops trailing zeros, so -250 becomes -2.5 and not -2.50 in a point
        // locale, and it writes the double nearest to 5 / 100 as 0.05, without binary noise.
        QCOMPARE(Money(hundredths).toString(QLocale(locale)),
            plain.toString(double(hundredths) / 100, 'f', QLocale::FloatingPointShortest));
    }

    void adds_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<qint64>("sum");
        QTest::newRow("tenths") << qint64(10) << qint64(20) << true << qint64(30);
        QTest::newRow("to zero") << largest << -largest << true << qint64(0);
        QTest::newRow("to the largest") << largest - 1 << qint64(1) << true << largest;
        QTest::newRow("past the largest") << largest << qint64(1) << false << qint64(0);
        QTest::newRow("past the most negative") << -largest << qint64(-1) << false << qint64(0);
        // Wrapped to 64 bits this sum would be -2, so the overflow has to be noticed and not taken
        // for a result.
        QTest::newRow("both at the end") << largest << largest << false << qint64(0);
    }

    void adds()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(bool, fits);
        QFETCH(qint64, sum);
        const std::optional<Money> total = Money(a).plus(Money(b));
        QCOMPARE(total.has_value(), fits);
        if (fits)
            QCOMPARE(total->hundredths(), sum);
    }
};

TORVANE_TEST(MoneyTest);
#include "money_test.moc"
