#include "data/accounts.h"
#include "data/cursor.h"
#include "data/history.h"
#include "data/settings.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::testing::errorFrom;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {

// The credentials passed as the acting manager, equal to the login that makes the first account.
// The password is shorter than the eight characters asked of a new one, so that minimum can't be
// applied to the first login.
const data::Credentials manager {u"Manager"_s, u"ZVQ"_s};

// A clock that never sleeps: each wait is written down and moves the time on. On a server,
// whose own clock decides, the wait moves the last failure back by as much instead.
struct FakeClock
{
    // A fixed start in UTC keeps the waits the same on each run and free of daylight saving jumps.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    QList<qint64> waits;
    // Stays empty on a file, where moving now is enough.
    std::function<void(qint64)> moved;

    // The callbacks hold a pointer to this object, so it must outlive the LoginClock and stay
    // where it is. Clocks from several calls share the same now and waits, which lets one test
    // follow two Accounts objects.
    data::LoginClock clock()
    {
        return {[this] { return now; },
            [this](std::chrono::milliseconds wait) {
                waits << wait.count();
                now = now.addMSecs(wait.count());
                if (moved)
                    moved(wait.count());
            }};
    }
};

} // namespace

/// The staff accounts on a file; ServerAccountsTest does the same on a server, and what only
/// a server has: a desk's database role kept away from the accounts.
class AccountsTest : public QObject
{
    Q_OBJECT

public:
    explicit AccountsTest(bool server = false)
        : m_server(server)
    { }

private:
    const bool m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    // A file name or a server URI; the tests pass it on without caring which.
    QString m_path;

    FakeClock fakeClock() const
    {
        FakeClock clock;
        if (m_server) {
            // The callback takes its own copy of the name and nothing of the clock, so it stays
            // valid when the clock is returned to the test. The update has no WHERE: time passes
            // for each name with failures, as it would on a real clock.
            const QString database = m_database;
            clock.moved = [database](qint64 ms) {
                PgCluster::instance().admin(database,
                    u"UPDATE login_attempts SET last_failure = last_failure - interval '%1 "
                    "milliseconds'"_s.arg(ms));
            };
        }
        return clock;
    }

    // The first manager, as the first login makes it, and a Desk account beside it.
    void withDeskAccount(data::Accounts &accounts) const
    {
        // The login has to come first: it makes the manager account that add() then checks the
        // credentials against.
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        accounts.add(manager, u"Dana"_s, data::Role::Desk, u"dana's password"_s);
    }

    // The last failure counted for every name, moved back by seconds, as if they had passed.
    void ageFailures(int seconds) const
    {
        if (m_server)
            PgCluster::instance().admin(m_database,
                u"UPDATE login_attempts SET last_failure = last_failure - interval '%1 seconds'"_s
                    .arg(seconds));
        else
            QVERIFY(RawDb(m_path).exec(
                u"UPDATE login_attempts SET last_failure = strftime('%Y-%m-%dT%H:%M:%fZ', "
                "last_failure, '-%1 seconds')"_s.arg(seconds)));
    }

    QStringList historyOfAccounts() const
    {
        // The casts let one query serve both databases, and coalesce turns a missing value into
        // empty text. RawDb joins the columns with '|', so a row looks like "Manager|insert|...",
        // in the order of writing.
        return RawDb(m_path).rows(u"SELECT login, action, coalesce(CAST(old_values AS TEXT), ''), "
                                  "coalesce(CAST(new_values AS TEXT), '') FROM history WHERE "
                                  "table_name = 'accounts' ORDER BY id"_s);
    }

private Q_SLOTS:
    void init()
    {
        // QTest calls init() before each test and each data row. Replacing the pointer deletes the
        // folder of the run before, with its settings and database file.
        m_dir = std::make_unique<QTemporaryDir>();
        data::setSettingsOverride(m_dir->filePath(u"torvane.ini"_s));
        if (m_server) {
            m_database = PgCluster::instance().newDatabase();
            m_path = PgCluster::instance().uri(m_database);
        } else {
            m_path = m_dir->filePath(u"database1.sqlite"_s);
        }
    }

