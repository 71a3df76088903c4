/*
 * Tests the conversion of typed text to stored values and back, and the shortening of long text.
 * columnOf() supplies a column of the wanted type, toStored() gives a value or a problem, and
 * toText() turns the value into what a box shows. Two data tables drive the conversions: one
 * covers the limits and refusals of each type, the other runs each case under two locales. For
 * accepted input both also feed the shown text back through toStored(), so showing a value and
 * saving it again must not change it.
 */
#include "data/values.h"
#include "tests/support/testsupport.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

using namespace torvane::data;

namespace {

// The type's number is the index into the list, so the entries must stand in the order of
// ColumnType: Text is at 0 and Date at 4. The list is static, which keeps the returned reference
// valid after the call.
const Column &columnOf(ColumnType type)
{
    static const QList<Column> columns {{QStringLiteral("Text"), ColumnType::Text},
        {QStringLiteral("Whole"), ColumnType::Integer}, {QStringLiteral("Real"), ColumnType::Real},
        {QStringLiteral("Money"), ColumnType::Money}, {QStringLiteral("Date"), ColumnType::Date}};
    return columns.at(int(type));
}

} // namespace

class ValuesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Typed text, the text it shows as once stored (or a null value), or why it is refused.
    void convertsBothWays_data()
    {
        QTest::addColumn<ColumnType>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("problem");
        // Adds a row for accepted input; its empty problem is what tells the test to go on and
        // compare the value and the shown text.
        const auto taken = [](const char *name, ColumnType type, const char *typed, QVariant stored,
                               const char *shown) {
            QTest::newRow(name) << type << QString::fromUtf8(typed) << stored
                                << QString::fromUtf8(shown) << QString();
        };
        // Adds a row for refused input. The stored and shown columns are only fillers, as the test
        // returns once the problem matches.
        const auto refused
            = [](const char *name, ColumnType type, const char *typed, const char *problem) {
                  QTest::newRow(name) << type << QString::fromUtf8(typed) << QVariant() << QString()
                                      << QString::fromUtf8(problem);
              };
        taken("text kept as typed", ColumnType::Text, " a'b\" ", u" a'b\" "_qs, " a'b\" ");
        // Blank input differs by type: a text column keeps an empty string, while the blank whole
        // number below becomes a null value.
        taken("empty text is not null", ColumnType::Text, "", u""_qs, "");
        // This is 2^63 - 1, the most a qlonglong holds; the next row is one more and must be
        // refused, not wrap round to a negative number.
        taken("largest whole", ColumnType::Integer, "9223372036854775807",
            qlonglong(9223372036854775807LL), "9223372036854775807");
        taken("blank whole is null", ColumnType::Integer, " \t", QVariant(), "");
        refused(
            "one past the largest", ColumnType::Integer, "9223372036854775808", "is too large.");
        refused("sign alone", ColumnType::Integer, "-", "is not a whole number.");
        taken("fraction only", ColumnType::Real, ".5", 0.5, "0.5");
        taken("point at the end", ColumnType::Real, "7.", 7.0, "7");
        refused("point alone", ColumnType::Real, ".", "is not a number.");
        refused("two points", ColumnType::Real, "1.2.3", "is not a number.");
        // 400 nines are far beyond the largest double, about 1.8e308, so the text must be refused
        // instead of stored as infinity.
        refused(
            "beyond a double", ColumnType::Real, QByteArray(400, '9').constData(), "is too large.");
        // Money is stored as a whole number of cents: 0.05 becomes 5, and -12.5 becomes -1250,
        // which shows with both decimals as -12.50.
        taken("cents", ColumnType::Money, "0.05", qlonglong(5), "0.05");
        taken("negative tenths", ColumnType::Money, "-12.5", qlonglong(-1250), "-12.50");
        // In cents this is again 2^63 - 1. It has more digits than a double keeps exactly, so a
        // conversion by way of a double would fail this row.
        taken("largest amount", ColumnType::Money, "92233720368547758.07",
            qlonglong(9223372036854775807LL), "92233720368547758.07");
        refused("one cent more", ColumnType::Money, "92233720368547758.08", "is too large.");
        // A third decimal is refused, not rounded to the nearest cent.
        refused("three places", ColumnType::Money, "1.005", "has more than two decimal places.");
        taken("leap day", ColumnType::Date, "2024-02-29", u"2024-02-29"_qs, "2024-02-29");
        refused("no leap day", ColumnType::Date, "2023-02-29",
            "is not a date (type it like 2024-03-05).");
        refused("year ten thousand", ColumnType::Date, "10000-01-01",
            "is not a date (type it like 2024-03-05).");
    }

    void convertsBothWays()
    {
        QFETCH(ColumnType, type);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QFETCH(QString, problem);
        const Column &column = columnOf(type);
        const Converted converted = toStored(column, typed);
        // Compared first, so that input refused by surprise fails with its reason on show.
        QCOMPARE(converted.problem, problem);
        if (!problem.isEmpty())
            return;
        QCOMPARE(converted.value, stored);
        QCOMPARE(toText(column, converted.value), shown);
        // What a box shows reads back as the same value.
        QCOMPARE(toStored(column, shown).value, converted.value);
    }

    // The desk's decimal separator is taken besides "."; a group separator never is. Each case
    // runs on a desk that writes a decimal comma and on one that writes a point.
    void readsTheDesksDecimalSeparator_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<ColumnType>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("problem"); // empty when taken
        // What one locale should make of the typed text: a value with an empty problem, or a
        // problem with a null value.
        struct Outcome
        {
            QVariant stored;
            QString problem;
        };
        const auto taken = [](QVariant stored) { return Outcome {stored, {}}; };
        const Outcome notNumber {{}, u"is not a number."_qs};
        const Outcome notMoney {{}, u"is not an amount of money."_qs};
        const Outcome notWhole {{}, u"is not a whole number."_qs};
        struct Case
        {
            const char *name;
            ColumnType type;
            const char *typed;
            Outcome comma; // under de_DE
            Outcome point; // under en_US
        };
        // A point is a decimal separator on both desks, so 1.000 reads as 1 and never as a
        // thousand. A comma counts only under de_DE: there 1,005 is an amount with three decimal
        // places, while under en_US it is no amount at all. Text with two separators is refused on
        // both.
        const QList<Case> cases {
            {"comma number", ColumnType::Real, "70,5", taken(70.5), notNumber},
            {"point number", ColumnType::Real, "70.5", taken(70.5), taken(70.5)},
            {"comma first", ColumnType::Real, ",5", taken(0.5), notNumber},
            {"comma last", ColumnType::Real, "-7,", taken(-7.0), notNumber},
            {"point after thousands", ColumnType::Real, "1.000", taken(1.0), taken(1.0)},
            {"two commas", ColumnType::Real, "1,2,3", notNumber, notNumber},
            {"grouped with points", ColumnType::Real, "1.000,50", notNumber, notNumber},
            {"grouped with commas", ColumnType::Real, "1,000.50", notNumber, notNumber},
            {"comma money", ColumnType::Money, "70,5", taken(qlonglong(7050)), notMoney},
            {"negative comma cents", ColumnType::Money, "-0,05", taken(qlonglong(-5)), notMoney},
            {"point money", ColumnType::Money, "70.55", taken(qlonglong(7055)),
                taken(qlonglong(7055))},
            {"three places after a comma", ColumnType::Money, "1,005",
                {{}, u"has more than two decimal places."_qs}, notMoney},
            {"money grouped with points", ColumnType::Money, "1.000,50", notMoney, notMoney},
            {"money grouped with commas", ColumnType::Money, "1,000.50", notMoney, notMoney},
            {"whole grouped with a point", ColumnType::Integer, "1.000", notWhole, notWhole},
            {"whole grouped with a comma", ColumnType::Integer, "1,000", notWhole, notWhole},
        };
        // Each case becomes two rows, so the 16 cases give 32, with the locale in front of the
        // name to show which desk failed.
        for (const Case &c : cases) {
            QTest::addRow("de_DE, %s", c.name)
                << "de_DE" << c.type << c.typed << c.comma.stored << c.comma.problem;
            QTest::addRow("en_US, %s", c.name)
                << "en_US" << c.type << c.typed << c.point.stored << c.point.problem;
        }
    }

    void readsTheDesksDecimalSeparator()
    {
        QFETCH(QString, locale);
        QFETCH(ColumnType, type);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, problem);
        // The default locale belongs to the whole process, so it is set before the conversion, and
        // the guard puts the system's back even when a check below returns early.
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        const Column &column = columnOf(type);
        const Converted converted = toStored(column, typed);
        QCOMPARE(converted.problem, problem);
        // Compared for refused rows as well, unlike in convertsBothWays(): a refusal must come
        // with a null value.
        QCOMPARE(converted.value, stored);
        // What a box shows reads back as the same value on this desk.
        if (problem.isEmpty())
            QCOMPARE(toStored(column, toText(column, converted.value)).value, stored);
    }

    void excerptCutsLongTextAtACharacter()
    {
        QCOMPARE(excerpt(QStringLiteral("short")), QStringLiteral("short"));
        const QString emoji = QString::fromUtf8("💪");
        // The emoji takes two UTF-16 units, the 40th and 41st here. A cut after 40 units would
        // leave half of it, so the whole character has to go and the 39 letters are followed by
        // the ellipsis, U+2026.
        const QString longText = QString(39, u'a') + emoji + QString(10, u'b');
        QCOMPARE(excerpt(longText), QString(39, u'a') + QChar(0x2026));
    }
};

TORVANE_TEST(ValuesTest);

#include "values_test.moc"
