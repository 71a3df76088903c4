/*
 * Runs TableCursor through saving, finding, deleting and converting typed text, then compares what
 * the cursor shows with what RawDb reads from the database by plain SQL. init() gives each case an
 * empty database, and the cases fill it through saveNew(), often with a row from sampleRow(), and
 * read it back through current(). Cases about two desks open two cursors on the one location and
 * let one of them go stale. The flag m_server chooses between a file and a server database, and
 * also the few expectations that differ between the two. The class at the end only sets that flag,
 * so both kinds of database go through the same cases.
 */
#include "core/error.h"
#include "data/cursor.h"
#include "data/names.h"
#include "data/tables.h"
#include "data/waiting.h"
#include "tests/data/namesfound.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QDate>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::errorFrom;
using torvane::testing::indexMatchesRows;
using torvane::testing::namesFound;
using torvane::testing::namesOf;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {
// Data rows name their table as text, and this turns the name into the layout a cursor needs. An
// unknown name ends the whole run through qFatal, which does not return, so no value is needed
// after the loop.
const torvane::data::TableLayout &tableNamed(const QString &name)
{
    for (const auto *table : torvane::data::allTables()) {
        if (table->name == name)
            return *table;
    }
    qFatal("no table %s", qPrintable(name));
}

// A valid row for each table, in column order.
QStringList sampleRow(const QString &table)
{
    // The values are spelled the way field() gives them back, such as 60.5 for a weight or 1500
    // for whole money. refusesValuesTheColumnCannotTake() compares current() with these same
    // strings, so a spelling like 1500.00 would fail there.
    if (table == QLatin1String("member"))
        return {QStringLiteral("1"), QStringLiteral("Ana"), QStringLiteral("Main St"),
            QStringLiteral("60.5"), QStringLiteral("Female"), QStringLiteral("30")};
    if (table == QLatin1String("trainner"))
        return {QStringLiteral("2"), QStringLiteral("Ravi"), QStringLiteral("555"),
            QStringLiteral("r@x.in"), QStringLiteral("41"), QStringLiteral("80")};
    if (table == QLatin1String("fees"))
        return {QStringLiteral("1"), QStringLiteral("Ana"), QStringLiteral("1500"),
            QStringLiteral("Monthly")};
    // The equipment row is also what any name not matched above receives, so a new table needs its
    // own branch before this line.
    return {QStringLiteral("Bench"), QStringLiteral("Manual"), QStringLiteral("1499.99"),
        QStringLiteral("2024-03-05")};
}

// Fills columns from the left, value i going to ordinal i, so a short list leaves the remaining
// columns unset and they are stored as NULL. After update() the cursor stands on the row just
// saved, which callers rely on when they read, delete or move on without finding it first.
void saveNew(TableCursor &cursor, const QStringList &values)
{
    cursor.addNew();
    for (int i = 0; i < values.size(); ++i)
        cursor.setField(i, values.at(i));
    cursor.update();
}

// Needs a cursor that stands on a row, as field() raises an error otherwise. Skipping the columns
// the database sets makes the result directly comparable with the list that was handed to
// saveNew().
QStringList current(const TableCursor &cursor)
{
    // What a desk writes: not what the database sets itself.
    QStringList values;
    for (int i = 0; i < cursor.table().columns.size(); ++i) {
        if (!cursor.table().columns.at(i).setByDatabase)
            values << cursor.field(i);
    }
    return values;
}
} // namespace

