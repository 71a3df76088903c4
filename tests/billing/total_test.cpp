/*
 * Checks the bill's arithmetic without a window: leadingNumber() reads the number a text begins
 * with, and chargeTotal() adds such texts and writes the sum for a locale. Text without a number
 * reads as 0, and a number too large reads as infinity. A total that is not finite is refused with
 * an Error. The tables set down which spellings count as numbers and how exact the sums must be.
 */
#include "billing/total.h"
#include "core/error.h"
#include "tests/support/testsupport.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace torvane;
using namespace Qt::StringLiterals;

// Each test is a pair: the _data slot fills a table and the slot of the same name runs once per
// row.
class TotalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheLeadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("whole") << "500" << 500.0;
        QTest::newRow("trailing words") << "1000 Rs" << 1000.0;
        QTest::newRow("letters only") << "abc" << 0.0;
        QTest::newRow("leading blanks") << " \t 12abc" << 12.0;
        QTest::newRow("decimal") << "250.5" << 250.5;
        // Read for the United States, where the comma is no decimal sign, so reading stops after
        // the 1.
        QTest::newRow("comma is not a point") << "1,5" << 1.0;
        QTest::newRow("blank ends the number") << "1 000" << 1.0;
        QTest::newRow("point only") << "." << 0.0;
        QTest::newRow("point first") << "-.5" << -0.5;
        QTest::newRow("point last") << "5." << 5.0;
        QTest::newRow("negative") << "-5" << -5.0;
        QTest::newRow("plus") << "+7" << 7.0;
        // A second sign cannot start a number, so nothing is read and the result is 0.
        QTest::newRow("two signs") << "+-7" << 0.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("signed exponent") << "2.5E-1x" << 0.25;
        // An exponent needs digits. Without them the "e+" is treated as trailing text and the 1
        // before it stands.
        QTest::newRow("exponent without digits") << "1e+" << 1.0;
        // Words and hexadecimal that C's strtod would accept are not numbers here: "inf" and "nan"
        // give 0, and "0x1A" stops after its 0.
        QTest::newRow("inf") << "inf" << 0.0;
        QTest::newRow("infinity") << "-Infinity" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        QTest::newRow("hex") << "0x1A" << 0.0;
        // Spaces and tabs may lead, but a non-breaking space may not, and digits outside ASCII are
        // not read either.
        QTest::newRow("non-breaking space") << "\u00a012" << 0.0;
        QTest::newRow("arabic-indic digits") << "\u0663" << 0.0;
        QTest::newRow("fullwidth digits") << "\uff11\uff12" << 0.0;
        // Too large gives infinity, not 0, so the overflow can still be told from a blank charge.
        // Too small simply becomes 0.
        QTest::newRow("beyond range") << "1e400" << inf;
        QTest::newRow("below range") << "1e-400" << 0.0;
    }

    void readsTheLeadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        // QCOMPARE allows doubles a tiny relative difference, so these rows do not test the last
        // bits.
        QCOMPARE(
            billing::leadingNumber(text, QLocale(QLocale::English, QLocale::UnitedStates)), number);
    }

    // A desk that writes a decimal comma takes it besides the point. Digits grouped as the desk
    // groups them and then its decimal sign are read whole; otherwise a group separator ends the
    // number like any other character, and a period is a point.
    void readsTheDesksDecimalSeparator_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::newRow("comma desk, comma") << u"de_DE"_s << u"70,5"_s << 70.5;
        QTest::newRow("comma desk, point") << u"de_DE"_s << u"70.5"_s << 70.5;
        QTest::newRow("comma desk, comma first") << u"de_DE"_s << u"-,5 Rs"_s << -0.5;
        QTest::newRow("comma desk, exponent") << u"de_DE"_s << u"1,5e2"_s << 150.0;
        // The group of three followed by the comma makes the period a separator: 1000.5. The row
        // with "1.000" alone has no comma, so there the period is a point and the result is 1.
        QTest::newRow("comma desk, grouped") << u"de_DE"_s << u"1.000,50"_s << 1000.5;
        QTest::newRow("comma desk, grouped twice")
            << u"de_DE"_s << u"-1.000.000,5 Rs"_s << -1000000.5;
        QTest::newRow("comma desk, grouped, comma last") << u"de_DE"_s << u"1.000,"_s << 1000.0;
        QTest::newRow("comma desk, grouped, exponent") << u"de_DE"_s << u"1.000,5e1"_s << 10005.0;
        QTest::newRow("comma desk, a period") << u"de_DE"_s << u"1.000"_s << 1.0;
        // Two digits make no group, so the period is a decimal point, "1.00" is read and the comma
        // ends it.
        QTest::newRow("comma desk, group of two") << u"de_DE"_s << u"1.00,5"_s << 1.0;
        QTest::newRow("comma desk, group of four") << u"de_DE"_s << u"1.0000,5"_s << 1.0;
        QTest::newRow("comma desk, periods only") << u"de_DE"_s << u"1.000.5"_s << 1.0;
        QTest::newRow("comma desk, two commas") << u"de_DE"_s << u"1,5,5"_s << 1.5;
        QTest::newRow("point desk, comma") << u"en_US"_s << u"70,5"_s << 70.0;
        QTest::newRow("point desk, grouped") << u"en_US"_s << u"1,000.50"_s << 1000.5;
        QTest::newRow("point desk, a comma group") << u"en_US"_s << u"1,000"_s << 1.0;
    }

    void readsTheDesksDecimalSeparator()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(double, number);
        QCOMPARE(billing::leadingNumber(text, QLocale(locale)), number);
    }

    // Totals carry no group separators and no exponent, whatever their size, and use the locale's
    // decimal sign and digits.
    void writesAPlainNumber_data()
    {
        QTest::addColumn<QStringList>("charges");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("total");
        QTest::newRow("no thousands separator") << QStringList {u"1234567.25"_s} << "en_US"
                                                << "1234567.25";
        QTest::newRow("comma locale") << QStringList {u"1234567.25"_s} << "de_DE"
                                      << "1234567,25";
        // Added as doubles these give 0.30000000000000004; the total must not show that tail.
        QTest::newRow("binary fraction noise") << QStringList {u"0.1"_s, u"0.2"_s} << "en_US"
                                               << "0.3";
        QTest::newRow("large whole number") << QStringList {u"1e20"_s} << "en_US"
                                            << "100000000000000000000";
        // The 17 digits and 292 zeros make the 309 digits of the largest double, written out in
        // full.
        QTest::newRow("largest double") << QStringList {u"1.7976931348623157e308"_s} << "en_US"
                                        << u"17976931348623157"_s + QString(292, u'0');
        QTest::newRow("negative zero") << QStringList {u"-0"_s, u"-0"_s} << "en_US"
                                       << "0";
        QTest::newRow("negative") << QStringList {u"5"_s, u"-7.5"_s} << "de_DE"
                                  << "-2,5";
        // The result has 16 significant digits, so rounding each total to 15 would lose the last
        // cent.
        QTest::newRow("exact past fifteen digits")
            << QStringList {u"12345678901234.56"_s, u"0.01"_s} << "en_US"
            << "12345678901234.57";
        // Near 1e14 doubles lie 0.015625 apart, so the cent would come back as 0.015625 after the
        // subtraction. Amounts with at most two decimals must therefore be added exactly.
        QTest::newRow("cents beside a cancelled charge")
            << QStringList {u"100000000000000.01"_s, u"-100000000000000"_s} << "en_US"
            << "0.01";
        QTest::newRow("three places add as numbers")
            << QStringList {u"0.001"_s, u"0.002"_s} << "en_US"
            << "0.003";
        QTest::newRow("an exponent adds as a number")
            << QStringList {u"2.5e-1"_s, u"0.1"_s} << "en_US"
            << "0.35";
        // In hundredths this is 9223372036854775808, one more than a signed 64-bit integer holds.
        // The sum is then made with doubles and shows 15 significant digits.
        QTest::newRow("beyond an amount adds as a number")
            << QStringList {u"92233720368547758.08"_s, u"0.01"_s} << "en_US"
            << "92233720368547800";
        QTest::newRow("German charges")
            << QStringList {u"20,25"_s, u"10"_s, u"70,5"_s, u"1.000,5"_s} << "de_DE"
            << "1101,25";
        QTest::newRow("English charges")
            << QStringList {u"20.25"_s, u"10"_s, u"70.5"_s, u"1,000.5 Rs"_s} << "en_US"
            << "1101.25";
        // -0.5 + 1 + 0 = 0.5. The expected text comes from QLocale itself, which supplies the
        // Persian digits and decimal sign.
        QTest::newRow("persian digits") << QStringList {u"-0.5"_s, u"1 Rs"_s, u"x"_s} << "fa_IR"
                                        << QLocale(u"fa_IR"_s).toString(0.5);
    }

    void writesAPlainNumber()
    {
        QFETCH(QStringList, charges);
        QFETCH(QString, locale);
        QFETCH(QString, total);
        QCOMPARE(billing::chargeTotal(charges, QLocale(locale)), total);
    }

    void refusesATotalBeyondRange_data()
    {
        QTest::addColumn<QStringList>("charges");
        QTest::newRow("sum overflows") << QStringList {u"1e308"_s, u"1e308"_s};
        QTest::newRow("one charge beyond range") << QStringList {u"1e400"_s};
        // Infinity plus minus infinity is not a number rather than infinity, so a check for
        // infinity alone would let this row through.
        QTest::newRow("opposite infinities") << QStringList {u"1e400"_s, u"-1e400"_s};
    }

    void refusesATotalBeyondRange()
    {
        QFETCH(QStringList, charges);
        // Passes only if an Error, or a type derived from it, is thrown; returning any text fails
        // the row.
        QVERIFY_THROWS_EXCEPTION(Error, billing::chargeTotal(charges, QLocale::c()));
    }
};

TORVANE_TEST(TotalTest);
#include "total_test.moc"
