#include "data/accounts.h"
#include "data/cursor.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/fixture.h"
#include "tests/data/rawdb.h"
#include "tests/data/schema.h"
#include "tests/support/testsupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::contents;
using torvane::testing::errorFrom;
using torvane::testing::keptCovers;
using torvane::testing::placedFixture;
using torvane::testing::RawDb;

namespace {

// What SQLite says when another program runs sql on the file as most builds of SQLite do (no
// recursive triggers, so a REPLACE fires no delete trigger); empty when it is done.
QString anotherProgramRuns(const QString &path, const QString &sql)
{
    const QString name = QUuid::createUuid().toString();
    QString said;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (!db.open() || !query.exec(u"PRAGMA recursive_triggers = OFF"_s))
            said = u"cannot open: "_s + db.lastError().text();
        else if (!query.exec(sql))
            said = query.lastError().databaseText();
    }
    QSqlDatabase::removeDatabase(name);
    return said;
}

void save(TableCursor &cursor, const QStringList &values)
{
    cursor.addNew();
    for (int i = 0; i < values.size(); ++i)
        cursor.setField(i, values.at(i));
    cursor.update();
}

// Every row a club would miss and what the reports read, to compare at once.
QStringList everything(const QString &path)
{
    const RawDb raw(path);
    QStringList all;
    for (const data::TableLayout *table : data::allTables())
        all << raw.dump(table->name);
    return all + raw.dump(u"accounts"_s) + raw.dump(u"history"_s) + keptCovers(raw);
}

// What the reports read as the rows give it: made afresh once a part of it is gone.
QStringList coversFromTheRows(const QString &path)
{
    const RawDb raw(path);
    if (!raw.exec(u"DROP TABLE fee_months"_s))
        return {u"cannot drop fee_months"_s};
    TableCursor remade(path, data::feesTable());
    return keptCovers(raw);
}

} // namespace