    void cleanup()
    {
        // The sign-in belongs to the process and not to an Accounts object, so it would carry over
        // into the next test.
        data::signOut();
        data::setSettingsOverride({});
    }

    // The login the settings hold becomes the first account; from then on the accounts are
    // what a login is checked against, and the settings no longer matter.
    void firstAccountComesFromTheSettings()
    {
        data::Accounts accounts(m_path);
        QVERIFY(!accounts.login(u"Manager"_s, u"zvq"_s));
        // The wrong password left nothing behind: the first account is made only by a login that
        // succeeds.
        QVERIFY(accounts.list().isEmpty());
        QVERIFY(!accounts.login(u"manager"_s, u"ZVQ"_s)); // names are exact
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        QCOMPARE(data::signedIn()->name, u"Manager"_s);
        QVERIFY(data::signedIn()->role == data::Role::Manager);
        const QList<data::Account> list = accounts.list();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().name, u"Manager"_s);
        QVERIFY(list.first().role == data::Role::Manager && list.first().active);
        // The login that makes the account also counts as its first login.
        QVERIFY(list.first().lastLogin.has_value());

        data::LoginSettings().setPassword(u"a new one in the settings"_s);
        QVERIFY(!accounts.login(u"Manager"_s, u"a new one in the settings"_s));
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        // The later logins found the account by name and did not add a second one from the
        // settings.
        QCOMPARE(accounts.list().size(), 1);
    }

    // A new password of the account this desk's settings name replaces the settings' too, so
    // they never hold one that would still make a first account somewhere; another account's
    // leaves them be.
    void thisDesksSettingsFollowItsAccount()
    {
        data::Accounts accounts(m_path);
        withDeskAccount(accounts);
        accounts.setPassword(manager, u"Dana"_s, u"dana's new one"_s);
        QVERIFY(data::LoginSettings().verify(u"Manager"_s, u"ZVQ"_s));
        accounts.setPassword(manager, u"Manager"_s, u"the manager's own"_s);
        QVERIFY(!data::LoginSettings().verify(u"Manager"_s, u"ZVQ"_s));
        QVERIFY(data::LoginSettings().verify(u"Manager"_s, u"the manager's own"_s));
        accounts.setPasswordAsOwner(u"Manager"_s, u"set at the shell"_s,
            {data::Credentials {u"Manager"_s, u"the manager's own"_s}});
        QVERIFY(data::LoginSettings().verify(u"Manager"_s, u"set at the shell"_s));
    }

    void eachRoleLogsInAndADisabledOneIsRefused()
    {
        data::Accounts accounts(m_path);
        withDeskAccount(accounts);
        QVERIFY(data::mayDelete());
        QVERIFY(accounts.login(u"Dana"_s, u"dana's password"_s));
        QVERIFY(data::signedIn()->role == data::Role::Desk);
        QVERIFY(!data::mayDelete());

        accounts.setActive(manager, u"Dana"_s, false);
        // The sign-out comes before the refused login, so that an empty signedIn() afterwards
        // shows that the refusal signed nobody in.
        data::signOut();
        QVERIFY(!accounts.login(u"Dana"_s, u"dana's password"_s));
        QVERIFY(!data::signedIn());
        accounts.setActive(manager, u"Dana"_s, true);
        QVERIFY(accounts.login(u"Dana"_s, u"dana's password"_s));

        accounts.setPassword(manager, u"Dana"_s, u"another password"_s);
        QVERIFY(!accounts.login(u"Dana"_s, u"dana's password"_s));
        QVERIFY(accounts.login(u"Dana"_s, u"another password"_s));
        accounts.setRole(manager, u"Dana"_s, data::Role::Manager);
        // The new role is checked after a fresh login; the test says nothing about a session that
        // was already open.
        QVERIFY(accounts.login(u"Dana"_s, u"another password"_s));
        QVERIFY(data::signedIn()->role == data::Role::Manager);
    }

    // Five wrong tries are answered at once; each after them waits first, doubling from 1 s
    // to 60 s, on any desk, for a name with an account or without; a right one starts again.
    void guessingIsSlow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("an account") << u"Manager"_s;
        QTest::newRow("no account") << u"Nobody"_s;
    }

    void guessingIsSlow()
    {
        QFETCH(QString, name);
        data::Accounts accounts(m_path);
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        FakeClock clock = fakeClock();
        for (int i = 0; i < 5; ++i)
            QVERIFY(!accounts.login(name, u"wrong"_s, clock.clock()));
        QVERIFY(clock.waits.isEmpty());
        // A second object on the same database must go on with the count of the first, so the
        // failures have to be kept in the database and not in memory.
        data::Accounts otherDesk(m_path);
        // The sixth wrong try waits 1 s and each one after it twice as long. After 32 s doubling
        // would give 64 s, which is cut to 60 s; the second 60000 shows that it stays there.
        const QList<qint64> delays {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
        for (const qint64 delay : delays) {
            const qsizetype before = clock.waits.size();
            QVERIFY(!otherDesk.login(name, u"wrong"_s, clock.clock()));
            // Exactly one wait per try: the fake clock has moved on by then, so waiting again
            // would show as an extra entry.
            QCOMPARE(clock.waits.size(), before + 1);
            // A server counts from its own clock, which went on a little meanwhile.
            QVERIFY2(clock.waits.last() <= delay && clock.waits.last() > delay - 900,
                qPrintable(QString::number(clock.waits.last())));
        }
        // A name without an account has no right password that could end the series.
        if (name != u"Manager"_s)
            return;
        QVERIFY(accounts.login(name, u"ZVQ"_s, clock.clock()));
        // The right login may have waited too, after thirteen wrong ones, so its wait is dropped
        // before the next check.
        clock.waits.clear();
        // The first wrong try after a right one is answered without a wait, which shows that the
        // count began again.
        QVERIFY(!accounts.login(name, u"wrong"_s, clock.clock()));
        QVERIFY(clock.waits.isEmpty());
    }

    // Many desks guessing at the same moment are slowed as one desk is: each try is counted
    // before its password is checked, so after the first is heard, the rest are told to wait.
    void guessesAtOnceAreCountedOneByOne()
    {
        data::Accounts accounts(m_path);
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        for (int i = 0; i < 5; ++i)
            QVERIFY(!accounts.login(u"Manager"_s, u"wrong"_s));
        ageFailures(2); // the wait after the fifth has passed
        std::vector<std::unique_ptr<QProcess>> desks;
        for (int i = 0; i < 20; ++i) {
            auto &desk = desks.emplace_back(std::make_unique<QProcess>());
            desk->start(QStringLiteral(TORVANE_LOGIN_TRY),
                {m_path, m_dir->filePath(u"torvane.ini"_s), u"Manager"_s, u"wrong"_s});
        }
        for (auto &desk : desks)
            QVERIFY2(desk->waitForReadyRead(60000) && desk->readLine() == "ready\n",
                desk->readAllStandardError().constData());
        QElapsedTimer elapsed;
        elapsed.start();
        for (auto &desk : desks) {
            desk->write("go\n");
            desk->waitForBytesWritten();
        }
        QStringList answers;
        for (auto &desk : desks) {
            QVERIFY(desk->waitForFinished(60000));
            answers << QString::fromLatin1(desk->readAll().trimmed());
        }
        // However slowly this machine ran them, no more were heard than the waits let through:
        // one at once, the next 2 s later, then after 4 s more, and so on.
        int allowed = 1;
        for (qint64 waited = 2000; waited <= elapsed.elapsed(); waited += 1000 << allowed)
            ++allowed;
        const qsizetype heard = answers.count(u"refused"_s);
        QVERIFY2(heard >= 1 && heard <= allowed,
            qPrintable(u"%1 heard in %2 ms: %3"_s.arg(heard)
                           .arg(elapsed.elapsed())
                           .arg(answers.join(u", "_s))));
        QCOMPARE(answers.count(u"accepted"_s), 0);
    }

    // A clock set back by hours waits no longer than the delay itself.
    // On a server the desk's clock does not count: its own is the one set back.
    void aClockSetBackWaitsNoLonger()
    {
        data::Accounts accounts(m_path);
        FakeClock clock = fakeClock();
        for (int i = 0; i < 6; ++i)
            QVERIFY(!accounts.login(u"Manager"_s, u"wrong"_s, clock.clock()));
        clock.now = clock.now.addSecs(-3 * 3600);
        if (m_server)
            ageFailures(-3 * 3600);
        clock.waits.clear();
        QVERIFY(!accounts.login(u"Manager"_s, u"wrong"_s, clock.clock()));
        QVERIFY(!clock.waits.isEmpty());
        for (const qint64 wait : clock.waits)
            QVERIFY2(wait <= 2000, qPrintable(QString::number(wait)));
        // One wait, and the try after it is heard: a failure the clock set back put ahead
        // counts from now (a server's own clock went on a little meanwhile).
        QCOMPARE(clock.waits.size(), 1);
        QVERIFY2(clock.waits.first() > 1000, qPrintable(QString::number(clock.waits.first())));
        if (!m_server)
            QCOMPARE(clock.waits, QList<qint64> {2000});
    }

    void badChangesChangeNothing_data()
    {
        // The number is an index into the changes array of badChangesChangeNothing(), so rows and
        // lambdas must keep the same order.
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name") << 0 << u"Type a name for the account."_s;
        QTest::newRow("name taken") << 1 << u"There is already an account named \"Dana\"."_s;
        QTest::newRow("short password") << 2 << u"A password needs at least 8 characters."_s;
        QTest::newRow("wrong own password")
            << 3
            << u"Your own name and password as a manager are not right, so nothing was changed."_s;
        // The same message as for a wrong password, so the answer does not tell which of the two
        // was the reason.
        QTest::newRow("a Desk account acting")
            << 4
            << u"Your own name and password as a manager are not right, so nothing was changed."_s;
        QTest::newRow("last manager disabled")
            << 5 << u"\"Manager\" is the last active manager: make another manager first."_s;
        QTest::newRow("last manager made Desk")
            << 6 << u"\"Manager\" is the last active manager: make another manager first."_s;
        QTest::newRow("no such account") << 7 << u"There is no account named \"Zoe\"."_s;
    }

    void badChangesChangeNothing()
    {
        QFETCH(int, change);
        QFETCH(QString, message);
        data::Accounts accounts(m_path);
        withDeskAccount(accounts);
        // Taken after the setup, so that a difference later can only come from the refused change.
        // The hash is included to catch a password that was replaced before the refusal.
        const QStringList kept = RawDb(m_path).rows(
            u"SELECT name, role, active, password_hash FROM accounts ORDER BY name"_s);
        const QStringList history = historyOfAccounts();
        // Wrapped in functions so that just the one the row picks is run, inside errorFrom().
        const std::function<void()> changes[] = {
            [&] { accounts.add(manager, u"  "_s, data::Role::Desk, u"long enough"_s); },
            [&] { accounts.add(manager, u"Dana"_s, data::Role::Manager, u"long enough"_s); },
            [&] { accounts.add(manager, u"Eve"_s, data::Role::Desk, u"short"_s); },
            [&] {
                accounts.add(
                    {u"Manager"_s, u"zvq"_s}, u"Eve"_s, data::Role::Desk, u"long enough"_s);
            },
            [&] {
                // Dana's password is right here; it is the Desk role that stops her from making
                // herself a manager.
                accounts.setRole({u"Dana"_s, u"dana's password"_s}, u"Dana"_s, data::Role::Manager);
            },
            [&] { accounts.setActive(manager, u"Manager"_s, false); },
            [&] { accounts.setRole(manager, u"Manager"_s, data::Role::Desk); },
            [&] { accounts.setPassword(manager, u"Zoe"_s, u"long enough"_s); },
        };
        QCOMPARE(errorFrom(changes[change]), message);
        QCOMPARE(RawDb(m_path).rows(
                     u"SELECT name, role, active, password_hash FROM accounts ORDER BY name"_s),
            kept);
        // A refused change must leave no trace in the history either.
        QCOMPARE(historyOfAccounts(), history);
    }

    void theLastManagerGoesOnceAnotherIsMade()
    {
        data::Accounts accounts(m_path);
        withDeskAccount(accounts);
        // Dana has to be promoted before Manager steps down, or the next call would be refused for
        // the last active manager.
        accounts.setRole(manager, u"Dana"_s, data::Role::Manager);
        accounts.setRole(manager, u"Manager"_s, data::Role::Desk);
        // Manager is a Desk account by now, so its credentials no longer count and any error will
        // do. The rule about the last manager is reached with Dana's own credentials below.
        QVERIFY(!errorFrom([&] { accounts.setActive(manager, u"Dana"_s, false); }).isEmpty());
        const data::Credentials dana {u"Dana"_s, u"dana's password"_s};
        QCOMPARE(errorFrom([&] { accounts.setActive(dana, u"Dana"_s, false); }),
            u"\"Dana\" is the last active manager: make another manager first."_s);
    }

    // The history names the account behind each change, the changes to the accounts too,
    // and never holds a hash.
    void theHistoryNamesEachAccount()
    {
        data::Accounts accounts(m_path);
        withDeskAccount(accounts);
        accounts.setPassword(manager, u"Dana"_s, u"changed password"_s);
        // Signs Dana in, so the member row written through the cursor is put down to her.
        QVERIFY(accounts.login(u"Dana"_s, u"changed password"_s));
        {
            data::TableCursor desk(m_path, data::memberTable());
            desk.addNew();
            desk.setField(data::member::Id, u"7"_s);
            desk.setField(data::member::Name, u"Asha"_s);
            desk.update();
            // A Desk account may add a member but not delete one. The row must still be there
            // below, with no delete in the history.
            QCOMPARE(errorFrom([&] { desk.deleteCurrent(); }), data::onlyManagersDelete);
        }
        const RawDb raw(m_path);
        QCOMPARE(raw.value(u"SELECT count(*) FROM member"_s), u"1"_s);
        QCOMPARE(raw.rows(u"SELECT login, action FROM history WHERE table_name = 'member'"_s),
            QStringList {u"Dana|insert"_s});
        const QStringList changes = historyOfAccounts();
        // One row for the manager account made at the first login, one for adding Dana and one for
        // her password. The logins themselves add none.
        QCOMPARE(changes.size(), 3);
        QVERIFY(changes.at(0).startsWith(u"Manager|insert|"_s));
        QVERIFY(changes.at(1).startsWith(u"Manager|insert|"_s));
        QVERIFY(changes.at(1).contains(u"Dana"_s) && changes.at(1).contains(u"Desk"_s));
        QVERIFY(changes.at(2).startsWith(u"Manager|update|"_s));
        QVERIFY(changes.at(2).contains(u"Password set"_s));
        // The '$' is taken as the mark of a stored hash, so the names and texts used in this test
        // must not contain one.
        for (const QString &change : changes)
            QVERIFY2(!change.contains(u'$'), qPrintable(change));

        // The delete is tried again on the same row by a manager, and the history must now name
        // the new login.
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        data::TableCursor desk(m_path, data::memberTable());
        desk.moveFirst();
        desk.deleteCurrent();
        QCOMPARE(raw.value(u"SELECT login FROM history WHERE table_name = 'member' AND action = "
                           "'delete'"_s),
            u"Manager"_s);
    }

    void theCommandLineSetsAPassword()
    {
        data::Accounts accounts(m_path);
        accounts.setPasswordAsOwner(u"Manager"_s, u"set at the shell"_s);
        QVERIFY(accounts.login(u"Manager"_s, u"set at the shell"_s));
        QVERIFY(!accounts.login(u"Manager"_s, u"ZVQ"_s));
        // On a file, once an account can log in, a manager allows it (a server's owner needs not).
        const data::OwnerAllowance allowed {
            data::Credentials {u"Manager"_s, u"set at the shell"_s}};
        QCOMPARE(
            errorFrom([&] { accounts.setPasswordAsOwner(u"Zoe"_s, u"long enough"_s, allowed); }),
            u"There is no account named \"Zoe\"."_s);
        QCOMPARE(accounts.ownerNeedsManager(), !m_server);
    }
};

