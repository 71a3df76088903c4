#include "data/accounts.h"
#include "data/history.h"
#include "data/settings.h"
#include "data/store.h"
#include "tests/app/program.h"
#include "tests/support/testsupport.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::testing::rowsIn;
using torvane::testing::Run;
using torvane::testing::runProgram;

namespace {

const QString refused
    = u"Your own name and password as a manager are not right, so nothing was changed."_s;

} // namespace

// --set-password through the real program, on a file: who may use the computer's account may
// not take over an account that can log in without a manager's word, or says it forgot.
class SetPasswordTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    QString database() const { return m_home->filePath(u"data/torvane/database1.sqlite"_s); }

    // Whether name logs in with password, as a desk with settings of its own would.
    bool logsIn(const QString &name, const QString &password) const
    {
        data::setSettingsOverride(m_home->filePath(u"desk.ini"_s));
        const auto back = qScopeGuard([] {
            data::signOut();
            data::setSettingsOverride({});
        });
        return data::Accounts(database()).login(name, password);
    }

    QStringList accounts() const
    {
        return rowsIn(
            database(), u"SELECT name, role, active, password_hash FROM accounts ORDER BY name"_s);
    }

    QStringList history() const
    {
        return rowsIn(database(),
            u"SELECT coalesce(login, ''), desk, action, new_values FROM history WHERE "
            "table_name = 'accounts' ORDER BY id"_s);
    }

private Q_SLOTS:
    // The club's accounts: its first manager set at the command line, then a Desk account and
    // a disabled manager added by that manager.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        const Run first = runProgram(
            {u"--set-password"_s}, "Str0ng pass\nStr0ng pass\n", *m_home, u"offscreen"_s);
        QCOMPARE(first.exitCode, 0);
        data::setSettingsOverride(m_home->filePath(u"desk.ini"_s));
        data::Accounts club(database());
        const data::Credentials manager {u"Manager"_s, u"Str0ng pass"_s};
        club.add(manager, u"Dana"_s, data::Role::Desk, u"dana's password"_s);
        club.add(manager, u"Eli"_s, data::Role::Manager, u"eli's password"_s);
        club.setActive(manager, u"Eli"_s, false);
        data::setSettingsOverride({});
    }

    void cleanup() { m_home.reset(); }

    void refusedWithoutAnActiveManager_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("no manager's word") << QByteArray("\n\nN3w password\nN3w password\n");
        QTest::newRow("a wrong password")
            << QByteArray("Manager\nstr0ng pass\nN3w password\nN3w password\n");
        QTest::newRow("a Desk account")
            << QByteArray("Dana\ndana's password\nN3w password\nN3w password\n");
        QTest::newRow("a disabled manager")
            << QByteArray("Eli\neli's password\nN3w password\nN3w password\n");
        QTest::newRow("no such account")
            << QByteArray("Nobody\nStr0ng pass\nN3w password\nN3w password\n");
    }

    void refusedWithoutAnActiveManager()
    {
        QFETCH(QByteArray, input);
        const QStringList kept = accounts();
        const QStringList recorded = history();
        const Run run = runProgram(
            {u"--set-password"_s, u"--user"_s, u"Dana"_s}, input, *m_home, u"offscreen"_s);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(refused), qPrintable(run.output));
        QCOMPARE(accounts(), kept);
        QCOMPARE(history(), recorded);
        QVERIFY(logsIn(u"Dana"_s, u"dana's password"_s));
    }

    // The manager's name and password come first, then the new password twice, and the
    // history names the manager who allowed it.
    void anActiveManagerAllowsIt()
    {
        const Run run = runProgram({u"--set-password"_s, u"--user"_s, u"Dana"_s},
            "Manager\nStr0ng pass\nN3w password\nN3w password\n", *m_home, u"offscreen"_s);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.output.contains(u"A manager's name: "_s), qPrintable(run.output));
        QVERIFY(logsIn(u"Dana"_s, u"N3w password"_s));
        QVERIFY(!logsIn(u"Dana"_s, u"dana's password"_s));
        QVERIFY2(history().last().startsWith(u"Manager|%1|update|"_s.arg(data::deskName())),
            qPrintable(history().last()));
    }

    // The way back when every manager forgot: no manager is asked, the terminal says the
    // change is recorded, and its history row names the system user beside the computer.
    void aForgottenPasswordIsSetAndRecorded()
    {
        const Run run = runProgram({u"--set-password"_s, u"--forgotten"_s},
            "N3w password\nN3w password\n", *m_home, u"offscreen"_s);
        QCOMPARE(run.exitCode, 0);
        const QString who = u"the system user %1 on %2"_s.arg(data::systemUser(), data::deskName());
        QVERIFY2(run.output.contains(u"The change is recorded in the history of changes as made "
                                     "by %1"_s.arg(who)),
            qPrintable(run.output));
        QVERIFY2(!run.output.contains(u"A manager's name"_s), qPrintable(run.output));
        QVERIFY(logsIn(u"Manager"_s, u"N3w password"_s));
        const QString row = history().last();
        QVERIFY2(row.startsWith(
                     u"|%1 (system user %2)|update|"_s.arg(data::deskName(), data::systemUser())),
            qPrintable(row));
    }

    // When no account can log in (each disabled without a password, as after a copy between
    // engines), the command line sets one without asking, and enables the account with it.
    void noAccountCanLogIn()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
            db.setDatabaseName(database());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(u"UPDATE accounts SET active = 0, password_hash = ''"_s));
        }
        QSqlDatabase::removeDatabase(u"raw"_s);
        const Run run = runProgram({u"--set-password"_s, u"--user"_s, u"Manager"_s},
            "N3w password\nN3w password\n", *m_home, u"offscreen"_s);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(logsIn(u"Manager"_s, u"N3w password"_s));
        QVERIFY(!logsIn(u"Dana"_s, u"dana's password"_s));
        // From then on a manager is asked again.
        const Run again = runProgram({u"--set-password"_s, u"--user"_s, u"Dana"_s},
            "Dana\ndana's password\nN3w password\nN3w password\n", *m_home, u"offscreen"_s);
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.output.contains(refused), qPrintable(again.output));
    }
};

TORVANE_TEST(SetPasswordTest);

#include "setpassword_test.moc"