/// Other programs write the file too: what would slip past its triggers is refused in the file
/// itself, and a month's total of fees stays exact whoever writes the fee rows.
class OtherProgramsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(u"database1.sqlite"_s);
        torvane::testing::logInAsManager(m_path, m_dir->path());
        data::Accounts(m_path).add(
            {u"Manager"_s, u"ZVQ"_s}, u"Desk1"_s, data::Role::Desk, u"desk password"_s);
        TableCursor members(m_path, data::memberTable());
        save(members, {u"1"_s, u"Asha Rao"_s});
        save(members, {u"2"_s, u"Bilal Khan"_s});
        TableCursor fees(m_path, data::feesTable());
        save(fees, {u"1"_s, u"Asha Rao"_s, u"1500"_s, u"Monthly"_s});
        save(fees, {u"2"_s, u"Bilal Khan"_s, u"15000"_s, u"Yearly"_s});
        save(fees, {u"1"_s, u"Asha Rao"_s, u"1500"_s, u"Monthly"_s});
        TableCursor trainers(m_path, data::trainerTable());
        save(trainers, {u"1"_s, u"Farah Ali"_s});
        TableCursor equipment(m_path, data::equipmentTable());
        save(equipment, {u"Bench"_s, u"Strength"_s, u"12000"_s});
        save(equipment, {u"Rower"_s, u"Cardio"_s, u"45000"_s});
    }

    void cleanup()
    {
        data::signOut();
        data::setSettingsOverride({});
    }

    // A REPLACE removes the row it collides with unseen by the delete triggers: the history
    // would show a second insert and no delete, and the covers would count the row that went.
    // Each is refused, naming the table, and nothing changes.
    void refusesWhatWouldSlipPastTheTriggers_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        const auto row = [](const char *name, const QString &table, const QString &sql) {
            QTest::newRow(name) << sql << table;
        };
        row("REPLACE over a fee row", u"fees"_s,
            u"REPLACE INTO fees (id, \"Member ID\", \"Member Name\", \"Fees\", \"Substription\", "
            "\"Paid On\") VALUES (1, 2, 'Bilal Khan', 99, 'Yearly', '2020-01-01')"_s);
        row("INSERT OR REPLACE over a member", u"member"_s,
            u"INSERT OR REPLACE INTO member (id, \"Member ID\", \"Member Name\") VALUES (1, 9, "
            "'Someone')"_s);
        row("INSERT OR REPLACE over a trainer", u"trainner"_s,
            u"INSERT OR REPLACE INTO trainner (id, \"Trainner Name\") VALUES (1, 'Someone')"_s);
        row("REPLACE over equipment", u"equipment"_s,
            u"REPLACE INTO equipment (id, \"Equipment Name\") VALUES (2, 'Rowing machine')"_s);
        row("an upsert on a member's key", u"member"_s,
            u"INSERT INTO member (id, \"Member ID\") VALUES (1, 5) ON CONFLICT (id) DO UPDATE SET "
            "\"Member ID\" = 5"_s);
        row("UPDATE OR REPLACE onto another fee row's key", u"fees"_s,
            u"UPDATE OR REPLACE fees SET id = 2 WHERE id = 1"_s);
        row("a member's key changed", u"member"_s, u"UPDATE member SET id = 100 WHERE id = 1"_s);
        row("a piece of equipment's rowid changed", u"equipment"_s,
            u"UPDATE equipment SET rowid = 100 WHERE id = 1"_s);
        row("INSERT OR REPLACE over an account's key", u"accounts"_s,
            u"INSERT OR REPLACE INTO accounts (id, name, role, password_hash, password_set) VALUES "
            "(1, 'Intruder', 'Manager', 'x', 'now')"_s);
        row("INSERT OR REPLACE over an account's name", u"accounts"_s,
            u"INSERT OR REPLACE INTO accounts (name, role, password_hash, password_set) VALUES "
            "('Manager', 'Manager', 'x', 'now')"_s);
        row("UPDATE OR REPLACE onto another account's name", u"accounts"_s,
            u"UPDATE OR REPLACE accounts SET name = 'Manager' WHERE name = 'Desk1'"_s);
    }
    void refusesWhatWouldSlipPastTheTriggers()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        const QStringList before = everything(m_path);
        const QString said = anotherProgramRuns(m_path, sql);
        QVERIFY2(said.contains(u"the table %1 refuses"_s.arg(table)), qPrintable(said));
        QCOMPARE(everything(m_path), before);
    }

    // What other programs may well do still works, and is recorded and counted: rows added with
    // a key of the file's or one of their own, changed, removed, and a REPLACE of a key nobody
    // has.
    void takesOtherProgramsOrdinaryChanges()
    {
        for (const QString &sql :
            {
                u"INSERT INTO member (\"Member ID\", \"Member Name\") VALUES (3, 'Chen Wei')"_s,
                u"INSERT INTO fees (id, \"Member ID\", \"Fees\", \"Substription\") VALUES (50, 3, "
                "150000, 'Monthly')"_s,
                u"REPLACE INTO fees (id, \"Member ID\", \"Fees\", \"Substription\") VALUES (51, 3, "
                "150000, 'Yearly')"_s,
                u"UPDATE member SET \"Member Name\" = 'Asha R. Rao' WHERE id = 1"_s,
                u"UPDATE fees SET \"Fees\" = 160000 WHERE id = 1"_s,
                u"DELETE FROM fees WHERE id = 3"_s,
                u"UPDATE accounts SET name = 'Front desk' WHERE name = 'Desk1'"_s,
            })
            QVERIFY2(anotherProgramRuns(m_path, sql).isEmpty(), qPrintable(sql));
        const QStringList kept = keptCovers(RawDb(m_path));
        QCOMPARE(kept, coversFromTheRows(m_path));
        QVERIFY2(kept.filter(u"3|1|Chen Wei|2|51|"_s).size() == 1, qPrintable(kept.join(u' ')));
        QCOMPARE(RawDb(m_path).value(u"SELECT count(*) FROM history WHERE table_name = 'fees' "
                                     "AND row_key IN (50, 51) AND action = 'insert'"_s),
            u"2"_s);
    }

    // A month's total of fees is kept exact, whoever changes the fee rows: a change that would
    // take it past the range of whole numbers is refused, the payment that would and the
    // removal of a payment that would alike, never rounded; the totals stay those of the rows.
    void monthlyTotalsStayExact()
    {
        TableCursor fees(m_path, data::feesTable());
        const auto pay = [&](const QString &amount) {
            return errorFrom([&] { save(fees, {u"3"_s, u"Chen Wei"_s, amount, u"Weekly"_s}); });
        };
        QCOMPARE(pay(u"92233720368547758.07"_s), QString()); // the largest amount
        const QString past = pay(u"0.01"_s);
        QVERIFY2(past.contains(u"add up past the largest amount"_s), qPrintable(past));
        QCOMPARE(pay(u"-0.10"_s), QString());
        QCOMPARE(pay(u"0.05"_s), QString());
        const QString remove = errorFrom([&] {
            QVERIFY(fees.moveTo(
                RawDb(m_path).value(u"SELECT id FROM fees WHERE \"Fees\" = -10"_s).toLongLong()));
            fees.deleteCurrent();
        });
        QVERIFY2(remove.contains(u"add up past the largest amount"_s), qPrintable(remove));
        // Without a period, as the weekly ones, counted apart from Monthly and Yearly.
        QVERIFY(anotherProgramRuns(
            m_path, u"INSERT INTO fees (\"Member ID\", \"Fees\") VALUES (4, 100)"_s)
                    .contains(u"add up past the largest amount"_s));
        QCOMPARE(
            RawDb(m_path).value(u"SELECT count(*) FROM fees WHERE \"Member ID\" = 3"_s), u"3"_s);
        QCOMPARE(RawDb(m_path).value(u"SELECT typeof(amount) || ' ' || amount FROM fee_months "
                                     "WHERE period = ''"_s),
            u"integer 9223372036854775802"_s);
        QCOMPARE(keptCovers(RawDb(m_path)), coversFromTheRows(m_path));
    }

    // A file of layout 11 that other programs wrote past the triggers: a REPLACE over a fee row
    // left the covers counting the row it removed, and a total that passed the whole numbers
    // became a REAL that drifted from the rows when the payment went again. Its upgrade makes
    // what the reports read again from the rows, and from then on a REPLACE is refused.
    void theUpgradeMendsWhatSlippedPast_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("REPLACE over a fee row")
            << QStringList {u"REPLACE INTO fees (id, \"Member ID\", \"Member Name\", \"Fees\", "
                            "\"Substription\", \"Paid On\") VALUES (1, 3, 'Chen Wei', 150000, "
                            "'Yearly', '2027-01-04')"_s};
        QTest::newRow("a total past the whole numbers and back")
            << QStringList {u"INSERT INTO fees (id, \"Member ID\", \"Fees\", \"Substription\", "
                            "\"Paid On\") VALUES (90, 4, 9223372036854775000, 'Monthly', "
                            "'2027-01-04')"_s,
                   u"DELETE FROM fees WHERE id = 90"_s};
    }
    void theUpgradeMendsWhatSlippedPast()
    {
        QFETCH(QStringList, statements);
        const QString path = placedFixture(u"layout-11.sqlite"_s, *m_dir);
        const RawDb raw(path);
        const QStringList atFirst = keptCovers(raw);
        for (const QString &sql : statements)
            QVERIFY2(anotherProgramRuns(path, sql).isEmpty(), qPrintable(sql));
        QVERIFY(keptCovers(raw) != atFirst);
        {
            TableCursor opened(path, data::memberTable());
        }
        const QStringList kept = keptCovers(raw);
        QCOMPARE(kept, coversFromTheRows(path));
        QCOMPARE(
            raw.value(u"SELECT strict FROM pragma_table_list WHERE name = 'fee_months'"_s), u"1"_s);
        QVERIFY(!anotherProgramRuns(path, statements.first()).isEmpty());
    }

    // A file whose fee rows of one month add up past the whole numbers (written before the
    // totals were kept exact) cannot have an exact total: its upgrade says so and leaves it as
    // it was.
    void aMonthPastTheWholeNumbersIsNotRounded()
    {
        const QString path = placedFixture(u"layout-11.sqlite"_s, *m_dir);
        for (const int id : {90, 91})
            QVERIFY(anotherProgramRuns(path,
                u"INSERT INTO fees (id, \"Member ID\", \"Fees\", \"Substription\", \"Paid On\") "
                "VALUES (%1, 4, 9223372036854775000, 'Monthly', '2027-01-04')"_s.arg(id))
                        .isEmpty());
        const QByteArray bytes = contents(path);
        const QString refused = errorFrom([&] { TableCursor opened(path, data::memberTable()); });
        QVERIFY2(refused.contains(u"add up past the largest amount"_s), qPrintable(refused));
        QVERIFY2(refused.contains(u"was left as it was"_s), qPrintable(refused));
        QCOMPARE(contents(path), bytes);
    }
};

TORVANE_TEST(OtherProgramsTest);

#include "otherprograms_test.moc"
