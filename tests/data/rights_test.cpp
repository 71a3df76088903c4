// What a server decides itself, tried from another session of the desks' own database role, as
// anyone who has a desk's settings can: no password or secret in any statement's text or the
// server's log, no login taken over, no right of the program's that the server does not check.

#include "data/accounts.h"
#include "data/cursor.h"
#include "data/engine/accounts.h"
#include "data/engine/connection.h"
#include "data/engine/postgres/libpq.h"
#include "data/reports.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::testing::errorFrom;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {

const data::Credentials manager {u"Manager"_s, u"ZVQ"_s};
// A session of its own on database as user, past the program, as another program would open it.
class Session
{
public:
    Session(const QString &database, const QString &user, const QString &options = {})
        : m_name(QUuid::createUuid().toString())
    {
        PgCluster &cluster = PgCluster::instance();
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_name);
        db.setHostName(cluster.socketDir());
        db.setPort(PgCluster::port);
        db.setDatabaseName(database);
        db.setUserName(user);
        db.setPassword(QString::fromUtf8(
            user == u"clerk"_s ? PgCluster::clerkPassword : PgCluster::deskPassword));
        db.setConnectOptions(options);
        if (!db.open())
            qWarning() << db.lastError().text();
    }
    ~Session() { QSqlDatabase::removeDatabase(m_name); }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // The statement's error, empty when it ran; rows through each.
    QString run(const QString &sql, QStringList *rows = nullptr) const
    {
        QSqlQuery query(db());
        if (!query.exec(sql))
            return query.lastError().databaseText().isEmpty() ? query.lastError().text()
                                                              : query.lastError().databaseText();
        while (rows && query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values << query.value(i).toString();
            rows->append(values.join(u'|'));
        }
        return {};
    }

private:
    QString m_name;
};

QString serverLog()
{
    QFile log(PgCluster::instance().socketDir() + u"/server.log"_s);
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Everything in text that a login or a change must never show: the passwords typed, a bcrypt
// hash, and anything shaped like a token or a secret (64 hexadecimal digits).
QStringList secretsIn(const QString &text, const QStringList &passwords)
{
    QStringList found;
    for (const QString &password : passwords) {
        if (text.contains(password))
            found << password;
    }
    static const QRegularExpression shapes(u"\\$2[aby]\\$|[0-9a-f]{64}"_s);
    for (auto match = shapes.globalMatch(text); match.hasNext();)
        found << match.next().captured();
    return found;
}

} // namespace

class ServerRightsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    QString m_owner; // the tables' owner's location
    QString m_clerk; // the desks' role's

    // A server whose tables the owner made, with the rights the README gives the desks' role;
    // with a first manager when managed.
    void newServer(bool managed = true)
    {
        PgCluster &cluster = PgCluster::instance();
        m_database = cluster.newDatabase();
        m_owner = cluster.uri(m_database);
        m_clerk = cluster.uri(m_database, u"clerk"_s);
        {
            data::TableCursor made(m_owner, data::memberTable());
        }
        cluster.grantDeskRights(m_database);
        if (managed)
            QVERIFY(data::Accounts(m_owner).login(u"Manager"_s, u"ZVQ"_s));
        data::signOut();
    }

    static void saveMember(const QString &location, const QString &id)
    {
        data::TableCursor desk(location, data::memberTable());
        desk.addNew();
        desk.setField(data::member::Id, id);
        desk.setField(data::member::Name, u"Member "_s + id);
        desk.update();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        data::setSettingsOverride(m_dir->filePath(u"torvane.ini"_s));
    }

    void cleanup()
    {
        data::signOut();
        data::setSettingsOverride({});
    }

    // Another session of the desks' role watches the statement view during and after every
    // call that carries a password; the server logs each such call that fails. Neither ever
    // holds a password, a hash or a secret.
    void noPasswordOrSecretInStatementsOrTheLog_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("first account") << 0;
        QTest::newRow("login") << 1;
        QTest::newRow("adding an account") << 2;
        QTest::newRow("setting a password") << 3;
        QTest::newRow("the command line's password") << 4;
    }

    void noPasswordOrSecretInStatementsOrTheLog()
    {
        QFETCH(int, call);
        newServer(call != 0);
        data::Accounts accounts(m_clerk);
        data::Accounts owner(m_owner);
        if (call >= 2)
            QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        const QStringList passwords {u"ZVQ"_s, u"a new password"_s};
        const std::function<void()> calls[] = {
            [&] { QVERIFY(owner.login(u"Manager"_s, u"ZVQ"_s)); },
            [&] { QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s)); },
            [&] { accounts.add(manager, u"Dana"_s, data::Role::Desk, u"a new password"_s); },
            [&] { accounts.setPassword(manager, u"Manager"_s, u"a new password"_s); },
            [&] { owner.setPasswordAsOwner(u"Manager"_s, u"a new password"_s); },
        };

        // The call failing on the server first: the log shows its statement.
        const qsizetype logged = serverLog().size();
        PgCluster::instance().admin(m_database,
            u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
            "EXCEPTION 'refused for the test'; END $$; CREATE TRIGGER refuse BEFORE INSERT OR "
            "UPDATE ON accounts FOR EACH ROW EXECUTE FUNCTION refuse()"_s);
        QVERIFY(!errorFrom(calls[call]).isEmpty());
        const QString log = serverLog().mid(logged);
        QVERIFY2(log.contains(u"refused for the test"_s), qPrintable(log));
        QVERIFY2(log.contains(u"STATEMENT:"_s), qPrintable(log));
        QCOMPARE(secretsIn(log, passwords), QStringList());
        PgCluster::instance().admin(m_database, u"DROP TRIGGER refuse ON accounts"_s);
        if (call >= 2)
            QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));

        // Then going through, watched while it runs and once it is done (an idle session's
        // last statement stays in the view).
        // The owner's calls are watched by another session of the owner's role.
        const QString role = call == 0 || call == 4 ? u"desk"_s : u"clerk"_s;
        QStringList seen;
        std::atomic<bool> done = false;
        std::thread watcher([&] {
            Session watching(m_database, role);
            do {
                watching.run(u"SELECT query FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                             "AND query <> ''"_s,
                    &seen);
            } while (!done);
        });
        calls[call]();
        done = true;
        watcher.join();
        Session after(m_database, role);
        after.run(u"SELECT query FROM pg_stat_activity WHERE pid <> pg_backend_pid()"_s, &seen);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(secretsIn(seen.join(u'\n'), passwords), QStringList());
    }

    // The desks' role reads every statement and setting it can and presents whatever it found;
    // none of it makes its changes the manager's, even after the manager's desk quit.
    void aLoginIsNotTakenOver()
    {
        newServer();
        QVERIFY(data::Accounts(m_clerk).login(u"Manager"_s, u"ZVQ"_s));
        saveMember(m_clerk, u"1"_s);
        const QString secret = data::deskSecret();
        QVERIFY(!secret.isEmpty());

        Session thief(m_database, u"clerk"_s);
        QStringList found;
        thief.run(u"SELECT query FROM pg_stat_activity"_s, &found);
        thief.run(u"SELECT setting FROM pg_settings WHERE name LIKE 'torvane.%'"_s, &found);
        static const QRegularExpression hex(u"[0-9a-f]{64}"_s);
        QStringList tries;
        for (auto match = hex.globalMatch(found.join(u'\n')); match.hasNext();)
            tries << match.next().captured();
        QVERIFY(!tries.contains(secret));
        // Even the secret itself, were it known, ties nothing the thief does, once the desk quit.
        data::signOut();
        tries << secret;
        for (const QString &taken : std::as_const(tries)) {
            for (const char *setting : {"torvane.session", "torvane.tie"})
                thief.run(
                    u"SELECT set_config('%1', '%2', false)"_s.arg(QLatin1String(setting), taken));
        }
        QCOMPARE(thief.run(u"INSERT INTO member (\"Member ID\", \"Member Name\") VALUES (2, "
                           "'Forged')"_s),
            QString());
        QVERIFY(!thief.run(u"DELETE FROM member"_s).isEmpty());
        QCOMPARE(PgCluster::instance().admin(m_database,
                     u"SELECT login, action, row_key FROM history WHERE table_name = 'member' "
                     "ORDER BY id"_s),
            (QStringList {u"Manager|insert|1"_s, u"clerk|insert|2"_s}));
        for (const QString &taken : std::as_const(tries)) {
            QStringList opened;
            thief.run(u"SELECT torvane_session_open('%1')"_s.arg(taken), &opened);
            QCOMPARE(opened, QStringList {u"false"_s});
        }
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM member"_s), u"2"_s);
    }

    // The desk's secret ends when it quits and after 12 hours unused; a connection it tied then
    // writes nothing, and a new one is refused, with a message saying to log in again.
    void aSecretEnds()
    {
        newServer();
        QVERIFY(data::Accounts(m_clerk).login(u"Manager"_s, u"ZVQ"_s));
        data::TableCursor desk(m_clerk, data::memberTable());
        saveMember(m_clerk, u"1"_s);
        PgCluster::instance().admin(
            m_database, u"UPDATE login_secrets SET used = now() - interval '13 hours'"_s);
        const QString ended = u"The login at this desk has ended (it was not used for 12 hours, "
                              "or the desk quit); close Torvane and log in again."_s;
        desk.addNew();
        desk.setField(data::member::Id, u"2"_s);
        QCOMPARE(errorFrom([&] { desk.update(); }), ended);
        QCOMPARE(errorFrom([&] { saveMember(m_clerk, u"3"_s); }), ended);
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM member"_s), u"1"_s);

        QVERIFY(data::Accounts(m_clerk).login(u"Manager"_s, u"ZVQ"_s));
        saveMember(m_clerk, u"4"_s);
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM login_secrets WHERE used > now() - "
                                      "interval '1 hour'"_s),
            u"1"_s);
        data::signOut();
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM login_secrets WHERE used > now() - "
                                      "interval '1 hour'"_s),
            u"0"_s);
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM login_backends"_s), u"0"_s);
    }

    // The desks' role, past the program, deletes nothing, reads no income and no staff list,
    // and makes no first account; a Desk account is refused by the server too, and the owner
    // and a manager's session pass.
    void theServerChecksTheRights()
    {
        newServer(false);
        Session clerk(m_database, u"clerk"_s);
        QCOMPARE(errorFrom([&] { data::Accounts(m_clerk).login(u"Manager"_s, u"ZVQ"_s); }),
            u"This server has no staff account yet: its owner makes the first by logging in once "
            "as the owner or with torvane --set-password --user NAME."_s);
        QVERIFY(!clerk.run(u"SELECT torvane_first_account('Eve', 'x')"_s).isEmpty());
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM accounts"_s), u"0"_s);
        QVERIFY(data::Accounts(m_owner).login(u"Manager"_s, u"ZVQ"_s));
        data::Accounts(m_owner).add(manager, u"Dana"_s, data::Role::Desk, u"dana's password"_s);
        data::signOut();
        saveMember(m_owner, u"1"_s);
        saveMember(m_owner, u"2"_s);

        for (const QString &refused :
            {u"DELETE FROM member"_s, u"DELETE FROM fees"_s, u"SELECT * FROM fee_months"_s,
                u"SELECT * FROM torvane_fee_months('')"_s, u"SELECT * FROM torvane_staff()"_s})
            QVERIFY2(!clerk.run(refused).isEmpty(), qPrintable(refused));

        // A manager's desk whose account another manager made a Desk one meanwhile.
        QVERIFY(data::Accounts(m_clerk).login(u"Dana"_s, u"dana's password"_s));
        data::Accounts(m_owner).setRole(manager, u"Dana"_s, data::Role::Manager);
        QVERIFY(data::Accounts(m_clerk).login(u"Dana"_s, u"dana's password"_s));
        data::Accounts(m_owner).setRole(manager, u"Dana"_s, data::Role::Desk);
        data::TableCursor desk(m_clerk, data::memberTable());
        QVERIFY(desk.findLast(u"1"_s));
        QCOMPARE(errorFrom([&] { desk.deleteCurrent(); }), data::onlyManagersDelete);
        QCOMPARE(errorFrom([&] { data::Reports(m_clerk).income(12); }),
            u"Only a manager can see the income."_s);

        QVERIFY(data::Accounts(m_clerk).login(u"Manager"_s, u"ZVQ"_s));
        data::TableCursor managerDesk(m_clerk, data::memberTable());
        QVERIFY(managerDesk.findLast(u"1"_s));
        managerDesk.deleteCurrent();
        QVERIFY(errorFrom([&] { data::Reports(m_clerk).income(12); }).isEmpty());
        QCOMPARE(data::Accounts(m_clerk).list().size(), 2);
        data::signOut();
        data::TableCursor ownerDesk(m_owner, data::memberTable());
        QVERIFY(ownerDesk.findLast(u"2"_s));
        ownerDesk.deleteCurrent();
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM member"_s), u"0"_s);
    }

    // A session that holds a name's try, or an account change, open stops no login: the login
    // is told to wait, as a slowed guess is, and goes through once the session ends.
    void aHeldSessionStopsNoLogin_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("a try held open") << u"SELECT torvane_login('Manager', 'x')"_s;
        QTest::newRow("a change held open")
            << u"SELECT torvane_account_change('Manager', 'ZVQ', 'role', 'Nobody', 'Desk', "
               "true, '')"_s;
    }

    void aHeldSessionStopsNoLogin()
    {
        QFETCH(QString, held);
        newServer();
        Session holder(m_database, u"clerk"_s);
        QCOMPARE(holder.run(u"BEGIN"_s), QString());
        QCOMPARE(holder.run(held), QString());
        QList<qint64> waits;
        const data::LoginClock clock {[] { return QDateTime::currentDateTimeUtc(); },
            [&](std::chrono::milliseconds wait) { waits << wait.count(); }};
        bool in = true;
        QCOMPARE(
            errorFrom([&] { in = data::Accounts(m_clerk).login(u"Manager"_s, u"ZVQ"_s, clock); }),
            QString());
        QCOMPARE(in, held.contains(u"account_change"_s));
        QCOMPARE(waits.isEmpty(), in);
        QCOMPARE(holder.run(u"ROLLBACK"_s), QString());
        QVERIFY(data::Accounts(m_clerk).login(u"Manager"_s, u"ZVQ"_s, clock));
    }

    // A password written into the address, whole, percent-encoded or in an address libpq reads
    // otherwise than it looks, appears in no message and no line of the log.
    void aPasswordInTheAddressIsNeverShown_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the user part") << u"postgresql://desk:S3CRETpw@127.0.0.1:1/torvane"_s
                                          << u"postgresql://desk@127.0.0.1:1/torvane"_s;
        QTest::newRow("a parameter")
            << u"postgresql://desk@127.0.0.1:1/torvane?password=S3CRETpw&sslmode=disable"_s
            << u"postgresql://desk@127.0.0.1:1/torvane?sslmode=disable"_s;
        QTest::newRow("a percent-encoded key")
            << u"postgresql://desk@/torvane?host=/nowhere&pass%77ord=S3CRETpw"_s
            << u"postgresql://desk@/torvane?host=/nowhere"_s;
        QTest::newRow("a '/' in the password")
            << u"postgresql://desk:S3C/RETpw@127.0.0.1:1/torvane"_s << u"postgresql://desk@…"_s;
        QTest::newRow("an '@' in the password")
            << u"postgresql://desk:S3C@RETpw@127.0.0.1:1/torvane"_s << u"postgresql://desk@…"_s;
        QTest::newRow("a bad percent sign")
            << u"postgresql://desk:S3CRET%zzpw@127.0.0.1:1/torvane"_s << u"postgresql://desk@…"_s;
        QTest::newRow("a bad parameter")
            << u"postgresql://desk@127.0.0.1:1/torvane?sslmode=S3CRETpw"_s
            << u"postgresql://desk@127.0.0.1:1/torvane?sslmode=S3CRETpw"_s;
    }

    void aPasswordInTheAddressIsNeverShown()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        const data::Location location(address);
        QCOMPARE(location.shown(), shown);
        QStringList logged;
        static QStringList *into = nullptr;
        into = &logged;
        QLoggingCategory::setFilterRules(u"torvane.*=true"_s);
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                         const QString &message) { *into << message; });
        const QString message
            = errorFrom([&] { data::TableCursor desk(location, data::memberTable()); });
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules({});
        QVERIFY(!message.isEmpty());
        const QString all = message + logged.join(u'\n');
        // A bad value of another key is the operator's to see; no part of a password is.
        for (const QString &part : {u"S3C"_s, u"RETpw"_s}) {
            if (!shown.contains(part))
                QVERIFY2(!all.contains(part), qPrintable(all));
        }
    }

    // Nobody, the owner included, empties a table of ours past its history.
    void truncateIsRefused()
    {
        newServer();
        saveMember(m_owner, u"1"_s);
        const QStringList history
            = PgCluster::instance().admin(m_database, u"SELECT count(*) FROM history"_s);
        Session owner(m_database, u"desk"_s);
        for (const QString &table : {u"member"_s, u"fees"_s, u"trainner"_s, u"equipment"_s,
                 u"accounts"_s, u"member_cover"_s, u"fee_months"_s, u"cover_days"_s}) {
            const QString error = owner.run(u"TRUNCATE "_s + table + u" CASCADE"_s);
            QVERIFY2(error.contains(u"delete its rows instead"_s), qPrintable(error));
        }
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM member"_s), u"1"_s);
        QCOMPARE(RawDb(m_owner).value(u"SELECT count(*) FROM member_cover"_s), u"1"_s);
        QCOMPARE(
            PgCluster::instance().admin(m_database, u"SELECT count(*) FROM history"_s), history);
    }

    // The club's day is the one in the zone the owner's session had when it readied the
    // server, whatever zone each desk is in: a payment's default date, the reports' today and
    // the daily backup's claim.
    void theClubsDayIsTheClubs()
    {
        const std::optional<QByteArray> zone
            = qEnvironmentVariableIsSet("PGTZ") ? std::optional(qgetenv("PGTZ")) : std::nullopt;
        const auto zoneBack = qScopeGuard([&] {
            if (zone)
                qputenv("PGTZ", *zone);
            else
                qunsetenv("PGTZ");
        });
        qputenv("PGTZ", "Etc/GMT+12"); // the club, 12 hours behind UTC
        newServer();
        const QString clubDay
            = PgCluster::instance()
                  .admin(m_database, u"SELECT (now() AT TIME ZONE 'Etc/GMT+12')::date"_s)
                  .value(0);
        for (const char *deskZone : {"Etc/GMT-14", "Etc/GMT+12", "Etc/GMT-14"}) {
            qputenv("PGTZ", deskZone);
            data::TableCursor fees(m_owner, data::feesTable());
            fees.addNew();
            fees.setField(data::fee::MemberId, u"1"_s);
            fees.setField(data::fee::Amount, u"10"_s);
            fees.update();
            QCOMPARE(data::Reports(m_owner).today().toString(Qt::ISODate), clubDay);
        }
        QCOMPARE(PgCluster::instance().admin(
                     m_database, u"SELECT DISTINCT \"Paid On\"::text FROM fees"_s),
            QStringList {clubDay});

        // Backed up yesterday, in the club's zone, just before its midnight: today, a desk
        // 26 hours ahead of the club still claims the day's backup.
        PgCluster::instance().admin(m_database,
            u"UPDATE torvane_daily_backup SET claimed = NULL, made = (now() AT TIME ZONE "
            "'Etc/GMT+12')::date::timestamp AT TIME ZONE 'Etc/GMT+12' - interval '1 minute'"_s);
        Session ahead(m_database, u"clerk"_s, u"options='-c TimeZone=Etc/GMT-14'"_s);
        QStringList claimed;
        QCOMPARE(ahead.run(u"SELECT torvane_daily_backup_claim()"_s, &claimed), QString());
        QCOMPARE(claimed, QStringList {u"true"_s});
        QCOMPARE(ahead.run(u"SELECT torvane_daily_backup_done(true)"_s), QString());
        claimed.clear();
        QCOMPARE(ahead.run(u"SELECT torvane_daily_backup_claim()"_s, &claimed), QString());
        QCOMPARE(claimed, QStringList {u"false"_s});
    }

    // A call that sends a password never runs beside a read still streaming on its connection
    // (Qt's driver would end that read there, silently): it is refused, and the read goes on
    // whole.
    void aReadIsNotCutShort()
    {
        newServer();
        data::Connection connection(m_owner);
        QSqlQuery &read = connection.statement(u"SELECT g FROM generate_series(1, 100000) AS g"_s);
        connection.exec(read, u"%1"_s);
        qint64 rows = 0;
        for (; rows < 10 && connection.next(read, u"%1"_s); ++rows) { }
        QVERIFY(!errorFrom([&] { connection.settled(); }).isEmpty());
        while (connection.next(read, u"%1"_s))
            ++rows;
        QCOMPARE(rows, 100000);
        read.finish();
        const data::ApartResult echoed
            = data::runApart(connection.settled(), u"SELECT $1::text"_s, {u"sent apart"_s});
        QVERIFY(echoed.ok);
        QCOMPARE(echoed.rows, QList<QStringList> {{u"sent apart"_s}});
        connection.exec(read, u"%1"_s);
        for (rows = 0; connection.next(read, u"%1"_s);)
            ++rows;
        QCOMPARE(rows, 100000);
    }
};

TORVANE_TEST(ServerRightsTest);

#include "rights_test.moc"
