/*
 * Checks that the database itself keeps a history of the changes to its rows, and that this
 * history resists editing and is made again when it is missing. Each test function gets a new
 * database with Manager logged in, writes through TableCursor or, as another program would, with
 * SQL through RawDb, then reads the history back with changesIn as lines of text, newest first.
 * The flag m_server picks the kind of database and the SQL that goes with it, so one set of tests
 * serves both a SQLite file and a PostgreSQL server.
 */
#include "data/accounts.h"
#include "data/cursor.h"
#include "data/history.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/history.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::changesIn;
using torvane::testing::errorFrom;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {
// The login that changes saved through a cursor must carry, since init() logs in as the manager
// before each test.
const QString login = QStringLiteral("Manager");

// Fills the cursor's current row by column position and saves it. For a new row the caller calls
// addNew() first; columns beyond the end of values are not touched.
void write(TableCursor &cursor, const QStringList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        // Only a null string is skipped. An empty one, such as u""_s, is not null and would be set
        // as a value.
        if (!values.at(i).isNull())
            cursor.setField(i, values.at(i));
    }
    cursor.update();
}
} // namespace

/// The database records every change to the tables by itself, on a file; ServerHistoryTest
/// does the same on a server.
class HistoryTest : public QObject
{
    Q_OBJECT

public:
    explicit HistoryTest(bool server = false)
        : m_server(server)
    { }

private:
    const bool m_server;
    // Replaced by init() for each test, which deletes the folder before it. It is needed on a
    // server too, as the login is given its path.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A file's path or a server database's URI; the cursors, RawDb and changesIn take either.
    QString m_path;

    // The statements that remove the history whole, as a database from before it lacks it.
    QStringList historyRemoved() const
    {
        // The order matters on a server: PostgreSQL refuses to drop a function that a trigger
        // still uses, so the triggers and the table go before the functions.
        QStringList drop;
        for (const data::TableLayout *table : data::allTables()) {
            // A server has one trigger called history on each table. A SQLite trigger answers to
            // one event and its name is unique in the whole database, so a file has three per
            // table: fees gives fees_history_insert, fees_history_update and fees_history_delete.
            if (m_server)
                drop << u"DROP TRIGGER history ON %1"_s.arg(table->name);
            else
                for (const QString &event : {u"insert"_s, u"update"_s, u"delete"_s})
                    drop << u"DROP TRIGGER %1_history_%2"_s.arg(table->name, event);
        }
        drop << u"DROP TABLE history"_s;
        if (m_server)
            drop << u"DROP FUNCTION torvane_history()"_s
                 << u"DROP FUNCTION torvane_history_kept()"_s;
        else
            drop << u"DROP TABLE history_operator"_s;
        return drop;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so no test sees
    // another's history.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_server ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
                          : m_dir->filePath(QStringLiteral("database1.sqlite"));
        torvane::testing::logInAsManager(m_path, m_dir->path());
    }

    // Runs after a failed test as well. The login and the settings override are not held by this
    // object, so without this they would carry over into the next test.
    void cleanup()
    {
        data::signOut();
        data::setSettingsOverride({});
    }

