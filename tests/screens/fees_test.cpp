/*
 * Drives the fees screen through its boxes and buttons and checks the payments it stores. The
 * central question is when Save adds a payment and when it changes one: after New the first Save
 * adds and the next one updates, and a Save straight after opening adds as well. Other tests cover
 * how the period is chosen, what survives closing the screen, and the way to the bill. Each test
 * has its own Desk for the database and prompts, within a workspace renewed by init and cleanup.
 */
#include "billing/bill.h"
#include "data/cursor.h"
#include "data/tables.h"
#include "screens/fees.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <optional>

using namespace torvane;
using namespace Qt::StringLiterals;
using testing::click;
using testing::control;
using testing::type;

class FeesTest : public QObject
{
    Q_OBJECT

    std::optional<testing::Workspace> m_workspace;

    static QString text(const QWidget &screen, const QString &name)
    {
        return control<QLineEdit>(screen, name)->text();
    }

    // Every row of the fees table, read through a cursor of its own.
    static QList<QStringList> payments(const testing::Desk &desk)
    {
        // Columns are picked by name, so a row here is always member, name, amount and period,
        // whatever their order in the table.
        data::TableCursor rows(desk.databasePath(), data::feesTable());
        QList<QStringList> all;
        for (rows.moveFirst(); !rows.eof(); rows.moveNext())
            all.append({rows.field(data::fee::MemberId), rows.field(data::fee::MemberName),
                rows.field(data::fee::Amount), rows.field(data::fee::Period)});
        return all;
    }

private Q_SLOTS:
    void init() { m_workspace.emplace(); }

    void cleanup() { m_workspace.reset(); }

    void savingAgainAfterNewUpdatesTheSameRow()
    {
        testing::Desk desk;
        screens::fees &fees = toolkit::show<screens::fees>();
        // New comes first and the two Saves follow without another New, so the second must find
        // the row that the first one stored.
        click(fees, u"Command4"_s);
        type(fees, u"Text1"_s, u"7"_s);
        type(fees, u"Text2"_s, u"Asha Rao"_s);
        type(fees, u"Text3"_s, u"1200"_s);
        click(fees, u"Option1"_s);
        click(fees, u"Command1"_s);
        type(fees, u"Text3"_s, u"1499.99"_s);
        click(fees, u"Command1"_s);

        // One row with the later amount shows an update; an insert would have left the 1200
        // payment beside it. Both Saves still give the same prompt.
        QCOMPARE(payments(desk),
            (QList<QStringList> {{u"7"_s, u"Asha Rao"_s, u"1499.99"_s, u"Monthly"_s}}));
        QCOMPARE(desk.prompts, (QStringList {u"Record save"_s, u"Record save"_s}));
        QCOMPARE(text(fees, u"Text3"_s), u"1499.99"_s);
    }

    void thePeriodFollowsOption1Only_data()
    {
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<QString>("period");
        // With neither option pressed the period is still Yearly, because only Option1 makes it
        // Monthly.
        QTest::newRow("neither") << QStringList() << "Yearly";
        QTest::newRow("Monthly") << QStringList {u"Option1"_s} << "Monthly";
        QTest::newRow("Yearly") << QStringList {u"Option2"_s} << "Yearly";
        // The names are pressed in list order, so New comes after Option1 and has to undo that
        // choice.
        QTest::newRow("New clears Monthly")
            << QStringList {u"Option1"_s, u"Command4"_s} << "Yearly";
    }

    void thePeriodFollowsOption1Only()
    {
        QFETCH(QStringList, pressed);
        QFETCH(QString, period);
        testing::Desk desk;
        screens::fees &fees = toolkit::show<screens::fees>();
        for (const QString &name : pressed)
            click(fees, name);
        // Name and amount stay empty, which does not stop the payment from being saved.
        type(fees, u"Text1"_s, u"3"_s);
        click(fees, u"Command1"_s);

        QCOMPARE(payments(desk).size(), 1);
        QCOMPARE(payments(desk).first().at(3), period);
    }

    void savingRightAfterOpeningAddsAPayment()
    {
        testing::Desk desk;
        {
            // Stores a payment before the screen opens. The braces end the cursor's life first, so
            // the screen meets the row as one left from earlier.
            data::TableCursor rows(desk.databasePath(), data::feesTable());
            rows.addNew();
            for (int column = 0; column < 4; ++column)
                rows.setField(
                    column, QStringList {u"1"_s, u"First"_s, u"100"_s, u"Monthly"_s}[column]);
            rows.update();
        }
        screens::fees &fees = toolkit::show<screens::fees>();
        type(fees, u"Text1"_s, u"2"_s);
        type(fees, u"Text2"_s, u"Second"_s);
        type(fees, u"Text3"_s, u"250.50"_s);
        // New is not pressed here: the screen must not treat the existing first payment as the one
        // being edited.
        click(fees, u"Command1"_s);

        const QList<QStringList> rows = payments(desk);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first(), (QStringList {u"1"_s, u"First"_s, u"100"_s, u"Monthly"_s}));
        // Only member and name are compared, enough to tell the added payment from the first.
        QCOMPARE(rows.last().mid(0, 2), (QStringList {u"2"_s, u"Second"_s}));
        QCOMPARE(desk.prompts, QStringList {u"Record save"_s});
    }

    void keepsTheTypedBoxesAfterCancel()
    {
        testing::Desk desk;
        screens::fees &fees = toolkit::show<screens::fees>();
        type(fees, u"Text1"_s, u"9"_s);
        type(fees, u"Text3"_s, u"800"_s);
        click(fees, u"Option1"_s);
        click(fees, u"Command2"_s);
        QVERIFY(!fees.isVisible());

        // The same address means the same screen object, so the typed values were kept in it and
        // not read from the database, which is still empty.
        QCOMPARE(&toolkit::show<screens::fees>(), &fees);
        QVERIFY(fees.isVisible());
        QCOMPARE(text(fees, u"Text1"_s), u"9"_s);
        QCOMPARE(text(fees, u"Text3"_s), u"800"_s);
        QVERIFY(control<QRadioButton>(fees, u"Option1"_s)->isChecked());
        QVERIFY(payments(desk).isEmpty());
    }

    void billOpensTheBillAndLeavesTheBoxes()
    {
        testing::Desk desk;
        // The bill screen is registered under its name before the button that should open it is
        // pressed.
        toolkit::registerScreen<billing::Form6>(u"Form6"_s);
        screens::fees &fees = toolkit::show<screens::fees>();
        type(fees, u"Text2"_s, u"Asha Rao"_s);
        click(fees, u"Command3"_s);

        // Checks for null first: a failed QVERIFY leaves the test, so the next line never uses a
        // missing screen.
        QVERIFY(toolkit::instance<billing::Form6>());
        QVERIFY(toolkit::instance<billing::Form6>()->isVisible());
        QCOMPARE(text(fees, u"Text2"_s), u"Asha Rao"_s);
        QVERIFY(desk.prompts.isEmpty());
    }
};

TORVANE_TEST(FeesTest);
#include "fees_test.moc"