class ServerAccountsTest : public AccountsTest
{
    Q_OBJECT

public:
    ServerAccountsTest()
        : AccountsTest(true)
    { }

private:
    // A connection as the desks' database role "clerk", given the rights the README gives it.
    QSqlDatabase clerk(const QString &database) const
    {
        PgCluster &cluster = PgCluster::instance();
        cluster.grantDeskRights(database);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, QUuid::createUuid().toString());
        db.setHostName(cluster.socketDir());
        db.setPort(PgCluster::port);
        db.setDatabaseName(database);
        db.setUserName(u"clerk"_s);
        db.setPassword(QString::fromUtf8(PgCluster::clerkPassword));
        if (!db.open())
            qWarning() << db.lastError().text();
        return db;
    }

private Q_SLOTS:
    // The desks' role reads no hash and changes no account but through the server's checks,
    // and a name it merely states is not what the history records.
    void aDeskRoleIsKeptAway()
    {
        const QString database = PgCluster::instance().newDatabase();
        const QString location = PgCluster::instance().uri(database);
        data::Accounts accounts(location);
        QVERIFY(accounts.login(u"Manager"_s, u"ZVQ"_s));
        accounts.add(manager, u"Dana"_s, data::Role::Desk, u"dana's password"_s);
        {
            data::TableCursor desk(location, data::memberTable());
            desk.addNew();
            desk.setField(data::member::Id, u"7"_s);
            desk.update();
        }
        const QStringList kept = PgCluster::instance().admin(
            database, u"SELECT name, role, active, password_hash FROM accounts ORDER BY name"_s);
        {
            QSqlDatabase db = clerk(database);
            QVERIFY(db.isOpen());
            QSqlQuery query(db);
            for (const QString &refused : {u"SELECT password_hash FROM accounts"_s,
                     u"SELECT * FROM login_tokens"_s, u"UPDATE accounts SET role = 'Manager'"_s,
                     u"INSERT INTO accounts (name, role, password_hash) VALUES ('Eve', 'Manager', "
                     "'x')"_s,
                     u"DELETE FROM login_attempts"_s,
                     u"SELECT torvane_account_password('Dana', 'taken over')"_s})
                QVERIFY2(!query.exec(refused), qPrintable(refused));
            QVERIFY(query.exec(u"SELECT torvane_account_change('Dana', 'dana''s password', "
                               "'role', 'Dana', 'Manager', true, '')"_s));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toString(), u"manager"_s);
            // The staff list is a manager's.
            QVERIFY(!query.exec(u"SELECT count(*) FROM torvane_staff()"_s));

            QVERIFY(query.exec(u"BEGIN"_s));
            QVERIFY(query.exec(u"SELECT set_config('torvane.login', 'Manager', true)"_s));
            QVERIFY(query.exec(u"UPDATE member SET \"Member Name\" = 'Forged'"_s));
            QVERIFY(query.exec(u"COMMIT"_s));
        }
        QCOMPARE(PgCluster::instance().admin(database,
                     u"SELECT name, role, active, password_hash FROM accounts ORDER BY name"_s),
            kept);
        QCOMPARE(
            PgCluster::instance().admin(database,
                u"SELECT login, action FROM history WHERE table_name = 'member' ORDER BY id"_s),
            (QStringList {u"Manager|insert"_s, u"clerk|update"_s}));
    }
};

TORVANE_TEST(AccountsTest);
TORVANE_TEST(ServerAccountsTest);

#include "accounts_test.moc"
