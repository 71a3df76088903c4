/*
 * Drives the member and trainer record screens through their own controls and checks the outcome
 * in the table, in the boxes and in the messages gathered in desk.prompts. Many tests run once for
 * either screen: the data function supplies a screen name, openScreen turns it into a RecordScreen
 * with the form, its table and its button names, and sample builds a row that fits. Rows that must
 * exist beforehand go straight into the table through insertRow, so a test of Find or Delete does
 * not depend on Save. A Desk comes first in each test, because the database path is taken from it.
 */
#include "data/accounts.h"
#include "data/cursor.h"
#include "tests/screens/driver.h"
#include "tests/support/testsupport.h"

#include <QRadioButton>
#include <QTest>

using namespace torvane;
using namespace torvane::testing;

namespace {

// Both texts are compared whole and by case, so the small s of "save" and the capital D of
// "Deleted" count.
const QString recordSave = QStringLiteral("Record save");
const QString recordDeleted = QStringLiteral("Record Deleted");

// Stores a row through a cursor of its own; a null QString leaves that column null.
void insertRow(const Desk &desk, const data::TableLayout &table, const QStringList &values)
{
    // A separate cursor stores the row behind the form's back, so the form has to go to the table
    // to learn of it.
    data::TableCursor rows(desk.databasePath(), table);
    rows.addNew();
    // The list may be shorter than the table has columns. Columns past its end are never set and
    // stay null, just as a null entry does.
    for (int column = 0; column < values.size(); ++column) {
        // The test is for null and not for empty: an empty but non-null string is still set as a
        // value.
        if (!values[column].isNull())
            rows.setField(column, values[column]);
    }
    rows.update();
}

// Gives one row in the table's column order, so a position in the list is also a column number.
// Column 4 is the gender for a member but the age for a trainer, and column 5 is the age for a
// member but the weight for a trainer. The same list serves to store a row, to fill the boxes and
// to compare with what is shown or stored. Any screen name other than "member" gives a trainer's
// row.
QStringList sample(const QString &screen, const QString &id, const QString &name)
{
    // Female is also what the screen falls to when no gender is known, so a test that must see the
    // gender change puts Male into the list itself.
    if (screen == QStringLiteral("member"))
        return {id, name, QStringLiteral("12 Hill Road"), QStringLiteral("61.5"),
            QStringLiteral("Female"), QStringLiteral("34")};
    return {id, name, QStringLiteral("98450 12345"), QStringLiteral("coach@example.org"),
        QStringLiteral("41"), QStringLiteral("82.5")};
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data at its end. Each
// run builds its own Desk, so rows and messages of one screen do not reach the run for the other.
class RecordScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memberSaveStoresEveryColumn_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("gender");
        QTest::newRow("Male chosen") << QStringLiteral("Option1") << QStringLiteral("Male");
        QTest::newRow("Female chosen") << QStringLiteral("Option2") << QStringLiteral("Female");
        // The null option makes the test skip the click on a gender, so the Female expected here
        // is chosen by the form and not by the test.
        QTest::newRow("none chosen") << QString() << QStringLiteral("Female");
    }
    void memberSaveStoresEveryColumn()
    {
        QFETCH(QString, option);
        QFETCH(QString, gender);
        Desk desk;
        QWidget *form = &toolkit::show<screens::Form5>();
        // Here Command2 starts the new row and Command1 saves it. On the trainer form the two
        // names are the other way round, which is why the shared tests take the button names from
        // RecordScreen.
        click(*form, QStringLiteral("Command2"));
        box(form, QStringLiteral("Text1"))->setText(QStringLiteral("5"));
        box(form, QStringLiteral("Text2"))->setText(QStringLiteral("Asha Rao"));
        box(form, QStringLiteral("Text3"))->setText(QStringLiteral("12 Hill Road"));
        box(form, QStringLiteral("Text4"))->setText(QStringLiteral("61.5"));
        if (!option.isEmpty())
            click(*form, option);
        // Text6 feeds column 5. Column 4 is the gender, which comes from the options, so no text
        // box is filled for it.
        box(form, QStringLiteral("Text6"))->setText(QStringLiteral("34"));
        click(*form, QStringLiteral("Command1"));

        QCOMPARE(desk.prompts, QStringList {recordSave});
        const QStringList row {QStringLiteral("5"), QStringLiteral("Asha Rao"),
            QStringLiteral("12 Hill Road"), QStringLiteral("61.5"), gender, QStringLiteral("34")};
        // The whole table is compared, so this checks the order of the columns and also that Save
        // added one row and no more.
        QCOMPARE(rowsOf(desk.databasePath(), data::memberTable()), QList<QStringList> {row});
    }

