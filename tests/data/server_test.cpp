#include "core/error.h"
#include "data/accounts.h"
#include "data/cursor.h"
#include "data/engine/connection.h"
#include "data/names.h"
#include "data/store.h"
#include "data/tables.h"
#include "data/waiting.h"
#include "tests/data/namesfound.h"
#include "tests/data/rawdb.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::errorFrom;
using torvane::testing::namesFound;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {
PgCluster &cluster()
{
    return PgCluster::instance();
}

QString openMembers(const QString &location)
{
    return errorFrom([&] { TableCursor cursor(location, data::memberTable()); });
}

void saveMember(TableCursor &cursor, const QString &id, const QString &name)
{
    cursor.addNew();
    cursor.setField(data::member::Id, id);
    cursor.setField(data::member::Name, name);
    cursor.update();
}
} // namespace

/// What only a server brings: its address, its users' rights, and a link that can break.
class ServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A test that stopped the server and failed leaves it running for the next.
    void cleanup() { cluster().start(); }

    void refusesBadLocations_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("secret"); // never shown
        const QString socket = QString::fromLatin1(QUrl::toPercentEncoding(cluster().socketDir()));
        const QString database = cluster().newDatabase();
        const auto at = [&](const QString &userInfo, const QString &name) {
            return QStringLiteral("postgresql://%1@/%2?host=%3&port=5432")
                .arg(userInfo, name, socket);
        };
        const QString reached = QStringLiteral("\": the server cannot be reached; check that it "
                                               "is running and that the address is right.");
        QTest::newRow("no server on the socket")
            << QStringLiteral("postgresql://desk@/torvane?host=%2Fnonexistent") << reached << "";
        QTest::newRow("no server at the address")
            << QStringLiteral("postgres://desk:pa55word@127.0.0.1:1/torvane") << reached
            << "pa55word";
        QTest::newRow("wrong password") << at(QStringLiteral("desk:wrong-pa55"), database)
                                        << "it did not accept the user name or password."
                                        << "wrong-pa55";
        QTest::newRow("wrong password as a parameter")
            << at(QStringLiteral("desk"), database) + QStringLiteral("&password=wrong-pa55")
            << "it did not accept the user name or password."
            << "wrong-pa55";
        QTest::newRow("no password found") << at(QStringLiteral("stranger"), database)
                                           << "it asks for a password and none was found"
                                           << "";
        QTest::newRow("no such database")
            << at(QStringLiteral("desk"), QStringLiteral("nosuchdb"))
            << "the database named there does not exist on the server."
            << "";
        QTest::newRow("no right to create tables")
            << at(QStringLiteral("clerk"), database)
            << "The database user may not create Torvane's tables on the server"
            << "";
        QTest::newRow("malformed address")
            << QStringLiteral("postgresql://desk:s%ZZcret@club-db/torvane")
            << "is not a valid PostgreSQL address"
            << "s%ZZcret";
        QTest::newRow("unknown parameter")
            << QStringLiteral("postgresql://desk:pa55word@club-db/torvane?colour=blue")
            << "is not a valid PostgreSQL address (invalid URI query parameter: \"…\")"
            << "pa55word";
    }

    // A clear message naming what is wrong, without the password; the cursor never opens.
    void refusesBadLocations()
    {
        QFETCH(QString, location);
        QFETCH(QString, message);
        QFETCH(QString, secret);
        const QString error = openMembers(location);
        QVERIFY2(error.contains(message), qPrintable(error));
        if (!secret.isEmpty())
            QVERIFY2(!error.contains(secret), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String(PgCluster::deskPassword)), qPrintable(error));
    }

    // Typed as in a file, with a hidden identity key first and the version last.
    void makesTypedTables()
    {
        const QString location = cluster().uri(cluster().newDatabase());
        {
            TableCursor opened(location, data::equipmentTable());
        }
        const auto columns = [&](const char *table) {
            return RawDb(location).rows(
                QStringLiteral("SELECT column_name, data_type, coalesce(numeric_scale, -1), "
                               "is_identity FROM information_schema.columns WHERE table_name = "
                               "'%1' ORDER BY ordinal_position")
                    .arg(QLatin1String(table)));
        };
        QCOMPARE(columns("member"),
            QStringList({QStringLiteral("id|bigint|0|YES"), QStringLiteral("Member ID|bigint|0|NO"),
                QStringLiteral("Member Name|text|-1|NO"), QStringLiteral("Address|text|-1|NO"),
                QStringLiteral("Weight|double precision|-1|NO"),
                QStringLiteral("Gender|text|-1|NO"), QStringLiteral("Age|bigint|0|NO"),
                QStringLiteral("version|bigint|0|NO")}));
        QCOMPARE(columns("equipment"),
            QStringList({QStringLiteral("id|bigint|0|YES"),
                QStringLiteral("Equipment Name|text|-1|NO"),
                QStringLiteral("Equipment Type|text|-1|NO"), QStringLiteral("Rupees|numeric|2|NO"),
                QStringLiteral("Purchase Date|date|-1|NO"),
                QStringLiteral("version|bigint|0|NO")}));
    }

    void refusesATableWithOtherColumns()
    {
        const QString database = cluster().newDatabase();
        QVERIFY(RawDb(cluster().uri(database))
                    .exec(QStringLiteral(
                        "CREATE TABLE member (name TEXT); ALTER TABLE member OWNER TO desk")));
        QCOMPARE(openMembers(cluster().uri(database)),
            QStringLiteral("The table \"member\" on the server at \"%1\" is not a Torvane table: "
                           "its columns differ.")
                .arg(data::Location(cluster().uri(database)).shown()));
        QCOMPARE(RawDb(cluster().uri(database)).tables(), QStringList {QStringLiteral("member")});
    }

    // Once the owner has made the tables, a desk's user needs only the rights the README
    // lists: no right to create anything.
    void aDeskWithTheLeastRightsWorks()
    {
        const QString database = cluster().newDatabase();
        {
            TableCursor owner(cluster().uri(database), data::memberTable());
        }
        QVERIFY(RawDb(cluster().uri(database))
                    .exec(QStringLiteral(
                        "REVOKE ALL ON DATABASE %1 FROM PUBLIC; "
                        "GRANT CONNECT ON DATABASE %1 TO clerk; "
                        "GRANT USAGE ON SCHEMA public TO clerk; "
                        "GRANT SELECT, INSERT, UPDATE, DELETE ON trainner, member, fees, "
                        "equipment TO clerk")
                              .arg(database)));
        TableCursor clerk(cluster().uri(database, QStringLiteral("clerk")), data::memberTable());
        saveMember(clerk, QStringLiteral("1"), QStringLiteral("Ana"));
        clerk.setField(data::member::Name, QStringLiteral("Ana Maria"));
        clerk.update();
        QVERIFY(clerk.findLast(QStringLiteral("1")));
        QCOMPARE(clerk.field(data::member::Name), QStringLiteral("Ana Maria"));
        QCOMPARE(
            namesFound(clerk, QStringLiteral("ana m")), QStringList {QStringLiteral("Ana Maria")});
        // Deleting takes a manager's login, which the server checks itself.
        QCOMPARE(errorFrom([&] { clerk.deleteCurrent(); }), data::onlyManagersDelete);
        const QTemporaryDir settings;
        data::setSettingsOverride(settings.filePath(QStringLiteral("torvane.ini")));
        const auto settingsBack = qScopeGuard([] {
            data::signOut();
            data::setSettingsOverride({});
        });
        QVERIFY(data::Accounts(cluster().uri(database))
                    .login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        QVERIFY(data::Accounts(cluster().uri(database, QStringLiteral("clerk")))
                    .login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        TableCursor manager(cluster().uri(database, QStringLiteral("clerk")), data::memberTable());
        QVERIFY(manager.findLast(QStringLiteral("1")));
        manager.deleteCurrent();
        QCOMPARE(
            RawDb(cluster().uri(database)).value(QStringLiteral("SELECT count(*) FROM member")),
            QStringLiteral("0"));
        // The history is written for the desk, which may not write it itself.
        QCOMPARE(RawDb(cluster().uri(database))
                     .rows(QStringLiteral("SELECT action || ' by ' || login FROM history WHERE "
                                          "table_name = 'member' ORDER BY id")),
            QStringList({QStringLiteral("insert by clerk"), QStringLiteral("update by clerk"),
                QStringLiteral("delete by Manager")}));
    }

    // The server's index of names must join every two names the desk's search takes as one,
    // or a name typed one way is never found when stored the other: each letter or number
    // against its folded form (case, accents, compatibility forms, marks).
    void theIndexOfNamesFoldsAsTheSearch()
    {
        const QString database = cluster().newDatabase();
        {
            TableCursor owner(cluster().uri(database), data::memberTable());
        }
        const auto literal = [](QString text) {
            return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
        };
        QStringList pairs;
        for (char32_t c = 1; c <= QChar::LastValidCodePoint; ++c) {
            const QChar::Category category = QChar::category(c);
            if ((c >= 0xD800 && c <= 0xDFFF)
                || !(QChar::isLetterOrNumber(c) || category == QChar::Mark_SpacingCombining))
                continue;
            const QString typed = QString::fromUcs4(&c, 1);
            const QString folded = data::foldedForSearch(typed);
            if (folded != typed && !folded.isEmpty())
                pairs << QStringLiteral("(%1, %2)").arg(literal(typed), literal(folded));
        }
        QVERIFY(pairs.size() > 2000);
        const QString words = QStringLiteral(
            "(SELECT string_agg(w, ' ' ORDER BY w) FROM torvane_name_words(%1) AS w)");
        QCOMPARE(
            RawDb(cluster().uri(database))
                .rows(QStringLiteral("SELECT v.c || ' ' || v.f FROM (VALUES %1) AS v(c, f) "
                                     "WHERE %2 IS DISTINCT FROM %3")
                          .arg(pairs.join(QStringLiteral(", ")), words.arg(QStringLiteral("v.c")),
                              words.arg(QStringLiteral("v.f")))),
            QStringList());
    }

    // A server whose tables were made before the index of names gains it, with every name
    // already there, the first time the owner connects.
    void aServerWithoutTheIndexOfNamesGainsIt()
    {
        const QString uri = cluster().uri(cluster().newDatabase());
        {
            TableCursor owner(uri, data::memberTable());
            saveMember(owner, QStringLiteral("1"), QStringLiteral("Asha Rao"));
        }
        const RawDb raw(uri);
        QVERIFY(raw.exec(QStringLiteral(
            "DROP TRIGGER names ON member; DROP TRIGGER names_update ON member; "
            "DROP TABLE member_names; DROP FUNCTION member_names_rows(text); "
            "INSERT INTO member (\"Member ID\", \"Member Name\", \"Address\", \"Weight\", "
            "\"Gender\", \"Age\") VALUES (2, 'Ravi Kumar', '', 0, '', 0)")));
        TableCursor owner(uri, data::memberTable());
        QCOMPARE(
            namesFound(owner, QStringLiteral("rao")), QStringList {QStringLiteral("Asha Rao")});
        QCOMPARE(namesFound(owner, QStringLiteral("ravi k")),
            QStringList {QStringLiteral("Ravi Kumar")});
    }

    // The window shows a busy cursor while the program waits for the server, and only then.
    void announcesEachWait()
    {
        QList<bool> waits;
        torvane::data::setWaitingHandler([&](bool waiting) { waits << waiting; });
        const auto restore = qScopeGuard([] { torvane::data::setWaitingHandler({}); });
        TableCursor cursor(cluster().uri(cluster().newDatabase()), data::memberTable());
        saveMember(cursor, QStringLiteral("1"), QStringLiteral("Ana"));
        cursor.setField(data::member::Name, QStringLiteral("Ana Maria"));
        QCOMPARE(waits.size() % 2, 0);
        QVERIFY(waits.size() >= 4);
        for (int i = 0; i < waits.size(); ++i)
            QCOMPARE(waits.at(i), i % 2 == 0);
        waits.clear();
        cluster().stop();
        QVERIFY(!errorFrom([&] { cursor.update(); }).isEmpty());
        QCOMPARE(waits, QList<bool>({true, false}));
    }

    // A restart ends every open session; the cursor notices at its next operation and
    // connects again. While the server is away, each operation says so and changes nothing.
    void goesOnAfterTheServerRestarts()
    {
        const QString location = cluster().uri(cluster().newDatabase());
        TableCursor cursor(location, data::memberTable());
        saveMember(cursor, QStringLiteral("1"), QStringLiteral("Ana"));

        cluster().stop();
        cluster().start();
        QVERIFY(cursor.findLast(QStringLiteral("1")));
        cursor.setField(data::member::Name, QStringLiteral("Ana Maria"));
        cursor.update();

        cluster().stop();
        const QString away = errorFrom([&] { cursor.findLast(QStringLiteral("1")); });
        QVERIFY2(away.contains(QLatin1String("cannot be reached")), qPrintable(away));
        const QString saving
            = errorFrom([&] { saveMember(cursor, QStringLiteral("2"), QStringLiteral("Bo")); });
        QVERIFY2(saving.contains(QLatin1String("cannot be reached")), qPrintable(saving));
        cluster().start();

        saveMember(cursor, QStringLiteral("2"), QStringLiteral("Bo"));
        QVERIFY(cursor.findLast(QStringLiteral("1")));
        QCOMPARE(cursor.field(data::member::Name), QStringLiteral("Ana Maria"));
        QCOMPARE(RawDb(location).rows(QStringLiteral(
                     "SELECT \"Member ID\", \"Member Name\" FROM member ORDER BY id")),
            QStringList({QStringLiteral("1|Ana Maria"), QStringLiteral("2|Bo")}));
    }

    // The link breaks while the server commits: nobody can tell whether the row was written,
    // so the operator is told to look, never that it was saved.
    // A server may send a read's rows as it makes them, so one can fail after the first rows
    // are in: the read is an error, not a shorter list taken for the whole; and a statement run
    // for its effect on each row it selects fails as a whole, not at the statement after it.
    void aReadThatFailsPartWayIsAnError()
    {
        data::Connection connection(data::Location(cluster().uri(cluster().newDatabase())));
        const QString failing = u"SELECT 10 / (3 - n) FROM generate_series(1, 5) AS n"_s;
        const QString failure = u"The records could not be read: %1."_s;
        int rows = 0;
        const QString error = errorFrom([&] {
            connection.read([&] {
                QSqlQuery &query = connection.statement(failing);
                connection.exec(query, failure);
                while (connection.next(query, failure))
                    ++rows;
            });
        });
        QVERIFY2(error.contains(u"division by zero"_s), qPrintable(error));
        QVERIFY(rows < 3);
        const QString run
            = errorFrom([&] { connection.read([&] { connection.run(failing, failure); }); });
        QVERIFY2(run.contains(u"division by zero"_s), qPrintable(run));
    }

    void aCommitLostOnTheWayIsNotConfirmed()
    {
        const QString location = cluster().uri(cluster().newDatabase());
        TableCursor cursor(location, data::memberTable());
        QVERIFY(RawDb(location).exec(QStringLiteral(
            "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.\"Member Name\" = 'Cut' THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
            "END IF; RETURN NULL; END $$; "
            "CREATE CONSTRAINT TRIGGER cut AFTER INSERT OR UPDATE ON member "
            "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION cut()")));

        QCOMPARE(errorFrom([&] { saveMember(cursor, QStringLiteral("1"), QStringLiteral("Cut")); }),
            QStringLiteral("The save could not be confirmed: the connection to the database was "
                           "lost while saving. Find the record to check whether it was saved."));
        QVERIFY(!cursor.findLast(QStringLiteral("1")));
        saveMember(cursor, QStringLiteral("2"), QStringLiteral("Bo"));
        QCOMPARE(RawDb(location).rows(QStringLiteral("SELECT \"Member Name\" FROM member")),
            QStringList {QStringLiteral("Bo")});
    }
};

TORVANE_TEST(ServerTest);

#include "server_test.moc"
