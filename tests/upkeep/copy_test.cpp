#include "core/error.h"
#include "data/accounts.h"
#include "data/bulk.h"
#include "data/cursor.h"
#include "data/history.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"
#include "tests/upkeep/sample.h"
#include "upkeep/copy.h"
#include "upkeep/history.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::allRows;
using torvane::testing::countsLine;
using torvane::testing::errorFrom;
using torvane::testing::fill;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {

// The history as --history prints it, newest first.
QStringList historyLines(const QString &location)
{
    QStringList lines;
    data::BulkSession(location).forEachChange(
        {}, [&](const data::HistoryEntry &entry) { lines << torvane::upkeep::historyLine(entry); });
    return lines;
}

// Each fee row's payment day, and each member ID's cover, the payments per month and the
// fees-due counts, made from them.
QStringList paymentDays(const QString &location)
{
    // Days are cast to text and nulls become empty strings, so a file and a server give the same
    // lines: a fee with no day reads "2|", one with a day "1|2023-01-31". Each query sorts its
    // rows, because the lists are compared position by position.
    const RawDb raw(location);
    QStringList counts;
    for (const qint64 count : countsLine(data::Reports(location).dueCounts(7)))
        counts << QString::number(count);
    return raw.rows(QStringLiteral("SELECT id, coalesce(CAST(\"Paid On\" AS TEXT), '') FROM fees "
                                   "ORDER BY id"))
        + raw.rows(QStringLiteral("SELECT member_id, coalesce(CAST(paid_until AS TEXT), '') FROM "
                                  "member_cover ORDER BY member_id"))
        + raw.rows(QStringLiteral("SELECT month, period, payments FROM fee_months ORDER BY month, "
                                  "period"))
        + counts;
}

// The row keys and the version numbers behind the optimistic lock. They are compared on their own
// so that a copy which renumbered rows or restarted their versions would fail.
QStringList keysAndVersions(const QString &location, const QString &table)
{
    return RawDb(location).rows(
        QStringLiteral("SELECT id, version FROM \"%1\" ORDER BY id").arg(table));
}

} // namespace

/// --copy-to: a club's records moved from a file to a server and back.
class CopyTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Qt Test runs all the test functions on one object, so this count goes on from test to test
    // and no two file names in the shared directory are alike.
    int m_files = 0;

    // A server location is a newly made database; a file location is only an unused path, at which
    // nothing is created here. Calling it twice never gives the same place, so a test must keep
    // the string it got.
    QString location(bool server)
    {
        return server ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
                      : m_dir.filePath(QStringLiteral("copy%1.sqlite").arg(++m_files));
    }