    // The weight row stands above the age row, but the age goes to column 4.
    void trainerSaveStoresEveryColumn()
    {
        Desk desk;
        QWidget *form = &toolkit::show<screens::Form4>();
        click(*form, QStringLiteral("Command1"));
        box(form, QStringLiteral("Text1"))->setText(QStringLiteral("3"));
        box(form, QStringLiteral("Text2"))->setText(QStringLiteral("Ravi Kumar"));
        box(form, QStringLiteral("Text3"))->setText(QStringLiteral("98450 12345"));
        box(form, QStringLiteral("Text4"))->setText(QStringLiteral("ravi@example.org"));
        box(form, QStringLiteral("Text6"))->setText(QStringLiteral("82.5"));
        // The age 41 goes to column 4 and the weight 82.5 to column 5. The values differ, so
        // mixing up the two boxes would fail the comparison of the row.
        box(form, QStringLiteral("Text5"))->setText(QStringLiteral("41"));
        click(*form, QStringLiteral("Command2"));

        QCOMPARE(desk.prompts, QStringList {recordSave});
        const QStringList row {QStringLiteral("3"), QStringLiteral("Ravi Kumar"),
            QStringLiteral("98450 12345"), QStringLiteral("ravi@example.org"), QStringLiteral("41"),
            QStringLiteral("82.5")};
        QCOMPARE(rowsOf(desk.databasePath(), data::trainerTable()), QList<QStringList> {row});
        // A smaller y is higher on the form: the weight box has to stand above the age box
        // although its column comes later.
        QVERIFY(box(form, QStringLiteral("Text6"))->y() < box(form, QStringLiteral("Text5"))->y());
    }

