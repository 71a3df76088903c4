/*
 * Drives the equipment screen through its boxes and buttons, then reads the table back to see what
 * a Save really stored. Each test makes its own Desk, which gives the database path and collects
 * the prompts, inside a workspace that init builds and cleanup removes. Together the tests fix how
 * Save treats full, empty and malformed boxes, and what is left on the screen after it is closed.
 */
#include "data/cursor.h"
#include "data/tables.h"
#include "screens/equipment.h"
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

// The workspace is optional so that it can be built anew for each test. It outlives the Desk,
// which is a local of the test and is gone before cleanup runs.
class EquipmentTest : public QObject
{
    Q_OBJECT

    std::optional<testing::Workspace> m_workspace;

    // Every row of the equipment table; a null column reads as "(null)".
    static QList<QStringList> purchases(const testing::Desk &desk)
    {
        data::TableCursor rows(desk.databasePath(), data::equipmentTable());
        QList<QStringList> all;
        for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
            QStringList row;
            // The null check comes first so that a null and an empty text stay apart in the
            // result.
            for (int column = 0; column < 4; ++column)
                row << (rows.isNull(column) ? u"(null)"_s : rows.field(column));
            all.append(row);
        }
        return all;
    }

private Q_SLOTS:
    void init() { m_workspace.emplace(); }

    void cleanup() { m_workspace.reset(); }

    void everySaveAppendsARow()
    {
        testing::Desk desk;
        screens::Form7 &equipment = toolkit::show<screens::Form7>();
        type(equipment, u"Text1"_s, u"Leg press"_s);
        click(equipment, u"Option1"_s);
        type(equipment, u"Text2"_s, u"45000.75"_s);
        type(equipment, u"Text3"_s, u"2024-03-15"_s);
        click(equipment, u"Command1"_s);
        // The second press comes with the boxes untouched: it must add an equal second row, not
        // change the first.
        click(equipment, u"Command1"_s);

        const QStringList row {u"Leg press"_s, u"Auto"_s, u"45000.75"_s, u"2024-03-15"_s};
        QCOMPARE(purchases(desk), (QList<QStringList> {row, row}));
        QCOMPARE(desk.prompts, (QStringList {u"Record save"_s, u"Record save"_s}));
    }

    void emptyBoxesSaveAManualRow()
    {
        testing::Desk desk;
        screens::Form7 &equipment = toolkit::show<screens::Form7>();
        click(equipment, u"Command1"_s);

        // QString() compares equal to an empty text, so the name is expected as empty, not null,
        // while price and date are null. With neither option pressed the kind is Manual.
        QCOMPARE(purchases(desk),
            (QList<QStringList> {{QString(), u"Manual"_s, u"(null)"_s, u"(null)"_s}}));
        QCOMPARE(desk.prompts, QStringList {u"Record save"_s});
    }

    void aValueTheColumnCannotTakeIsRefused_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("field");
        // The date has the right shape, but February 2024 ended on the 29th.
        QTest::newRow("no such day") << "900"
                                     << "2024-02-30"
                                     << "Purchase Date";
        QTest::newRow("words for a date") << "900"
                                          << "next Tuesday"
                                          << "Purchase Date";
        // The date is good here, so the refusal can only be about the price.
        QTest::newRow("letters for a price") << "nine hundred"
                                             << "2024-03-15"
                                             << "Rupees";
    }

    void aValueTheColumnCannotTakeIsRefused()
    {
        QFETCH(QString, price);
        QFETCH(QString, date);
        QFETCH(QString, field);
        testing::Desk desk;
        screens::Form7 &equipment = toolkit::show<screens::Form7>();
        type(equipment, u"Text1"_s, u"Rowing machine"_s);
        type(equipment, u"Text2"_s, price);
        type(equipment, u"Text3"_s, date);
        click(equipment, u"Command1"_s);

        QVERIFY(purchases(desk).isEmpty());
        QCOMPARE(desk.prompts.size(), 1);
        // The prompt must name the offending field; it is also printed when the check fails.
        QVERIFY2(desk.prompts.first().contains(field), qPrintable(desk.prompts.first()));

        // Mended, it saves once: the refused attempt leaves nothing behind.
        type(equipment, u"Text2"_s, u"900"_s);
        type(equipment, u"Text3"_s, u"2024-03-15"_s);
        click(equipment, u"Command1"_s);
        QCOMPARE(purchases(desk).size(), 1);
    }

    void keepsTheTypedBoxesAfterCancel()
    {
        testing::Desk desk;
        screens::Form7 &equipment = toolkit::show<screens::Form7>();
        type(equipment, u"Text1"_s, u"Treadmill"_s);
        click(equipment, u"Option2"_s);
        click(equipment, u"Command2"_s);
        QVERIFY(!equipment.isVisible());

        // Equal addresses show that the screen was hidden and shown again, not rebuilt, which is
        // why its boxes and option survive.
        QCOMPARE(&toolkit::show<screens::Form7>(), &equipment);
        QCOMPARE(control<QLineEdit>(equipment, u"Text1"_s)->text(), u"Treadmill"_s);
        QVERIFY(control<QRadioButton>(equipment, u"Option2"_s)->isChecked());
        QVERIFY(purchases(desk).isEmpty());
    }
};

TORVANE_TEST(EquipmentTest);
#include "equipment_test.moc"