/// The cursor on a database file; ServerCursorTest runs the same cases on a server.
class CursorTest : public QObject
{
    Q_OBJECT

public:
    explicit CursorTest(bool server = false)
        : m_server(server)
    { }

private:
    // Fixed for the life of the object, so init() and every expectation that depends on it agree
    // on the kind of database.
    const bool m_server;
    // Held by pointer so that init() can replace it for each case. Replacing it destroys the
    // earlier directory object, which removes that directory and the files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path; // the location: a file, or a new database on the throwaway server

private Q_SLOTS:
    // Qt Test calls this before each test function, and again before each data row of one. The
    // expected dumps count on it: the first row saved in a case has key 1 only because the
    // database starts empty.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_server ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
                          : m_dir->filePath(QStringLiteral("database1.sqlite"));
    }

    void newFileGetsTablesAndOpensAtEnd()
    {
        // Opening the cursor is what creates the tables, so it has to come before RawDb looks for
        // them. A cursor opened on an empty table is at the end and holds no new row either.
        TableCursor cursor(m_path, torvane::data::memberTable());
        QVERIFY(cursor.eof());
        QVERIFY(!cursor.isNewRow());
        const RawDb raw(m_path);
        QCOMPARE(raw.tables(),
            QStringList({QStringLiteral("equipment"), QStringLiteral("fees"),
                QStringLiteral("member"), QStringLiteral("trainner")}));
        if (!m_server)
            QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }

    // Two screens, two copies of the program or two desks on the same row: the second save
    // is refused, nothing is written, and the refused cursor keeps what the operator typed.
    void saveOfARowChangedElsewhereIsRefused_data()
    {
        // Whether desk1 has edited anything before its stale save. A save without edits must be
        // refused too, or the operator would take the old values on the screen for the current
        // ones.
        QTest::addColumn<bool>("typed");
        QTest::newRow("with typed values") << true;
        QTest::newRow("with nothing typed") << false;
    }

    void saveOfARowChangedElsewhereIsRefused()
    {
        QFETCH(bool, typed);
        const QString refused = QStringLiteral(
            "This record was changed at another desk since you found it. Find it again to see "
            "the changes.");
        // Both desks hold the row as first saved, then desk2 saves and desk1 becomes the stale
        // one. Later the roles turn round: desk1 finds the row again and saves, which leaves desk2
        // with the older version.
        TableCursor desk1(m_path, torvane::data::memberTable());
        saveNew(desk1, sampleRow(QStringLiteral("member")));
        TableCursor desk2(m_path, torvane::data::memberTable());
        QVERIFY(desk1.findLast(QStringLiteral("1")));
        QVERIFY(desk2.findLast(QStringLiteral("1")));

        // The desks change different columns, Name here and Address at desk1. The refusal
        // therefore covers the row as a whole, and edits to separate columns are not merged.
        desk2.setField(data::member::Name, QStringLiteral("Ana Maria"));
        desk2.update();
        const QStringList afterDesk2 = RawDb(m_path).dump(QStringLiteral("member"));
        if (typed)
            desk1.setField(data::member::Address, QStringLiteral("New St"));
        QCOMPARE(errorFrom([&] { desk1.update(); }), refused);
        QCOMPARE(RawDb(m_path).dump(QStringLiteral("member")), afterDesk2);
        // With typing, the field still shows New St, and without it the Main St that was found. A
        // refused save neither reloads the row nor throws the edit away.
        QCOMPARE(desk1.field(data::member::Address),
            typed ? QStringLiteral("New St") : QStringLiteral("Main St"));
        QCOMPARE(errorFrom([&] { desk1.update(); }), refused); // still, until found again

        // Finding the row again replaces both the stale copy and the unsaved address, so the
        // address has to be set once more before the save that succeeds.
        QVERIFY(desk1.findLast(QStringLiteral("1")));
        QCOMPARE(desk1.field(data::member::Name), QStringLiteral("Ana Maria"));
        desk1.setField(data::member::Address, QStringLiteral("New St"));
        desk1.update();
        // Now desk2 holds the older version.
        desk2.setField(data::member::Age, QStringLiteral("50"));
        QCOMPARE(errorFrom([&] { desk2.update(); }), refused);
        // A new cursor on a table with rows starts on the first one, here the only one. It shows
        // the name from desk2 and the address from desk1, while Age is still 30 because the 50 was
        // refused.
        QCOMPARE(current(TableCursor(m_path, torvane::data::memberTable())),
            QStringList({QStringLiteral("1"), QStringLiteral("Ana Maria"), QStringLiteral("New St"),
                QStringLiteral("60.5"), QStringLiteral("Female"), QStringLiteral("30")}));
    }

    // Desk A shows the row with the largest key; desk B deletes it and saves a new member.
    // The new member must not get the deleted row's key, so A's Save or Delete, meant for the
    // row it shows, touches nothing.
    void aDeletedRowsKeyIsNotHandedOutAgain_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("delete") << false;
    }

    void aDeletedRowsKeyIsNotHandedOutAgain()
    {
        QFETCH(bool, save);
        TableCursor deskA(m_path, torvane::data::memberTable());
        TableCursor deskB(m_path, torvane::data::memberTable());
        saveNew(deskB, sampleRow(QStringLiteral("member")));
        // This row gets key 2, after the sample row's key 1. Once it is deleted, a rule of largest
        // key plus one would give 2 to member 777 as well, and that is the key deskA still holds.
        saveNew(deskB, {QStringLiteral("999999"), QStringLiteral("Last One")});
        QVERIFY(deskA.findLast(QStringLiteral("999999")));
        QVERIFY(deskB.findLast(QStringLiteral("999999")));
        deskB.deleteCurrent();
        saveNew(deskB, {QStringLiteral("777"), QStringLiteral("New Member")});
        const QStringList before = RawDb(m_path).dump(QStringLiteral("member"));

        // Both branches act on the row deskA found before the deletion. Setting the field works,
        // since deskA still has its copy, so in the save case it is update() that must notice the
        // row is gone.
        const QString refused = save ? errorFrom([&] {
            deskA.setField(data::member::Address, QStringLiteral("Typed at A"));
            deskA.update();
        })
                                     : errorFrom([&] { deskA.deleteCurrent(); });
        QVERIFY2(refused.contains(QLatin1String("deleted")), qPrintable(refused));
        // Taken after member 777 was saved, the earlier dump proves two things at once: the new
        // member was not overwritten or removed, and deskA's save did not insert the deleted row
        // again.
        QCOMPARE(RawDb(m_path).dump(QStringLiteral("member")), before);
        QVERIFY(deskB.findLast(QStringLiteral("777")));
        QCOMPARE(deskB.field(data::member::Name), QStringLiteral("New Member"));
    }

    // Delete, like Save, removes only the row as it was shown.
    void deleteOfARowChangedElsewhereIsRefused()
    {
        // desk1 finds the row, desk2 changes its name, and desk1's delete must fail with the same
        // message a stale save gives. The dump taken after desk2's save shows that its change
        // survived the attempt.
        TableCursor desk1(m_path, torvane::data::memberTable());
        TableCursor desk2(m_path, torvane::data::memberTable());
        saveNew(desk1, sampleRow(QStringLiteral("member")));
        QVERIFY(desk1.findLast(QStringLiteral("1")));
        QVERIFY(desk2.findLast(QStringLiteral("1")));
        desk2.setField(data::member::Name, QStringLiteral("Ana Maria"));
        desk2.update();
        const QStringList afterDesk2 = RawDb(m_path).dump(QStringLiteral("member"));
        QCOMPARE(errorFrom([&] { desk1.deleteCurrent(); }),
            QStringLiteral("This record was changed at another desk since you found it. Find it "
                           "again to see the changes."));
        QCOMPARE(RawDb(m_path).dump(QStringLiteral("member")), afterDesk2);

        // Finding the row again picks up the version desk2 saved, and that alone lets the same
        // delete go through.
        QVERIFY(desk1.findLast(QStringLiteral("1")));
        desk1.deleteCurrent();
        QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM member")),
            QStringLiteral("0"));
    }

    void savesNewRowAndReadsItBack()
    {
        const QStringList row {QStringLiteral("12"), QStringLiteral("Ana Silva"),
            QStringLiteral("4 Main St"), QStringLiteral("61.5"), QStringLiteral("Male"),
            QStringLiteral("34")};
        {
            TableCursor cursor(m_path, torvane::data::memberTable());
            saveNew(cursor, row);
            QVERIFY(!cursor.eof());
            QVERIFY(!cursor.isNewRow());
            QCOMPARE(current(cursor), row);
        }
        // The first cursor is closed by now, so these values can only come from the database and
        // not from what that cursor kept in memory.
        TableCursor reopened(m_path, torvane::data::memberTable());
        QCOMPARE(current(reopened), row);
        // A dump line starts with the row's key and then has the columns in order, with text in
        // quotes. The last value is one that current() leaves out: it is 1 after the insert and
        // becomes 2 after a changed save, as updateOverwritesTheCurrentRowOnly() shows.
        QCOMPARE(RawDb(m_path).dump(QStringLiteral("member")),
            QStringList {QStringLiteral("1|12|'Ana Silva'|'4 Main St'|61.5|'Male'|34|1")});
    }

    void movesThroughRowsToEndOfFile()
    {
        {
            TableCursor cursor(m_path, torvane::data::memberTable());
            for (const char *id : {"1", "2", "3"})
                saveNew(cursor, {QString::fromLatin1(id)});
        }
        TableCursor cursor(m_path, torvane::data::memberTable());
        QStringList seen;
        for (; !cursor.eof(); cursor.moveNext())
            seen << cursor.field(data::member::Id);
        QCOMPARE(
            seen, QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        // Moving on from the end is allowed and stays at the end. Only moveFirst() brings the
        // cursor back to a row.
        cursor.moveNext();
        QVERIFY(cursor.eof());
        cursor.moveFirst();
        QCOMPARE(cursor.field(data::member::Id), QStringLiteral("1"));
    }

    void updateOverwritesTheCurrentRowOnly()
    {
        TableCursor cursor(m_path, torvane::data::memberTable());
        saveNew(cursor, sampleRow(QStringLiteral("member")));
        saveNew(cursor, {QStringLiteral("2"), QStringLiteral("Bo")});
        // After the second save the cursor stands on Bo, so it has to go back for the edit to
        // reach Ana. In the dump Ana's last value has gone from 1 to 2 while Bo's is still 1,
        // which shows that one row alone was written.
        cursor.moveFirst();
        cursor.setField(data::member::Age, QStringLiteral("31"));
        cursor.update();
        QCOMPARE(cursor.field(data::member::Age), QStringLiteral("31"));
        QVERIFY(!cursor.isNewRow());
        QCOMPARE(RawDb(m_path).dump(QStringLiteral("member")),
            QStringList({QStringLiteral("1|1|'Ana'|'Main St'|60.5|'Female'|31|2"),
                QStringLiteral("2|2|'Bo'|NULL|NULL|NULL|NULL|1")}));
    }

    void unsavedValuesAreDroppedWhenMoving()
    {
        // Covers both kinds of unsaved work, an edit to a stored row and a row begun with
        // addNew(). In each case field() shows the typed value until moveFirst() reads the stored
        // row again, and the dump stays as it was.
        TableCursor cursor(m_path, torvane::data::memberTable());
        saveNew(cursor, sampleRow(QStringLiteral("member")));
        const QStringList before = RawDb(m_path).dump(QStringLiteral("member"));
        cursor.setField(data::member::Name, QStringLiteral("Changed"));
        QCOMPARE(cursor.field(data::member::Name), QStringLiteral("Changed"));
        cursor.moveFirst();
        QCOMPARE(cursor.field(data::member::Name), QStringLiteral("Ana"));
        cursor.addNew();
        cursor.setField(data::member::Id, QStringLiteral("9"));
        cursor.moveFirst();
        QCOMPARE(cursor.field(data::member::Id), QStringLiteral("1"));
        QCOMPARE(RawDb(m_path).dump(QStringLiteral("member")), before);
    }

    void noCurrentRowRefusesEveryAccess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("empty table") << "empty";
        QTest::newRow("after delete") << "delete";
        QTest::newRow("after find without match") << "miss";
        QTest::newRow("after leaving the row") << "leave";
        QTest::newRow("past the last row") << "end";
    }

    // Each way of losing the current row has to end in the same state, with eof() true and every
    // access refused with its own message. A new way needs a data row and a branch in the chain
    // below.
    void noCurrentRowRefusesEveryAccess()
    {
        QFETCH(QString, how);
        TableCursor cursor(m_path, torvane::data::memberTable());
        if (how != QLatin1String("empty")) {
            saveNew(cursor, sampleRow(QStringLiteral("member")));
            // Two rows matter here. After a delete one row is still in the table, so the test
            // shows that the cursor does not slide onto it. The cursor also stands on the second
            // row after saving, so a single moveNext() goes past the end.
            saveNew(cursor, sampleRow(QStringLiteral("member")));
        }
        if (how == QLatin1String("delete"))
            cursor.deleteCurrent();
        else if (how == QLatin1String("miss"))
            QVERIFY(!cursor.findLast(QStringLiteral("404")));
        else if (how == QLatin1String("leave"))
            cursor.leaveRow();
        else if (how == QLatin1String("end"))
            cursor.moveNext();
        QVERIFY(cursor.eof());
        // Taken after the step above, because in the delete case that step itself changes the
        // table. From here on nothing may change it.
        const QStringList before = RawDb(m_path).dump(QStringLiteral("member"));

        QCOMPARE(errorFrom([&] { cursor.deleteCurrent(); }),
            QStringLiteral("There is no record to delete."));
        QCOMPARE(
            errorFrom([&] { cursor.update(); }), QStringLiteral("There is no record to save."));
        QCOMPARE(errorFrom([&] { cursor.setField(data::member::Id, QStringLiteral("7")); }),
            QStringLiteral("There is no record to write to."));
        QCOMPARE(errorFrom([&] { cursor.field(data::member::Id); }),
            QStringLiteral("There is no record to read."));
        QCOMPARE(errorFrom([&] { cursor.isNull(data::member::Id); }),
            QStringLiteral("There is no record to read."));
        QCOMPARE(RawDb(m_path).dump(QStringLiteral("member")), before);
    }

    void deleteRemovesTheRowAndDropsANewOne()
    {
        TableCursor cursor(m_path, torvane::data::memberTable());
        saveNew(cursor, {QStringLiteral("1")});
        saveNew(cursor, {QStringLiteral("2")});
        // Deletes row 1 while row 2 stays in the table: the cursor must be left without a row
        // instead of on the next one.
        cursor.moveFirst();
        cursor.deleteCurrent();
        QVERIFY(cursor.eof());
        QCOMPARE(RawDb(m_path).rows(QStringLiteral("SELECT \"Member ID\" FROM member")),
            QStringList {QStringLiteral("2")});

        // For a row that was never saved, deleteCurrent() only drops what was typed. The table
        // keeps its one row, and the cursor ends without a current row.
        cursor.addNew();
        cursor.setField(data::member::Id, QStringLiteral("3"));
        cursor.deleteCurrent();
        QVERIFY(cursor.eof());
        QCOMPARE(RawDb(m_path).rows(QStringLiteral("SELECT \"Member ID\" FROM member")),
            QStringList {QStringLiteral("2")});
    }

    void twoCursorsShareTheFile()
    {
        TableCursor desk1(m_path, torvane::data::memberTable());
        TableCursor desk2(m_path, torvane::data::memberTable());
        TableCursor trainers(m_path, torvane::data::trainerTable());
        saveNew(desk1, sampleRow(QStringLiteral("member")));
        saveNew(trainers, sampleRow(QStringLiteral("trainner")));
        // desk2 was opened while the table was empty and so was at the end. moveFirst() has to ask
        // the database again to see the row desk1 has saved since.
        desk2.moveFirst();
        QCOMPARE(desk2.field(data::member::Name), QStringLiteral("Ana"));

        desk2.setField(data::member::Name, QStringLiteral("Ana Maria"));
        desk2.update();
        QVERIFY(desk1.findLast(QStringLiteral("1")));
        QCOMPARE(desk1.field(data::member::Name), QStringLiteral("Ana Maria"));

        // A row deleted through one cursor is neither saved nor deleted again through the
        // other, and the other says so.
        desk2.deleteCurrent();
        // desk1 still has its copy of the row, so setting a field succeeds and the refusal comes
        // from update(). That refusal leaves the copy in place, which is why the next call also
        // reports a deleted row and not that there is no record to delete.
        desk1.setField(data::member::Name, QStringLiteral("Ghost"));
        QVERIFY(errorFrom([&] { desk1.update(); }).contains(QLatin1String("deleted")));
        QVERIFY(errorFrom([&] { desk1.deleteCurrent(); }).contains(QLatin1String("deleted")));
        QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM member")),
            QStringLiteral("0"));
    }

    void refusesValuesTheColumnCannotTake_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The message is the column's heading, then the typed text in quotes, then the reason. The
        // text is quoted exactly as typed, including the leading blank of \" 5x\".
        const auto row = [](const char *name, const char *table, int ordinal, const char *text,
                             const char *message) {
            QTest::newRow(name) << table << ordinal << text << message;
        };
        row("letters", "member", data::member::Age, "abc", "Age: \"abc\" is not a whole number.");
        row("decimal age", "member", data::member::Age, "4.5",
            "Age: \"4.5\" is not a whole number.");
        row("exponent age", "member", data::member::Age, "1e3",
            "Age: \"1e3\" is not a whole number.");
        row("digit then letter", "member", data::member::Id, " 5x",
            "Member ID: \" 5x\" is not a whole number.");
        // Twenty nines are well formed but above 9223372036854775807, the largest signed 64-bit
        // number, so the reason given is the size and not the spelling.
        row("huge id", "trainner", data::trainer::Id, "99999999999999999999",
            "Trainner ID: \"99999999999999999999\" is too large.");
        // Qt's own text-to-double conversion would take 1e3, inf and nan as numbers. These rows
        // require the stricter reading, where only a plain decimal is a weight.
        row("exponent weight", "member", data::member::Weight, "1e3",
            "Weight: \"1e3\" is not a number.");
        row("infinite weight", "member", data::member::Weight, "inf",
            "Weight: \"inf\" is not a number.");
        row("nan weight", "trainner", data::trainer::Weight, "nan",
            "Weight: \"nan\" is not a number.");
        row("decimal comma", "member", data::member::Weight, "72,5",
            "Weight: \"72,5\" is not a number.");
        // An amount with a third decimal is refused, not rounded, so what is stored never differs
        // from what the operator typed.
        row("three places", "fees", data::fee::Amount, "12.345",
            "Fees: \"12.345\" has more than two decimal places.");
        row("letters in money", "fees", data::fee::Amount, "abc",
            "Fees: \"abc\" is not an amount of money.");
        row("exponent money", "equipment", data::equipment::Price, "1e3",
            "Rupees: \"1e3\" is not an amount of money.");
        // The form is right but the day does not exist: February 2024 has 29 days. The date is
        // checked against the calendar as well as for its pattern.
        row("no 30 February", "equipment", data::equipment::PurchaseDate, "2024-02-30",
            "Purchase Date: \"2024-02-30\" is not a date (type it like 2024-03-05).");
        row("word for a date", "equipment", data::equipment::PurchaseDate, "yesterday",
            "Purchase Date: \"yesterday\" is not a date (type it like 2024-03-05).");
    }

    void refusesValuesTheColumnCannotTake()
    {
        QFETCH(QString, table);
        QFETCH(int, ordinal);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // A desk that writes a decimal point: a decimal comma is not a number there.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The default locale belongs to the whole process, so later cases would inherit it. The
        // guard runs on every way out, including the early return of a failed QCOMPARE.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        TableCursor cursor(m_path, tableNamed(table));
        const QStringList row = sampleRow(table);
        saveNew(cursor, row);
        const QStringList before = RawDb(m_path).dump(table);

        // The refusal comes from setField(), before any save, and the field keeps its earlier
        // value. The update() that follows has nothing to write, and the equal dump shows that it
        // left the stored row as it was.
        QCOMPARE(errorFrom([&] { cursor.setField(ordinal, text); }), message);
        QCOMPARE(current(cursor), row);
        cursor.update();
        QCOMPARE(RawDb(m_path).dump(table), before);
    }

    void convertsTypedValues_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        // On a file, money is a whole number of hundredths, so 1499.99 is stored as 149999, while
        // a server keeps 1499.99 itself.
        QTest::addColumn<QString>("storedOnServer"); // where a server keeps it otherwise
        const auto row
            = [](const char *name, const char *table, int ordinal, const char *typed,
                  const char *shown, const char *stored, const char *storedOnServer = nullptr) {
                  // Leaving out the last argument means that both kinds of database store the
                  // value alike, so most rows give it once.
                  QTest::newRow(name) << table << ordinal << typed << shown << stored
                                      << (storedOnServer ? storedOnServer : stored);
              };
        row("whole number with blanks", "member", data::member::Age, " 42 ", "42", "42");
        row("plus sign", "member", data::member::Age, "+5", "5", "5");
        row("negative", "member", data::member::Id, "-7", "-7", "-7");
        row("empty number", "member", data::member::Age, "", "", "NULL");
        row("blank number", "member", data::member::Age, "   ", "", "NULL");
        row("decimal", "member", data::member::Weight, "72.5", "72.5", "72.5");
        // A whole weight reads as 72.0 from SQLite, which prints a real number with a decimal
        // part, and as 72 from the server. The cursor shows 72 for both.
        row("whole weight", "member", data::member::Weight, "72", "72", "72.0", "72");
        row("tenth with sign", "trainner", data::trainer::Weight, " +0.1", "0.1", "0.1");
        row("empty weight", "member", data::member::Weight, "", "", "NULL");
        row("money with cents", "fees", data::fee::Amount, "1499.99", "1499.99", "149999",
            "1499.99");
        row("whole money", "fees", data::fee::Amount, "1500", "1500", "150000", "1500.00");
        row("money one place", "fees", data::fee::Amount, "1499.9", "1499.90", "149990", "1499.90");
        // Zero cents are left out when shown, so 1500.00 becomes 1500. Other amounts are shown
        // with two places, as 1499.9 becomes 1499.90 above.
        row("money zero cents", "equipment", data::equipment::Price, "1500.00", "1500", "150000",
            "1500.00");
        row("negative money", "fees", data::fee::Amount, "-0.5", "-0.50", "-50", "-0.50");
        // In hundredths this is 9223372036854775807, the most a signed 64-bit number can hold. A
        // double cannot represent it exactly, so a conversion that went through one would change
        // the last digits.
        row("largest money", "fees", data::fee::Amount, "92233720368547758.07",
            "92233720368547758.07", "9223372036854775807", "92233720368547758.07");
        row("empty money", "fees", data::fee::Amount, "", "", "NULL");
        row("iso date", "equipment", data::equipment::PurchaseDate, "2024-02-29", "2024-02-29",
            "'2024-02-29'");
        QTest::newRow("local short date")
            << "equipment" << int(data::equipment::PurchaseDate)
            << QLocale::system().toString(QDate(2024, 3, 5), QLocale::ShortFormat) << "2024-03-05"
            << "'2024-03-05'"
            << "'2024-03-05'";
        row("empty date", "equipment", data::equipment::PurchaseDate, "", "", "NULL");
        // Empty input is NULL for numbers, money and dates, but for a text column it is an empty
        // string. The quotes in the expected value tell the two apart.
        row("empty text", "member", data::member::Name, "", "", "''");
        row("text with blanks", "member", data::member::Address, "  4 Main St ", "  4 Main St ",
            "'  4 Main St '");
    }

    void convertsTypedValues()
    {
        QFETCH(QString, table);
        QFETCH(int, ordinal);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        QFETCH(QString, storedOnServer);
        {
            TableCursor cursor(m_path, tableNamed(table));
            cursor.addNew();
            cursor.setField(ordinal, typed);
            cursor.update();
        }
        // A second cursor reads the row back, so the shown value has been through the database and
        // is not just the converted text the first cursor held.
        TableCursor cursor(m_path, tableNamed(table));
        QCOMPARE(cursor.field(ordinal), shown);
        // An unquoted NULL in the expected dump stands for a null column; the text NULL would be
        // in quotes there.
        QCOMPARE(cursor.isNull(ordinal), stored == QLatin1String("NULL"));
        // The dump starts with the key, so column n is section n + 1. In 1|12|'Ana Silva'|'4 Main
        // St'|61.5|'Male'|34|1 the age, column 5, is section 6. A stored value with a bar in it
        // would shift the count.
        QCOMPARE(RawDb(m_path).dump(table).value(0).section(u'|', ordinal + 1, ordinal + 1),
            m_server ? storedOnServer : stored);
    }

    void readsShortDatesOfTheOperatorsLocale()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // M/d/yy
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        TableCursor cursor(m_path, torvane::data::equipmentTable());
        // setField() needs a row to write to, so a new one is begun, though it is never saved.
        // field() already gives the converted date before any save.
        cursor.addNew();
        for (const char *typed : {"3/5/24", "3/5/2024", "2024-03-05"}) {
            cursor.setField(data::equipment::PurchaseDate, QString::fromLatin1(typed));
            QCOMPARE(cursor.field(data::equipment::PurchaseDate), QStringLiteral("2024-03-05"));
        }
        // A two-digit year is not simply put in one century: 24 above is read as 2024, and 99 here
        // as 1999.
        cursor.setField(data::equipment::PurchaseDate, QStringLiteral("3/5/99"));
        QCOMPARE(cursor.field(data::equipment::PurchaseDate), QStringLiteral("1999-03-05"));
    }

    void storesTextExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophe") << QStringLiteral("O'Brien");
        QTest::newRow("sql") << QStringLiteral("x'); DROP TABLE member;--");
        QTest::newRow("quotes") << QStringLiteral("\"Bench\" \\ %_");
        QTest::newRow("emoji") << QString::fromUtf8("Kettlebell 💪🏽 ünï");
        QTest::newRow("blanks around") << QStringLiteral("  Rower\t");
    }

    void storesTextExactly()
    {
        QFETCH(QString, text);
        {
            TableCursor cursor(m_path, torvane::data::equipmentTable());
            // The same text goes into two columns, so findLast() can match on the name while the
            // type confirms that the whole row came back unchanged.
            saveNew(cursor, {text, text});
        }
        TableCursor cursor(m_path, torvane::data::equipmentTable());
        QCOMPARE(cursor.field(data::equipment::Name), text);
        QCOMPARE(cursor.field(data::equipment::Type), text);
        // Leaves the row first, so that the cursor has to find it by its text and cannot pass by
        // still standing on it.
        cursor.leaveRow();
        QVERIFY(cursor.findLast(text));
        QCOMPARE(cursor.field(data::equipment::Type), text);
        // If the SQL in one of the texts had been run, the member table would be gone and this
        // count could not be read as 0.
        QCOMPARE(RawDb(m_path).value(QStringLiteral("SELECT count(*) FROM member")),
            QStringLiteral("0"));
    }

    // Which stored names a typed start of a name finds, in the order a chooser lists them.
    void findsByTheStartOfAnyWord_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        const QStringList club {QStringLiteral("Asha Rao"), QStringLiteral("Ashok Verma"),
            QStringLiteral("Ravi Kumar")};
        const auto row = [](const char *name, const QStringList &names, const char *typed,
                             const QStringList &found) {
            QTest::newRow(name) << names << QString::fromUtf8(typed) << found;
        };
        row("last name", club, "rao", {QStringLiteral("Asha Rao")});
        // The typed text may run on from one word into the next: asha matches the first word and r
        // begins Rao. Ashok Verma is out because asha is not how Ashok starts.
        row("first and start of last", club, "asha r", {QStringLiteral("Asha Rao")});
        row("two in name order", club, "ash",
            {QStringLiteral("Asha Rao"), QStringLiteral("Ashok Verma")});
        row("case", club, "VERMA", {QStringLiteral("Ashok Verma")});
        row("extra blanks", club, "  asha   rao ", {QStringLiteral("Asha Rao")});
        // The letters sha do occur in Asha, but only after its first letter, so a search for text
        // anywhere in the name would wrongly find it.
        row("not inside a word", club, "sha", {});
        row("words out of order", club, "rao asha", {});
        row("accents in the name", {QStringLiteral("José Álvarez")}, "jose alv",
            {QStringLiteral("José Álvarez")});
        row("accents typed", {QStringLiteral("Jose Alvarez")}, "JOSÉ",
            {QStringLiteral("Jose Alvarez")});
        row("blanks in the name", {QStringLiteral("Mary   Ann  Lee")}, "mary ann l",
            {QStringLiteral("Mary   Ann  Lee")});
        row("devanagari", {QStringLiteral("राम शर्मा")}, "शर्", {QStringLiteral("राम शर्मा")});
        row("arabic", {QStringLiteral("محمد علي")}, "علي", {QStringLiteral("محمد علي")});
        // The typed text ends in the final form of sigma, while the name has the ordinary form at
        // that place. Both have to be treated as one letter, or a name would drop out of the list
        // in the middle of typing it.
        row("greek final sigma typed", {QStringLiteral("Οδυσσέας Ελύτης")}, "οδυς",
            {QStringLiteral("Οδυσσέας Ελύτης")});
        row("cyrillic capitals", {QStringLiteral("Дмитрий Орлов")}, "дмитрий ор",
            {QStringLiteral("Дмитрий Орлов")});
        // Marks outside the Latin combining range: Arabic vowel marks, Hebrew points, the
        // Devanagari nukta (precomposed and as a mark of its own).
        row("arabic vowel marks typed", {QStringLiteral("محمد علي")}, "مُحَمَّد",
            {QStringLiteral("محمد علي")});
        row("arabic vowel marks in the name", {QStringLiteral("مُحَمَّد علي")}, "محمد",
            {QStringLiteral("مُحَمَّد علي")});
        row("hebrew points typed", {QStringLiteral("שלום כהן")}, "שָׁלוֹם",
            {QStringLiteral("שלום כהן")});
        row("hebrew points in the name", {QStringLiteral("שָׁלוֹם כֹּהֵן")}, "שלום כה",
            {QStringLiteral("שָׁלוֹם כֹּהֵן")});
        row("devanagari nukta typed", {QStringLiteral("कमर खान")}, "\u0958मर",
            {QStringLiteral("कमर खान")});
        row("devanagari nukta in the name",
            {QStringLiteral("\u0915\u093C\u092E\u0930 \u0916\u093C\u093E\u0928")}, "कमर ख",
            {QStringLiteral("\u0915\u093C\u092E\u0930 \u0916\u093C\u093E\u0928")});
        row("cjk prefix", {QStringLiteral("王小明")}, "王小", {QStringLiteral("王小明")});
        // The apostrophe counts as typed: o'bri finds O'Brien but not O Brien, where a blank
        // stands in its place.
        row("quotes", {QStringLiteral("Conor O'Brien"), QStringLiteral("Conor O Brien")}, "o'bri",
            {QStringLiteral("Conor O'Brien")});
        // In an SQL LIKE pattern a percent sign stands for any text and an underscore for any one
        // character. Unescaped, 50% would also find 500 Club, and a_ in the next row would also
        // find axb.
        row("percent is no wildcard", {QStringLiteral("50% Club"), QStringLiteral("500 Club")},
            "50%", {QStringLiteral("50% Club")});
        row("underscore is no wildcard", {QStringLiteral("a_b"), QStringLiteral("axb")}, "a_",
            {QStringLiteral("a_b")});
        row("double quote", {QStringLiteral("The \"Rock\" Jones")}, "\"rock\" j",
            {QStringLiteral("The \"Rock\" Jones")});
    }

    void findsByTheStartOfAnyWord()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        TableCursor cursor(m_path, data::memberTable());
        for (const QString &name : names) {
            cursor.addNew();
            cursor.setField(data::member::Name, name);
            cursor.update();
        }
        const data::NameMatches matches = cursor.findByName(typed, data::member::Address, 10);
        QCOMPARE(namesOf(matches), found);
        // With at most one or two names stored and a limit of 10, nothing may be counted as left
        // out.
        QCOMPARE(matches.more, 0);
        if (m_server)
            return;
        // The same once a file's index of names has taken the rows in.
        QVERIFY(indexMatchesRows(RawDb(m_path), QStringLiteral("member")));
        QCOMPARE(namesOf(cursor.findByName(typed, data::member::Address, 10)), found);
    }

    // Rows another program adds, renames and deletes, more at once than one batch of the index:
    // each is found as it now is, while it waits and once a later batch has taken it in (and a
    // file's index then matches its rows).
    void findsRowsChangedElsewhere()
    {
        TableCursor cursor(m_path, data::memberTable());
        const RawDb raw(m_path);
        const auto addNamed = [&](const QString &first) {
            // One statement adds 300 rows, numbered 0 to 299, without going through a cursor. The
            // search therefore cannot depend on the cursor having seen the names being saved.
            return raw.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
                "INSERT INTO member (\"Member Name\") SELECT '%1 ' || i FROM n")
                                .arg(first));
        };
        QVERIFY(addNamed(QStringLiteral("Pat")));
        const auto pats = [](std::initializer_list<int> numbers) {
            QStringList names;
            for (int number : numbers)
                names << QStringLiteral("Pat %1").arg(number);
            return names;
        };
        // Eleven names start this way, 29 itself and 290 to 299, listed in the order of their
        // text.
        QCOMPARE(namesFound(cursor, QStringLiteral("pat 29")),
            pats({29, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299}));
        // The first ten in name order, though 300 match; the rest only counted.
        const data::NameMatches first = cursor.findByName(QStringLiteral("pat"), 0, 10);
        // Text order puts 10 and 100 before 2, so the first ten are 0, 1, 10 and 100 to 106. The
        // other 290 of the 300 are reported as a count.
        QCOMPARE(namesOf(first), pats({0, 1, 10, 100, 101, 102, 103, 104, 105, 106}));
        QCOMPARE(first.more, 290);

        QVERIFY(raw.exec(
            QStringLiteral("UPDATE member SET \"Member Name\" = 'Quinn Pat' WHERE \"Member Name\" "
                           "= 'Pat 7'")));
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM member WHERE \"Member Name\" = 'Pat 8'")));
        // The first pass searches just after the rename and the delete. The second does so after
        // 300 more rows have been added, so the changed names must be found alike on both sides of
        // a batch.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(namesFound(cursor, QStringLiteral("quinn")),
                QStringList {QStringLiteral("Quinn Pat")});
            // Pat 7 is missing because it is now Quinn Pat, where no 7 follows the word Pat. An
            // index entry left from the old name would show up here as an extra result.
            QCOMPARE(namesFound(cursor, QStringLiteral("pat 7")),
                pats({70, 71, 72, 73, 74, 75, 76, 77, 78, 79}));
            QCOMPARE(namesFound(cursor, QStringLiteral("pat 8")),
                pats({80, 81, 82, 83, 84, 85, 86, 87, 88, 89}));
            // Enough new rows that the ones changed above go into the index with them.
            QVERIFY(addNamed(QStringLiteral("Ren")));
        }
        if (!m_server) {
            // Saves took the batches in; no search had to.
            QVERIFY(raw.rows(QStringLiteral("SELECT count(*) FROM member_names_waiting"))
                        .value(0)
                        .toInt()
                < data::nameIndexBatch);
            QVERIFY(indexMatchesRows(raw, QStringLiteral("member")));
        }
    }

    void findLast_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("found"); // column 1 of the row found, or empty
        const auto row = [](const char *name, const char *table, const char *key,
                             const char *found) { QTest::newRow(name) << table << key << found; };
        row("shared id finds the later row", "member", "5", "second five");
        // The key is compared by its plain spelling even though the column holds numbers. Of 5,
        // 05, +5 and 5.0, only the first finds member 5.
        row("leading zero", "member", "05", "");
        row("leading blank", "member", " 5", "");
        row("trailing blank", "member", "5 ", "");
        row("plus sign", "member", "+5", "");
        row("decimal form", "member", "5.0", "");
        row("negative", "member", "-3", "minus three");
        row("unique", "member", "7", "seven");
        row("no such id", "member", "8", "");
        // A member is saved without an ID below, and an empty key must not lead to it.
        row("empty never finds a null", "member", "", "");
        row("letters", "member", "abc", "");
        row("text exact", "equipment", "Bench", "second Bench");
        row("text case", "equipment", "bench", "lower");
        row("text blank", "equipment", "Bench ", "blank");
        // Must find the row whose name is an empty string and not the one with a null name. The
        // null row is saved later, so if null counted as empty, the last match would be the wrong
        // row.
        row("empty text", "equipment", "", "empty name");
        row("no such text", "equipment", "Rack", "");
    }

    void findLast()
    {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, found);
        {
            TableCursor members(m_path, torvane::data::memberTable());
            saveNew(members, {QStringLiteral("5"), QStringLiteral("first five")});
            saveNew(members, {QStringLiteral("7"), QStringLiteral("seven")});
            // Shares ID 5 with the first row but is saved later, so it is the one findLast() must
            // return.
            saveNew(members, {QStringLiteral("5"), QStringLiteral("second five")});
            saveNew(members, {QString(), QStringLiteral("no id")});
            saveNew(members, {QStringLiteral("-3"), QStringLiteral("minus three")});
            TableCursor equipment(m_path, torvane::data::equipmentTable());
            saveNew(equipment, {QStringLiteral("Bench"), QStringLiteral("first Bench")});
            saveNew(equipment, {QStringLiteral("bench"), QStringLiteral("lower")});
            saveNew(equipment, {QStringLiteral("Bench "), QStringLiteral("blank")});
            saveNew(equipment, {QStringLiteral(""), QStringLiteral("empty name")});
            saveNew(equipment, {QStringLiteral("Bench"), QStringLiteral("second Bench")});
            equipment.addNew(); // a null name
            equipment.setField(data::equipment::Type, QStringLiteral("null name"));
            equipment.update();
        }
        TableCursor cursor(m_path, tableNamed(table));
        // An empty expected value means that no row may match, and the cursor must then be at the
        // end. When a row is found, its first column must equal the key letter for letter.
        QCOMPARE(cursor.findLast(key), !found.isEmpty());
        QCOMPARE(cursor.eof(), found.isEmpty());
        if (!found.isEmpty()) {
            QCOMPARE(cursor.field(0), key);
            QCOMPARE(cursor.field(1), found);
        }
    }

    // Two desks in one program, on two threads (the window's and the daily backup's): each
    // thread's waits are its own, and only the window's thread is told of its waits, each one
    // begun and ended, however the other thread's waits fall between.
    void onlyTheWindowsThreadAnnouncesItsWaits()
    {
        using Announced = std::pair<bool, bool>; // on the window's thread, waiting
        // The handler could be called on either thread, and a QList may not be appended to from
        // two threads at once.
        std::mutex mutex;
        QList<Announced> announced;
        data::setWaitingHandler([&](bool waiting) {
            const std::lock_guard lock(mutex);
            announced.append({QThread::currentThread() == qApp->thread(), waiting});
        });
        // The handler refers to the mutex and the list by reference. The guard is declared after
        // them and so runs before they are destroyed, on early returns too, which keeps a later
        // wait from calling a handler whose variables are gone.
        const auto restore = qScopeGuard([] { data::setWaitingHandler({}); });

        // The other thread is inside a wait while this one begins and ends one.
        std::promise<void> inside;
        std::promise<void> done;
        // The two promises fix the order: the other thread begins its wait and reports it, this
        // thread begins and ends its own, and only then may the other finish. Without them the
        // waits might not overlap, and the test would prove nothing about keeping them apart.
        std::thread other([&, over = done.get_future()] {
            const data::Waiting waiting;
            inside.set_value();
            over.wait();
        });
        inside.get_future().wait();
        {
            const data::Waiting waiting;
        }
        done.set_value();
        other.join();
        // Exactly one beginning and one end, both on the window's thread. An announcement of the
        // other thread's wait would add an entry, and a count of waits shared between threads
        // could swallow this thread's.
        QCOMPARE(announced, (QList<Announced> {{true, true}, {true, false}}));

        // Two desks saving at once, one on each thread.
        announced.clear();
        // An exception that leaves a thread's function ends the whole program, so the desk thread
        // catches its error and sets this flag. The flag is tested once the thread has been
        // joined.
        std::atomic<bool> failed {false};
        std::thread desk([&] {
            try {
                TableCursor cursor(m_path, data::memberTable());
                for (int i = 0; i < 100; ++i)
                    saveNew(cursor, sampleRow(QStringLiteral("member")));
            } catch (const torvane::Error &) {
                failed = true;
            }
        });
        TableCursor cursor(m_path, data::memberTable());
        for (int i = 0; i < 100; ++i)
            saveNew(cursor, sampleRow(QStringLiteral("member")));
        desk.join();
        QVERIFY(!failed);
        const std::lock_guard lock(mutex);
        // The 100 saves on this thread each have to announce at least one wait, with a beginning
        // and an end, which makes 200 entries. More are allowed.
        QVERIFY(announced.size() >= 200);
        // Entries must alternate, with a beginning at each even place and an end at each odd one,
        // all on the window's thread. Two beginnings in a row or a missing end would break the
        // pattern at that index.
        for (qsizetype i = 0; i < announced.size(); ++i)
            QCOMPARE(announced.at(i), Announced(true, i % 2 == 0));
    }
};

/// The same cases on a PostgreSQL server.
class ServerCursorTest : public CursorTest
{
    Q_OBJECT

public:
    // The cases are slots inherited from CursorTest, which Qt Test finds through the meta-object,
    // so a case added there runs on the server too and must hold on both or branch on m_server.
    ServerCursorTest()
        : CursorTest(true)
    { }
};

TORVANE_TEST(CursorTest);
TORVANE_TEST(ServerCursorTest);

#include "cursor_test.moc"