    void addNewClearsTheBoxes_data() { bothScreens(); }
    // The boxes are filled first, so that finding them empty is the work of Add New. For a member
    // the gender entry must be empty as well, unlike after a Find, which falls to Female.
    void addNewClearsTheBoxes()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        enter(form, sample(screen, QStringLiteral("5"), QStringLiteral("Asha Rao")));
        click(*form.form, form.addNew);
        QCOMPARE(shown(form), QStringList(form.boxes.size(), QString()));
        QVERIFY(desk.prompts.isEmpty());
    }

    void saveTwiceKeepsOneRow_data() { bothScreens(); }
    // After the first Save the new row stays current, so the second Save changes it instead of
    // adding another. The name goes from Asha Rao to Asha Menon between the two, which shows that
    // the second Save did write.
    void saveTwiceKeepsOneRow()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        click(*form.form, form.addNew);
        enter(form, sample(screen, QStringLiteral("5"), QStringLiteral("Asha Rao")));
        click(*form.form, form.save);
        box(form.form, QStringLiteral("Text2"))->setText(QStringLiteral("Asha Menon"));
        click(*form.form, form.save);

        QCOMPARE(desk.prompts, (QStringList {recordSave, recordSave}));
        QCOMPARE(rowsOf(desk.databasePath(), *form.table),
            QList<QStringList> {sample(screen, QStringLiteral("5"), QStringLiteral("Asha Menon"))});
    }

    void openingShowsNoRowSoSaveAddsOne_data() { bothScreens(); }
    // The screen opens on a table that already holds row 1 but must not make it current. Had it
    // done so, Save would write the typed values over row 1; instead row 2 is added after it,
    // without a click on Add New.
    void openingShowsNoRowSoSaveAddsOne()
    {
        QFETCH(QString, screen);
        Desk desk;
        const QStringList first = sample(screen, QStringLiteral("1"), QStringLiteral("First"));
        // No form is open yet to give its table, so the table is looked up by the screen's name.
        // The row has to be there before the screen opens, or the test would prove nothing about
        // opening.
        insertRow(desk, tableOf(screen), first);

        const RecordScreen form = openScreen(screen);
        const QStringList typed = sample(screen, QStringLiteral("2"), QStringLiteral("Second"));
        enter(form, typed);
        click(*form.form, form.save);

        QCOMPARE(rowsOf(desk.databasePath(), *form.table), (QList<QStringList> {first, typed}));
    }

    // Find shows the last row holding the ID and leaves Text1 as typed.
    void findShowsTheLaterOfTwo_data() { bothScreens(); }
    void findShowsTheLaterOfTwo()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        QStringList earlier = sample(screen, QStringLiteral("7"), QStringLiteral("Earlier"));
        QStringList later = sample(screen, QStringLiteral("7"), QStringLiteral("Later"));
        // The two rows then differ in gender as well as in name, so showing the earlier one would
        // fail on both.
        if (screen == QStringLiteral("member"))
            earlier[data::member::Gender] = QStringLiteral("Male");
        insertRow(desk, *form.table, earlier);
        insertRow(desk, *form.table, later);
        // A row with another ID stands last, so a Find that merely went to the end of the table
        // would show "Other" and fail.
        insertRow(desk, *form.table, sample(screen, QStringLiteral("8"), QStringLiteral("Other")));

        box(form.form, QStringLiteral("Text1"))->setText(QStringLiteral("7"));
        click(*form.form, QStringLiteral("findbtn"));

        QCOMPARE(shown(form), later);
        QVERIFY(desk.prompts.isEmpty());
        // Find only reads, so the three rows stored above are still all there is.
        QCOMPARE(rowsOf(desk.databasePath(), *form.table).size(), 3);
    }

    // The ID is matched as text and not as a number: with 5 stored, both 05 and a 5 followed by a
    // blank find nothing. The empty ID is the case where Find turns to the name instead.
    void findMatchesTheIdExactly_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        for (const QString &screen : {QStringLiteral("member"), QStringLiteral("trainer")}) {
            QTest::addRow("%s 5", qPrintable(screen)) << screen << QStringLiteral("5") << true;
            QTest::addRow("%s 05", qPrintable(screen)) << screen << QStringLiteral("05") << false;
            QTest::addRow("%s 5 and a blank", qPrintable(screen))
                << screen << QStringLiteral("5 ") << false;
            QTest::addRow("%s empty", qPrintable(screen)) << screen << QString() << false;
        }
    }
    void findMatchesTheIdExactly()
    {
        QFETCH(QString, screen);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        const QStringList stored = sample(screen, QStringLiteral("5"), QStringLiteral("Stored"));
        insertRow(desk, *form.table, stored);
        // The boxes hold a row that differs from the stored one in its name, so the name box tells
        // whether Find loaded anything.
        QStringList before = sample(screen, typed, QStringLiteral("Typed"));
        enter(form, before);

        click(*form.form, QStringLiteral("findbtn"));

        // A hit on 5 turns the name from "Typed" to "Stored". A miss on 05 leaves each box as it
        // was and gives no message; a message comes only when the ID box is empty.
        QStringList expected = found ? stored : before;
        expected[data::keyColumn] = typed;
        QCOMPARE(shown(form), expected);
        // With no ID typed, Find searches the name "Typed", which no row has.
        QCOMPARE(desk.prompts.isEmpty(), !typed.isEmpty());
    }

    // Enter in the ID box finds as the Find button does, and leaves the found row current.
    void enterInTheIdBoxFinds_data() { bothScreens(); }
    void enterInTheIdBoxFinds()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        const QStringList one = sample(screen, QStringLiteral("1"), QStringLiteral("One"));
        const QStringList two = sample(screen, QStringLiteral("2"), QStringLiteral("Two"));
        insertRow(desk, *form.table, one);
        insertRow(desk, *form.table, two);

        QLineEdit *id = box(form.form, QStringLiteral("Text1"));
        // Real key presses go to the box here, unlike the setText of the other tests, because the
        // Enter key itself is being tested.
        QTest::keyClicks(id, QStringLiteral("2"));
        QTest::keyClick(id, Qt::Key_Return);
        QCOMPARE(shown(form), two);
        QVERIFY(desk.prompts.isEmpty());

        // Saving a new name now shows which row is current: row 2 must change in place. If Enter
        // had only filled the boxes, Save would add a third row.
        const QStringList renamed = sample(screen, QStringLiteral("2"), QStringLiteral("Renamed"));
        box(form.form, QStringLiteral("Text2"))->setText(QStringLiteral("Renamed"));
        click(*form.form, form.save);
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), (QList<QStringList> {one, renamed}));
    }

    // An empty column shows an empty box, and the gender falls to Female.
    void findShowsNullsAsEmptyBoxes_data() { bothScreens(); }
    void findShowsNullsAsEmptyBoxes()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        // Only the ID and the name are given, so the other four columns of the row are null.
        insertRow(desk, *form.table, {QStringLiteral("9"), QStringLiteral("Only Name")});
        // Each box gets a value first, so that an empty one afterwards was emptied by Find and not
        // left over from opening. Male is set for the same reason: the Female expected below is
        // then a change.
        QStringList stale = sample(screen, QStringLiteral("9"), QStringLiteral("Stale"));
        if (screen == QStringLiteral("member"))
            stale[data::member::Gender] = QStringLiteral("Male");
        enter(form, stale);

        click(*form.form, QStringLiteral("findbtn"));

        // Starts with an empty text for each box and fills in just what the stored row or the fall
        // to Female provides.
        QStringList expected(form.boxes.size(), QString());
        expected[data::keyColumn] = QStringLiteral("9");
        expected[data::member::Name] = QStringLiteral("Only Name"); // the trainer's name column too
        if (screen == QStringLiteral("member"))
            expected[data::member::Gender] = QStringLiteral("Female");
        QCOMPARE(shown(form), expected);
        QVERIFY(desk.prompts.isEmpty());
    }

    void findEditSaveUpdatesThatRow_data() { bothScreens(); }
    // The row edited is the middle one of three, so a Save that went to the first row, to the last
    // row or to a new one would show in the comparison, which also checks the order of the rows.
    void findEditSaveUpdatesThatRow()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        const QStringList one = sample(screen, QStringLiteral("1"), QStringLiteral("One"));
        const QStringList two = sample(screen, QStringLiteral("2"), QStringLiteral("Two"));
        const QStringList three = sample(screen, QStringLiteral("3"), QStringLiteral("Three"));
        for (const QStringList &row : {one, two, three})
            insertRow(desk, *form.table, row);

        box(form.form, QStringLiteral("Text1"))->setText(QStringLiteral("2"));
        click(*form.form, QStringLiteral("findbtn"));
        box(form.form, QStringLiteral("Text2"))->setText(QStringLiteral("Two, renamed"));
        click(*form.form, form.save);

        QCOMPARE(desk.prompts, QStringList {recordSave});
        QCOMPARE(rowsOf(desk.databasePath(), *form.table),
            (QList<QStringList> {
                one, sample(screen, QStringLiteral("2"), QStringLiteral("Two, renamed")), three}));
    }

    // The second Delete has no row left: it says so and changes nothing.
    void findDeleteRemovesThatRowOnce_data() { bothScreens(); }
    // Delete works on the row Find made current. Once that row is gone no other takes its place,
    // so a second click cannot remove row 1 by mistake.
    void findDeleteRemovesThatRowOnce()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        const QStringList one = sample(screen, QStringLiteral("1"), QStringLiteral("One"));
        insertRow(desk, *form.table, one);
        insertRow(desk, *form.table, sample(screen, QStringLiteral("2"), QStringLiteral("Two")));

        box(form.form, QStringLiteral("Text1"))->setText(QStringLiteral("2"));
        click(*form.form, QStringLiteral("findbtn"));
        click(*form.form, form.remove);
        QCOMPARE(desk.prompts, QStringList {recordDeleted});
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {one});

        click(*form.form, form.remove);
        QCOMPARE(desk.prompts.size(), 2);
        // The wording for a missing row is left open: the text just has to exist and must not
        // claim that a record was deleted.
        QVERIFY(desk.prompts[1] != recordDeleted);
        QVERIFY(!desk.prompts[1].isEmpty());
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {one});
    }

    // A Desk account finds, edits and saves, but its Delete is refused and removes nothing;
    // a manager's deletes.
    void aDeskAccountCannotDelete_data() { bothScreens(); }
    // The right to delete hangs on who is signed in at the moment of the click and not when the
    // form was opened. The form stays open throughout, and the same button that refuses Dana works
    // once the manager has logged in.
    void aDeskAccountCannotDelete()
    {
        QFETCH(QString, screen);
        Desk desk;
        data::Accounts accounts(desk.databasePath());
        QVERIFY(accounts.login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        // The new account is added in the manager's name, so the manager's credentials go along
        // with the call. Dana's own login follows, so that she is the one signed in when the
        // screen opens.
        accounts.add({QStringLiteral("Manager"), QStringLiteral("ZVQ")}, QStringLiteral("Dana"),
            data::Role::Desk, QStringLiteral("dana's password"));
        QVERIFY(accounts.login(QStringLiteral("Dana"), QStringLiteral("dana's password")));
        const RecordScreen form = openScreen(screen);
        const QStringList one = sample(screen, QStringLiteral("1"), QStringLiteral("One"));
        insertRow(desk, *form.table, one);

        box(form.form, QStringLiteral("Text1"))->setText(QStringLiteral("1"));
        click(*form.form, QStringLiteral("findbtn"));
        click(*form.form, form.remove);
        QCOMPARE(desk.prompts, QStringList {QStringLiteral("Only a manager can delete records.")});
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {one});
        // The refusal leaves the row shown and current, so the manager's Delete below needs no
        // second Find.
        QCOMPARE(box(form.form, QStringLiteral("Text2"))->text(), QStringLiteral("One"));

        QVERIFY(accounts.login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        click(*form.form, form.remove);
        // The refusal is still the first entry of the list, so just the last message is compared.
        QCOMPARE(desk.prompts.last(), recordDeleted);
        QVERIFY(rowsOf(desk.databasePath(), *form.table).isEmpty());
    }

    // Nothing is shown after opening or after a Find without a match: Delete touches nothing.
    void deleteWithoutARowChangesNothing_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("before");
        for (const QString &screen : {QStringLiteral("member"), QStringLiteral("trainer")}) {
            // A null value means that nothing is done between opening the screen and clicking
            // Delete.
            QTest::addRow("%s just opened", qPrintable(screen)) << screen << QString();
            QTest::addRow("%s find without match", qPrintable(screen))
                << screen << QStringLiteral("find");
            QTest::addRow("%s new row not saved", qPrintable(screen))
                << screen << QStringLiteral("addNew");
        }
    }
    void deleteWithoutARowChangesNothing()
    {
        QFETCH(QString, screen);
        QFETCH(QString, before);
        Desk desk;
        const QStringList one = sample(screen, QStringLiteral("1"), QStringLiteral("One"));
        // The one stored row is what a Delete without a current row could wrongly remove.
        insertRow(desk, tableOf(screen), one);
        const RecordScreen form = openScreen(screen);
        if (before == QStringLiteral("find")) {
            box(form.form, QStringLiteral("Text1"))->setText(QStringLiteral("404"));
            click(*form.form, QStringLiteral("findbtn"));
        } else if (before == QStringLiteral("addNew")) {
            click(*form.form, form.addNew);
        }

        click(*form.form, form.remove);

        QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {one});
        // The first two cases must give exactly one message, which is Delete's own, as a Find that
        // misses a typed ID says nothing. After Add New just the table is checked.
        if (before != QStringLiteral("addNew")) {
            QCOMPARE(desk.prompts.size(), 1);
            QVERIFY(desk.prompts[0] != recordDeleted);
        }
    }

    // Text6 is the age on the member screen but the weight on the trainer screen, so each case
    // carries the caption expected in the message.
    void lettersInANumberBoxAreRefused_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("caption"); // the refusal names the field by it
        QTest::newRow("member ID")
            << QStringLiteral("member") << QStringLiteral("Text1") << QStringLiteral("Member ID");
        QTest::newRow("member age")
            << QStringLiteral("member") << QStringLiteral("Text6") << QStringLiteral("Age");
        QTest::newRow("trainer ID")
            << QStringLiteral("trainer") << QStringLiteral("Text1") << QStringLiteral("Trainer ID");
        QTest::newRow("trainer age")
            << QStringLiteral("trainer") << QStringLiteral("Text5") << QStringLiteral("Age");
        QTest::newRow("trainer weight")
            << QStringLiteral("trainer") << QStringLiteral("Text6") << QStringLiteral("Weight");
    }
    void lettersInANumberBoxAreRefused()
    {
        QFETCH(QString, screen);
        QFETCH(QString, box);
        QFETCH(QString, caption);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        click(*form.form, form.addNew);
        const QStringList row = sample(screen, QStringLiteral("5"), QStringLiteral("Asha Rao"));
        enter(form, row);
        // The column fetched above is also called box and hides the function of that name, hence
        // the testing:: in front. The valid text is kept so that it can be put back later.
        const QString good = testing::box(form.form, box)->text();
        testing::box(form.form, box)->setText(QStringLiteral("abc"));
        click(*form.form, form.save);

        QCOMPARE(desk.prompts.size(), 1);
        // For an age the message has to begin with Age: "abc" and a blank. What follows is left
        // open.
        QVERIFY2(desk.prompts[0].startsWith(caption + QStringLiteral(": \"abc\" ")),
            qPrintable(desk.prompts[0]));
        // One bad field holds back the whole row, not just its own column.
        QVERIFY(rowsOf(desk.databasePath(), *form.table).isEmpty());

        // Mended, the same row is saved once.
        testing::box(form.form, box)->setText(good);
        // Add New is not clicked again: the refused Save keeps the new row waiting, and the table
        // then holds it once.
        click(*form.form, form.save);
        QCOMPARE(rowsOf(desk.databasePath(), *form.table), QList<QStringList> {row});
    }

    void cancelHidesAndKeepsTheBoxes_data() { bothScreens(); }
    // Cancel hides the form without destroying it. Opening the screen again gives the same object,
    // which is why the typed text is still in the boxes, and nothing has reached the table.
    void cancelHidesAndKeepsTheBoxes()
    {
        QFETCH(QString, screen);
        Desk desk;
        const RecordScreen form = openScreen(screen);
        const QStringList typed = sample(screen, QStringLiteral("5"), QStringLiteral("Kept"));
        enter(form, typed);
        click(*form.form, form.cancel);
        QVERIFY(!form.form->isVisible());

        const RecordScreen again = openScreen(screen);
        QCOMPARE(again.form, form.form);
        QVERIFY(again.form->isVisible());
        QCOMPARE(shown(again), typed);
        QVERIFY(rowsOf(desk.databasePath(), *form.table).isEmpty());
    }

    // The second cursor is opened while the table is empty, so it stands at its end. After the
    // Save a moveFirst alone must bring it to the new row, without opening it again.
    void savedRowIsSeenAtOnceThroughAnotherCursor()
    {
        Desk desk;
        data::TableCursor other(desk.databasePath(), data::memberTable());
        QVERIFY(other.eof());
        const RecordScreen form = openScreen(QStringLiteral("member"));
        // No Add New is needed: a screen just opened has no current row, so Save adds one.
        enter(form, sample(QStringLiteral("member"), QStringLiteral("5"), QStringLiteral("Asha")));
        click(*form.form, form.save);

        other.moveFirst();
        QVERIFY(!other.eof());
        QCOMPARE(other.field(data::member::Name), QStringLiteral("Asha"));
    }
};

TORVANE_TEST(RecordScreensTest);

#include "records_test.moc"