    // A null value in a row leaves its column without a value.
    void recordsInsertUpdateDelete_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("row");
        // The position of the one column that is changed after the insert; changedTo is its new
        // text. The three columns after that hold only the last part of the expected lines, the
        // list of changes.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("changedTo");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<QString>("deleted");
        // An insert and a delete list every column, even one without a value: Age is null here and
        // reads "Age=->-", nothing before and nothing after. An update lists only what changed,
        // and the delete shows the row as last saved, with 14 Hill Road.
        QTest::newRow("member")
            << u"member"_s
            << QStringList {u"5"_s, u"Asha Rao"_s, u"12 Hill Road"_s, u"61.5"_s, u"Female"_s,
                   QString()}
            << int(data::member::Address) << u"14 Hill Road"_s
            << u"Member ID=->5,Member Name=->Asha Rao,Address=->12 Hill Road,Weight=->61.5,"
               "Gender=->Female,Age=->-"_s
            << u"Address=12 Hill Road>14 Hill Road"_s
            << u"Member ID=5>-,Member Name=Asha Rao>-,Address=14 Hill Road>-,Weight=61.5>-,"
               "Gender=Female>-,Age=->-"_s;
        // Saving empty text clears the column: Age goes from 41 to no value, "Age=41>-", and the
        // delete then finds nothing there, "Age=->-".
        QTest::newRow("trainner") << u"trainner"_s
                                  << QStringList {u"3"_s, u"Ravi"_s, u"98450 12345"_s,
                                         u"ravi@example.org"_s, u"41"_s, u"82.5"_s}
                                  << int(data::trainer::Age) << u""_s
                                  << u"Trainner ID=->3,Trainner Name=->Ravi,Phone No=->98450 12345,"
                                     "Email=->ravi@example.org,Age=->41,Weight=->82.5"_s
                                  << u"Age=41>-"_s
                                  << u"Trainner ID=3>-,Trainner Name=Ravi>-,Phone No=98450 12345>-,"
                                     "Email=ravi@example.org>-,Age=->-,Weight=82.5>-"_s;
        // Amounts are compared as text, so 0.10 must keep its last zero. The row gives no Paid On,
        // yet the insert must show it filled with today's date.
        QTest::newRow("fees, exact money")
            << u"fees"_s << QStringList {u"5"_s, u"Asha Rao"_s, u"99999999999.99"_s, u"Monthly"_s}
            << int(data::fee::Amount) << u"0.10"_s
            << u"Member ID=->5,Member Name=->Asha Rao,Fees=->99999999999.99,Substription=->Monthly,"
               "Paid On=->%1"_s.arg(QDate::currentDate().toString(Qt::ISODate))
            << u"Fees=99999999999.99>0.10"_s
            << u"Member ID=5>-,Member Name=Asha Rao>-,Fees=0.10>-,Substription=Monthly>-,Paid "
               "On=%1>-"_s.arg(QDate::currentDate().toString(Qt::ISODate));
        QTest::newRow("equipment")
            << u"equipment"_s
            << QStringList {u"Bench"_s, u"Manual"_s, u"1499.99"_s, u"2024-03-05"_s}
            << int(data::equipment::PurchaseDate) << u"2024-12-31"_s
            << u"Equipment Name=->Bench,Equipment Type=->Manual,Rupees=->1499.99,"
               "Purchase Date=->2024-03-05"_s
            << u"Purchase Date=2024-03-05>2024-12-31"_s
            << u"Equipment Name=Bench>-,Equipment Type=Manual>-,Rupees=1499.99>-,"
               "Purchase Date=2024-12-31>-"_s;
    }
    void recordsInsertUpdateDelete()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, row);
        QFETCH(int, column);
        QFETCH(QString, changedTo);
        QFETCH(QString, inserted);
        QFETCH(QString, updated);
        QFETCH(QString, deleted);
        const data::TableLayout &layout = *data::tableNamed(table);
        TableCursor cursor(m_path, layout);
        cursor.addNew();
        // After a save the cursor stays on the row, so the edits and the delete below act on this
        // same row without looking it up.
        write(cursor, row);
        cursor.setField(column, changedTo);
        cursor.update();
        // A save that changes nothing visible is still an update of the row.
        cursor.setField(column, changedTo);
        cursor.update();
        cursor.deleteCurrent();

        const QString prefix = table + u'|' + login + u'|';
        // Four saves give four lines, the last one first. The repeated save has an empty list of
        // changes, so its line ends right after the login.
        QCOMPARE(changesIn(m_path),
            QStringList({QStringLiteral("delete|") + prefix + deleted,
                QStringLiteral("update|") + prefix, QStringLiteral("update|") + prefix + updated,
                QStringLiteral("insert|") + prefix + inserted}));
        const RawDb raw(m_path);
        // The key is the database's own number for the row, not the Member ID: the member row has
        // ID 5 but key 1. This reads the table directly, without the filtering in changesIn, so
        // any rows left by the login must match as well.
        QCOMPARE(raw.rows(QStringLiteral("SELECT DISTINCT desk, row_key FROM history")),
            QStringList {data::deskName() + QStringLiteral("|1")});
    }

    // Another program writes without saying who it is: its changes are recorded all the
    // same, with no login on a file and the server's user on a server, even right after this
    // program's own save.
    void recordsAnotherProgramsChanges()
    {
        {
            TableCursor cursor(m_path, data::memberTable());
            cursor.addNew();
            write(cursor, {u"1"_s, u"Ana"_s});
        }
        const RawDb raw(m_path);
        QVERIFY(
            raw.exec(u"INSERT INTO member (\"Member ID\", \"Member Name\") VALUES (2, 'Bea')"_s));
        QVERIFY(raw.exec(QStringLiteral("UPDATE member SET \"Age\" = 30 WHERE \"Member ID\" = 1")));
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM member WHERE \"Member ID\" = 2")));
        // On a file the login is empty, so such a line reads "delete|member||Member ID=2>-" and so
        // on.
        const QString other = m_server ? QStringLiteral("torvane_admin") : QString();
        QCOMPARE(changesIn(m_path),
            QStringList({u"delete|member|"_s + other
                    + u"|Member ID=2>-,Member Name=Bea>-,Address=->-,Weight=->-,Gender=->-,Age=->-"_s,
                u"update|member|"_s + other + u"|Age=->30"_s,
                u"insert|member|"_s + other
                    + u"|Member ID=->2,Member Name=->Bea,Address=->-,Weight=->-,Gender=->-,Age=->-"_s,
                u"insert|member|Manager|Member ID=->1,Member Name=->Ana,Address=->-,Weight=->-,"
                "Gender=->-,Age=->-"_s}));
        // The save through the cursor must leave no row behind in this table, which only a file
        // has.
        if (!m_server)
            QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM history_operator")), u"0"_s);
    }

    // A database made by an earlier build, without the history, gains it when next opened.
    void aDatabaseWithoutTheHistoryGainsIt()
    {
        {
            // Opened and closed at once, so that no cursor is open while the statements below take
            // the database apart.
            TableCursor made(m_path, data::memberTable());
        }
        // Nor did such a build write a layout number, nor keep payment dates and covers.
        const QStringList unnumbered = torvane::testing::sinceTheNumbers(m_server)
            + (m_server
                    ? QStringList {u"DROP TABLE torvane_layout"_s}
                    : QStringList {u"PRAGMA user_version = 0"_s, u"PRAGMA application_id = 0"_s});
        const RawDb raw(m_path);
        for (const QString &statement : historyRemoved() + unnumbered)
            QVERIFY2(raw.exec(statement), qPrintable(statement));

        TableCursor cursor(m_path, data::memberTable());
        cursor.addNew();
        write(cursor, {u"7"_s});
        // Exactly one line, with no "begun" row: without a layout number the database counts as
        // one that never had a history, so nothing is reported as removed.
        QCOMPARE(changesIn(m_path),
            QStringList {u"insert|member|Manager|Member ID=->7,Member Name=->-,Address=->-,"
                         u"Weight=->-,Gender=->-,Age=->-"_s});
    }

    // Neither this program nor any other may change or remove what the history holds.
    void historyCannotBeChanged_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("update") << u"UPDATE history SET login = 'someone'"_s;
        QTest::newRow("delete") << u"DELETE FROM history"_s;
        QTest::newRow("delete one") << u"DELETE FROM history WHERE action = 'insert'"_s;
        // An insert naming a row that is there must not replace it (on a file, the replace's
        // own delete fires no delete trigger).
        const QString forged = m_server
            ? u"INSERT INTO history (id, at, table_name, row_key, action) OVERRIDING SYSTEM VALUE "_s
            : u"INSERT OR REPLACE INTO history (id, at, table_name, row_key, action) "_s;
        // Selecting the ids from the history itself makes every inserted row clash with one that
        // is there. On a server, OVERRIDING SYSTEM VALUE lets the statement give an id even where
        // the column generates its own.
        QTest::newRow("insert or replace")
            << forged + u"SELECT id, at, table_name, row_key, 'forged' FROM history"_s;
        QTest::newRow("replace a row by its key")
            << (m_server ? forged
                         : u"REPLACE INTO history (id, at, table_name, row_key, action) "_s)
                + u"VALUES (1, '2020-01-01T00:00:00Z', 'member', 1, 'forged')"_s;
        // On a clash this turns the insert into an update of the existing row, a third way to
        // rewrite it.
        QTest::newRow("upsert") << forged
                + u"VALUES (1, '2020-01-01T00:00:00Z', 'member', 1, 'insert') ON CONFLICT (id) "
                  u"DO UPDATE SET login = 'forged'"_s;
    }
    void historyCannotBeChanged()
    {
        QFETCH(QString, sql);
        TableCursor cursor(m_path, data::memberTable());
        cursor.addNew();
        write(cursor, {u"1"_s, u"Ana"_s});
        const QStringList before = changesIn(m_path);
        // Makes sure there is a line to protect; otherwise the comparison at the end could pass
        // with two empty lists.
        QCOMPARE(before.size(), 1);
        const RawDb raw(m_path);
        QVERIFY(!raw.exec(sql));
        // TRUNCATE fires no row-level delete trigger in PostgreSQL, so refusing DELETE does not
        // cover it. SQLite has no such statement.
        if (m_server)
            QVERIFY(!raw.exec(QStringLiteral("TRUNCATE history")));
        QCOMPARE(changesIn(m_path), before);
    }

    // A history someone removed, or whose triggers they removed, is made again when the
    // database is next opened, and its first row says so; changes go on being recorded.
    void aRemovedHistoryIsBegunAgainAndSaysSo_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("the table") << QStringList {u"DROP TABLE history"_s};
        // The lost trigger is on fees while the test writes only to member, so the loss must be
        // noticed on opening, not through a missing change.
        QTest::newRow("a trigger") << QStringList {
            m_server ? u"DROP TRIGGER history ON fees"_s : u"DROP TRIGGER fees_history_update"_s};
        // A database that carries the layout number of one with a history had one.
        QTest::newRow("all of it") << historyRemoved();
    }
    void aRemovedHistoryIsBegunAgainAndSaysSo()
    {
        QFETCH(QStringList, statements);
        {
            TableCursor cursor(m_path, data::memberTable());
            cursor.addNew();
            write(cursor, {u"1"_s, u"Ana"_s});
        }
        const RawDb raw(m_path);
        for (const QString &statement : statements)
            QVERIFY2(raw.exec(statement), qPrintable(statement));
        TableCursor cursor(m_path, data::memberTable());
        cursor.addNew();
        write(cursor, {u"2"_s, u"Bea"_s});
        QStringList changes = changesIn(m_path);
        // Dropping the table loses Ana's line, leaving "begun" and Bea's insert, 2 lines. Dropping
        // only a trigger keeps it, which makes 3. Either way "begun" comes just before Bea's
        // insert, at index 1.
        QCOMPARE(changes.size(), statements.join(u' ').contains(u"TABLE"_s) ? 2 : 3);
        QCOMPARE(changes.at(1).section(u'|', 0, 1), u"begun|history"_s);
        QVERIFY(changes.at(0).startsWith(u"insert|member|Manager|Member ID=->2"_s));
        // Shown whatever the filter asks for.
        data::HistoryFilter filter;
        filter.table = u"fees"_s;
        // No fee was ever saved, so "begun" is the only line that can come back. value(0) gives an
        // empty string if there is none, and the comparison fails instead of the program.
        QCOMPARE(changesIn(m_path, filter).value(0).section(u'|', 0, 1), u"begun|history"_s);
        // Opened again, nothing more is said.
        TableCursor again(m_path, data::feesTable());
        QCOMPARE(changesIn(m_path).size(), changes.size());
    }

    void filtersTheHistory()
    {
        TableCursor members(m_path, data::memberTable());
        TableCursor fees(m_path, data::feesTable());
        members.addNew();
        write(members, {u"1"_s, u"Ana"_s});
        members.addNew();
        write(members, {u"2"_s, u"Bea"_s});
        fees.addNew();
        write(fees, {u"1"_s, u"Ana"_s, u"10"_s});
        data::HistoryFilter filter;
        filter.table = QStringLiteral("member");
        QCOMPARE(changesIn(m_path, filter).size(), 2);
        // The table set above still applies, so both conditions narrow the result together, to
        // Bea's insert alone.
        filter.row = 2;
        QCOMPARE(changesIn(m_path, filter).value(0).section(u'|', 3).section(u',', 0, 1),
            QStringLiteral("Member ID=->2,Member Name=->Bea"));
        filter = {};
        // A minute either side of now keeps the result clear of the time the saves take: all three
        // fall after the first limit and none after the second.
        filter.since = QDateTime::currentDateTimeUtc().addSecs(-60);
        QCOMPARE(changesIn(m_path, filter).size(), 3);
        filter.since = QDateTime::currentDateTimeUtc().addSecs(60);
        QCOMPARE(changesIn(m_path, filter), QStringList());
        filter = {};
        // Although a "begun" row gives history as its table, that is not a name to filter by, and
        // asking for it is an error, not an empty result.
        filter.table = QStringLiteral("history");
        QCOMPARE(
            errorFrom([&] { changesIn(m_path, filter); }), u"There is no table \"history\"."_s);
    }
};

// Adds no tests of its own: Qt Test finds the inherited private slots through the meta-object, so
// each test in the base class runs here too, with m_server true.
class ServerHistoryTest : public HistoryTest
{
    Q_OBJECT

public:
    ServerHistoryTest()
        : HistoryTest(true)
    { }
};

TORVANE_TEST(HistoryTest);
TORVANE_TEST(ServerHistoryTest);

#include "history_test.moc"