private Q_SLOTS:
    // Qt Test pairs this with copiesEveryRow by the _data suffix and runs that test once for each
    // row below.
    void copiesEveryRow_data()
    {
        QTest::addColumn<bool>("fromServer");
        QTest::addColumn<bool>("toServer");
        QTest::newRow("file to server") << false << true;
        QTest::newRow("server to file") << true << false;
        QTest::newRow("file to file") << false << false;
    }

    void copiesEveryRow()
    {
        QFETCH(bool, fromServer);
        QFETCH(bool, toServer);
        const QString from = location(fromServer);
        const QString to = location(toServer);
        data::setOperator(QStringLiteral("Manager"));
        // A failed QVERIFY or QCOMPARE returns from the function at once, so the operator is
        // cleared by a guard; otherwise the name would stay set for the tests that follow.
        const auto noOperator = qScopeGuard([] { data::setOperator({}); });
        fill(from);
        // A day of its own, and none, as rows from before the payment days have.
        {
            // The inner scope ends this connection before the copy begins.
            const RawDb raw(from);
            QVERIFY(raw.exec(
                QStringLiteral("UPDATE fees SET \"Paid On\" = '2023-01-31' WHERE id = 1")));
            QVERIFY(raw.exec(QStringLiteral("UPDATE fees SET \"Paid On\" = NULL WHERE id = 2")));
        }
        // Gathers the progress calls. The comparison further down allows exactly one call for each
        // table, made with its full count, as in "member 3/3".
        QStringList seen;
        torvane::upkeep::HistoryCopy history;
        const QList<torvane::upkeep::TableCopy> copied = torvane::upkeep::copyDatabase(
            from, to,
            [&](const QString &table, qint64 done, qint64 total) {
                seen << QStringLiteral("%1 %2/%3").arg(table).arg(done).arg(total);
            },
            torvane::upkeep::Into::Empty, &history);

        // The results come in copying order, trainner, member, fees, equipment, which is why index
        // 1 is the member table.
        QCOMPARE(copied.size(), 4);
        QCOMPARE(copied.at(1).table, QStringLiteral("member"));
        QCOMPARE(copied.at(1).rows, 3);
        QCOMPARE(copied.at(1).checksum.size(), 16);
        QCOMPARE(seen,
            QStringList({QStringLiteral("trainner 1/1"), QStringLiteral("member 3/3"),
                QStringLiteral("fees 3/3"), QStringLiteral("equipment 2/2")}));
        QCOMPARE(allRows(to), allRows(from));
        for (const data::TableLayout *table : data::allTables())
            QCOMPARE(keysAndVersions(to, table->name), keysAndVersions(from, table->name));
        QCOMPARE(paymentDays(to), paymentDays(from));
        QVERIFY(paymentDays(from).contains(QStringLiteral("1|2023-01-31")));

        // The history comes along as it was (times, who, values), not as new inserts.
        QVERIFY(history.carried);
        // The sample's history is read after the copy, so this also shows that the number of
        // changes reported matches what the source holds.
        const QStringList changes = historyLines(from);
        QCOMPARE(history.rows, changes.size());
        QCOMPARE(historyLines(to), changes);

        // Copied both ways, the checksums agree: the same records whatever holds them.
        const QString back = location(!toServer);
        // The way back goes to the other kind of database than the first target, so even the file
        // to file case ends on a server. No history argument is passed this time, yet the history
        // must still arrive.
        const QList<torvane::upkeep::TableCopy> again = torvane::upkeep::copyDatabase(to, back);
        for (int i = 0; i < copied.size(); ++i)
            QCOMPARE(again.at(i).checksum, copied.at(i).checksum);
        QCOMPARE(historyLines(back), changes);
        QCOMPARE(paymentDays(back), paymentDays(from));

        // New rows go after the copied ones, and the copy's optimistic lock goes on.
        TableCursor members(to, data::memberTable());
        members.addNew();
        // This is the club's own member ID, not the row key; the key is left for the database to
        // give.
        members.setField(data::member::Id, QStringLiteral("9"));
        members.update();
        // Three members were copied, but the new key is 5 and not 4: numbering goes on from the
        // keys brought over, not from the number of rows.
        QCOMPARE(
            RawDb(to).value(QStringLiteral("SELECT max(id) FROM member")), QStringLiteral("5"));
    }

    // The staff come along: names, roles, active and last login, and the passwords where both
    // sides are files. Between a file and a server a password cannot travel: each account
    // arrives disabled with its password to be set, the summary says so, and once the owner
    // sets one it logs in. The factory login of a desk's settings makes no account there.
    void carriesTheStaff_data()
    {
        QTest::addColumn<bool>("fromServer");
        QTest::addColumn<bool>("toServer");
        QTest::newRow("file to file") << false << false;
        QTest::newRow("file to server") << false << true;
        QTest::newRow("server to file") << true << false;
    }

    void carriesTheStaff()
    {
        QFETCH(bool, fromServer);
        QFETCH(bool, toServer);
        const bool between = fromServer != toServer;
        const QString from = location(fromServer);
        const QString to = location(toServer);
        fill(from);
        data::setSettingsOverride(m_dir.filePath(QStringLiteral("club%1.ini").arg(m_files)));
        const auto settingsBack = qScopeGuard([] {
            data::signOut();
            data::setSettingsOverride({});
        });
        {
            data::Accounts club(from);
            QVERIFY(club.login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
            const data::Credentials manager {QStringLiteral("Manager"), QStringLiteral("ZVQ")};
            club.add(
                manager, QStringLiteral("Dana"), data::Role::Desk, QStringLiteral("dana's pass"));
            club.add(
                manager, QStringLiteral("Eli"), data::Role::Manager, QStringLiteral("eli's pass"));
            club.setActive(manager, QStringLiteral("Eli"), false);
            club.setPassword(manager, QStringLiteral("Manager"), QStringLiteral("manager's own"));
            QVERIFY(club.login(QStringLiteral("Dana"), QStringLiteral("dana's pass")));
        }
        const QList<data::Account> staff = data::Accounts(from).list();

        QProcess program;
        program.start(QStringLiteral(TORVANE_PROGRAM),
            {QStringLiteral("--database"), from, QStringLiteral("--copy-to"), to});
        QVERIFY(program.waitForFinished(60000));
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(program.exitCode() == 0,
            qPrintable(output + QString::fromUtf8(program.readAllStandardError())));
        const QString said = between
            ? QStringLiteral("staff: 3 accounts carried over, each disabled with its password to "
                             "be set, as a password cannot travel between a file and a server; "
                             "set each to be used with torvane --database '%1' --set-password "
                             "--user NAME (active before the copy: Manager, Dana)\n")
                  .arg(data::Location(to).shown())
            : QStringLiteral("staff: 3 accounts carried over with their passwords\n");
        QVERIFY2(output.contains(said), qPrintable(output));

        // Each account as it was, only disabled between engines.
        const QList<data::Account> arrived = data::Accounts(to).list();
        QCOMPARE(arrived.size(), staff.size());
        for (qsizetype i = 0; i < staff.size(); ++i) {
            QCOMPARE(arrived.at(i).name, staff.at(i).name);
            QVERIFY(arrived.at(i).role == staff.at(i).role);
            QCOMPARE(arrived.at(i).active, staff.at(i).active && !between);
            QCOMPARE(arrived.at(i).lastLogin.has_value(), staff.at(i).lastLogin.has_value());
            if (staff.at(i).lastLogin)
                QCOMPARE(arrived.at(i).lastLogin->toString(Qt::ISODate),
                    staff.at(i).lastLogin->toString(Qt::ISODate));
        }

        // The history of the accounts with its values, then (between engines) what the copy
        // changed.
        const QStringList changes = historyLines(to);
        QCOMPARE(changes.mid(between ? 3 : 0), historyLines(from));
        QVERIFY2(!changes.join(u'\n').contains(QLatin1String("(no visible change)")),
            qPrintable(changes.join(u'\n')));
        if (between)
            QVERIFY2(
                changes.first().contains(QLatin1String("accounts row 3  update  Password set: "))
                    && changes.first().endsWith(QStringLiteral("→ \"to be set\"")),
                qPrintable(changes.first()));

        // A desk whose settings still hold the factory login makes no account from it.
        data::setSettingsOverride(m_dir.filePath(QStringLiteral("other%1.ini").arg(m_files)));
        data::Accounts desk(to);
        QVERIFY(!desk.login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        QCOMPARE(desk.login(QStringLiteral("Manager"), QStringLiteral("manager's own")), !between);
        if (between)
            desk.setPasswordAsOwner(
                QStringLiteral("Manager"), QStringLiteral("set after the copy"));
        const data::Credentials manager {QStringLiteral("Manager"),
            between ? QStringLiteral("set after the copy") : QStringLiteral("manager's own")};
        QVERIFY(desk.login(manager.name, manager.password));
        QCOMPARE(desk.login(QStringLiteral("Dana"), QStringLiteral("dana's pass")), !between);
        if (between) {
            // On the Staff page a manager gives a password and enables each as two changes.
            desk.setPassword(manager, QStringLiteral("Dana"), QStringLiteral("dana's new pass"));
            QVERIFY(!desk.login(QStringLiteral("Dana"), QStringLiteral("dana's new pass")));
            desk.setActive(manager, QStringLiteral("Dana"), true);
            QVERIFY(desk.login(QStringLiteral("Dana"), QStringLiteral("dana's new pass")));
            QVERIFY(desk.login(manager.name, manager.password));
        }
        // A new account takes a key after the copied ones.
        desk.add(manager, QStringLiteral("Zoe"), data::Role::Desk, QStringLiteral("zoe's pass"));
        QVERIFY(desk.login(QStringLiteral("Zoe"), QStringLiteral("zoe's pass")));
    }

    // A copy by an earlier version left the accounts behind but carried their history: the
    // settings' login of a desk (the factory one, or one changed since) makes no account there.
    void noFirstAccountWhereAccountsWere()
    {
        const QString from = location(false);
        const QString to = location(false);
        data::setSettingsOverride(m_dir.filePath(QStringLiteral("club%1.ini").arg(m_files)));
        const auto settingsBack = qScopeGuard([] {
            data::signOut();
            data::setSettingsOverride({});
        });
        QVERIFY(data::Accounts(from).login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        torvane::upkeep::copyDatabase(from, to);
        QVERIFY(RawDb(to).exec(QStringLiteral("DELETE FROM accounts")));
        data::setSettingsOverride(m_dir.filePath(QStringLiteral("other%1.ini").arg(m_files)));
        QVERIFY(!data::Accounts(to).login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        QCOMPARE(
            RawDb(to).value(QStringLiteral("SELECT count(*) FROM accounts")), QStringLiteral("0"));
    }

    // At a large club making the covers takes a minute or more, far past the few seconds a
    // desk's statement may take: a copy into a server still ends whole. Here each cover made
    // waits two seconds, so the three members' take six.
    void aServersCoversAreMadePastTheStatementLimit()
    {
        const QString from = location(false);
        const QString to = location(true);
        fill(from);
        {
            // Opening a cursor makes the tables in the new database, and the trigger below needs
            // member_cover to exist. The tables stay empty, so the copy still accepts this target.
            TableCursor readied(to, data::memberTable());
        }
        // The function must return NEW: a BEFORE row trigger that returns null makes PostgreSQL
        // skip the insert, and the covers would be missing rather than slow.
        QVERIFY(RawDb(to).exec(QStringLiteral(
            "CREATE FUNCTION slowly() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM "
            "pg_sleep(2); RETURN NEW; END $$; CREATE TRIGGER slowly BEFORE INSERT ON member_cover "
            "FOR EACH ROW EXECUTE FUNCTION slowly()")));

        QCOMPARE(errorFrom([&] { torvane::upkeep::copyDatabase(from, to); }), QString());
        QCOMPARE(allRows(to), allRows(from));
        QCOMPARE(paymentDays(to), paymentDays(from));
    }

    void refusesATargetWithRows()
    {
        const QString from = location(false);
        const QString to = location(true);
        fill(from);
        {
            TableCursor fees(to, data::feesTable());
            fees.addNew();
            fees.setField(data::fee::MemberId, QStringLiteral("77"));
            fees.update();
        }
        const auto before = allRows(to);
        QCOMPARE(errorFrom([&] { torvane::upkeep::copyDatabase(from, to); }),
            QStringLiteral("The database at \"%1\" already holds records (1 in \"fees\"). "
                           "Torvane copies only into an empty database; nothing was copied.")
                .arg(data::Location(to).shown()));
        QCOMPARE(allRows(to), before);
    }

    // Text holding a NUL character (written by another program) cannot go to a server: the
    // copy is refused before anything is copied, naming where it is.
    void refusesTextAServerCannotStore()
    {
        const QString from = location(false);
        const QString to = location(true);
        fill(from);
        // SQLite keeps a NUL inside a text value, while PostgreSQL's text types cannot hold one.
        // Joining with char(0) puts it in the middle of the address.
        QVERIFY(RawDb(from).exec(QStringLiteral(
            "UPDATE member SET \"Address\" = 'Flat' || char(0) || '2' WHERE \"Member ID\" = 1")));
        // The message names the row by its key, which need not equal the member ID, so the key is
        // looked up.
        const QString key
            = RawDb(from).value(QStringLiteral("SELECT id FROM member WHERE \"Member ID\" = 1"));
        QCOMPARE(errorFrom([&] { torvane::upkeep::copyDatabase(from, to); }),
            QStringLiteral("Row %1 of the \"member\" table holds a NUL character in \"Address\", "
                           "which a database server cannot store. Remove it, then copy again; "
                           "nothing was copied.")
                .arg(key));
        for (const auto &rows : allRows(to))
            QCOMPARE(rows.size(), 0);
    }

    void refusesAMissingSource()
    {
        const QString missing = m_dir.filePath(QStringLiteral("none.sqlite"));
        QCOMPARE(errorFrom([&] { torvane::upkeep::copyDatabase(missing, location(false)); }),
            QStringLiteral("There is no database file at \"%1\".").arg(missing));
        // SQLite by default creates a database file when it opens a path that has none, so the
        // refusal must come without leaving an empty file behind.
        QVERIFY(!QFile::exists(missing));
    }

    void refusesToCopyOntoItself()
    {
        const QString from = location(false);
        fill(from);
        const auto before = allRows(from);
        QVERIFY(errorFrom([&] {
            torvane::upkeep::copyDatabase(from, from);
        }).contains(QLatin1String("is the database being copied")));
        QCOMPARE(allRows(from), before);
    }

    // A user that may write the tables but not the server's history copies the rows, which the
    // server records as new; the history is said not to be carried.
    void withoutTheRightToWriteTheHistoryItStays()
    {
        const QString from = location(false);
        fill(from);
        PgCluster &cluster = PgCluster::instance();
        const QString database = cluster.newDatabase();
        {
            // The owner's connection makes the tables first, since the grants below name them.
            TableCursor owner(cluster.uri(database), data::memberTable());
        }
        // The clerk may read the history but not write it. The sequences need UPDATE as well,
        // because PostgreSQL asks for that right before a sequence can be set.
        QVERIFY(RawDb(cluster.uri(database))
                    .exec(QStringLiteral(
                        "GRANT USAGE ON SCHEMA public TO clerk; GRANT SELECT, INSERT, UPDATE, "
                        "DELETE ON trainner, member, fees, equipment TO clerk; GRANT SELECT ON "
                        "history TO clerk; GRANT SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA "
                        "public TO clerk")));
        torvane::upkeep::HistoryCopy history;
        torvane::upkeep::copyDatabase(from, cluster.uri(database, QStringLiteral("clerk")), {},
            torvane::upkeep::Into::Empty, &history);
        QVERIFY(!history.carried);
        QCOMPARE(allRows(cluster.uri(database)), allRows(from));
        // Nine is the whole sample, 1 trainner, 3 member, 3 fees and 2 equipment rows, each
        // recorded by the server as an insert.
        QCOMPARE(RawDb(cluster.uri(database))
                     .value(QStringLiteral("SELECT count(*) FROM history WHERE action = 'insert'")),
            QStringLiteral("9"));
    }

    // The program's option: one line per table, the password never printed.
    void theOptionPrintsOneLinePerTable()
    {
        const QString from = location(false);
        fill(from);
        const QString database = PgCluster::instance().newDatabase();
        const QString to = QStringLiteral("postgresql://desk:%1@/%2?host=%3")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(
                                        QLatin1String(PgCluster::deskPassword))),
                                   database,
                                   QString::fromLatin1(
                                       QUrl::toPercentEncoding(PgCluster::instance().socketDir())));
        QProcess program;
        program.start(QStringLiteral(TORVANE_PROGRAM),
            {QStringLiteral("--database"), from, QStringLiteral("--copy-to"), to});
        QVERIFY(program.waitForFinished(60000));
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitCode(), 0);
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QVERIFY2(lines.at(4).startsWith(QLatin1String("history: 12 changes carried over")),
            qPrintable(output));
        QCOMPARE(lines.at(5), QStringLiteral("staff: no accounts to carry over"));
        QVERIFY2(lines.at(1).startsWith(QLatin1String("member: 3 rows copied, checksum ")),
            qPrintable(output));
        QVERIFY2(
            !output.contains(QLatin1String("secret")) && !errors.contains(QLatin1String("secret")),
            qPrintable(output + errors));
        QCOMPARE(allRows(PgCluster::instance().uri(database)), allRows(from));

        program.start(QStringLiteral(TORVANE_PROGRAM),
            {QStringLiteral("--database"), from, QStringLiteral("--copy-to=") + to});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), 1);
        const QString refused = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(refused.contains(QLatin1String("already holds records")), qPrintable(refused));
        QVERIFY2(!refused.contains(QLatin1String("secret")), qPrintable(refused));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included at the end,
// after the class is defined.
TORVANE_TEST(CopyTest);

#include "copy_test.moc"
