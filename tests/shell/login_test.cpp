/*
 * Drives the login screen with real key presses and mouse clicks, then checks the prompts shown,
 * the account signed in and the windows left standing. Each test makes its own Desk and prepares
 * its database or settings before the screen is used, so the screen meets exactly that state.
 * Accounts and passwords are set through the data layer, or written straight into the files where
 * a test needs damage. The operator and the signed-in account live outside the screen, which is
 * why two tests clear them before logging in.
 */
#include "data/accounts.h"
#include "data/cursor.h"
#include "data/history.h"
#include "data/settings.h"
#include "data/store.h"
#include "shell/login.h"
#include "shell/shell.h"
#include "shell/splash.h"
#include "tests/support/testsupport.h"
#include "toolkit/screens.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace torvane;
using testing::control;

class LoginTest : public QObject
{
    Q_OBJECT

    // Types the credentials into the real boxes and presses LOG IN.
    static void logIn(shell::Form1 &login, const QString &user, const QString &password)
    {
        // Key clicks add to what a box already holds. A test that logs in twice must clear the
        // boxes it wants replaced, or pass an empty string to leave a box as it is.
        QTest::keyClicks(control<QLineEdit>(login, QStringLiteral("Text1")), user);
        QTest::keyClicks(control<QLineEdit>(login, QStringLiteral("Text2")), password);
        // The click is handled before mouseClick returns, so callers compare the prompts straight
        // afterwards without waiting.
        QTest::mouseClick(control<QPushButton>(login, QStringLiteral("Command1")), Qt::LeftButton);
    }

private Q_SLOTS:
    // Qt Test calls this once, before the first test function, so the tests here need no install
    // of their own.
    void initTestCase() { shell::install(); }

    void opensReadyForTheUserName()
    {
        testing::Desk desk;
        shell::Form1 &login = toolkit::show<shell::Form1>();
        // focusWidget gives null while no window of the program is active, so the focus can be
        // checked only after this wait.
        QVERIFY(QTest::qWaitForWindowActive(&login));
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(login, QStringLiteral("Text1")));
        QCOMPARE(
            control<QLineEdit>(login, QStringLiteral("Text2"))->echoMode(), QLineEdit::Password);
        QVERIFY(login.windowTitle().isEmpty());
    }

    // A fixed border: maximized to the screen, with no button to restore it, and no resizing.
    void opensMaximizedAndStaysSo()
    {
        testing::Desk desk;
        shell::Form1 &login = toolkit::show<shell::Form1>();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QVERIFY(!(login.windowFlags() & Qt::WindowMaximizeButtonHint));
        // A window manager may maximize some time after the window is shown, hence the repeated
        // compare. The frame is measured because it is the window with its border that fills the
        // available area.
        QTRY_COMPARE(login.frameGeometry().size(), login.screen()->availableGeometry().size());
        QVERIFY(login.isMaximized());
        const QSize maximized = login.size();
        // Equal minimum and maximum sizes are what fix the window. With 1920 by 1040 as both, the
        // request below for 960 by 520 is held to 1920 by 1040.
        QCOMPARE(login.minimumSize(), maximized);
        QCOMPARE(login.maximumSize(), maximized);
        login.resize(maximized / 2);
        QCOMPARE(login.size(), maximized);
    }

    void acceptsOnlyTheExactCredentials_data()
    {
        // Each refused row but the last departs from the right pair in one box only, so a failing
        // row names the comparison that has become too loose, such as one that ignores case or
        // trims blanks.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "Manager"
                               << "ZVQ" << true;
        QTest::newRow("user in other case") << "manager"
                                            << "ZVQ" << false;
        QTest::newRow("user with trailing blank") << "Manager "
                                                  << "ZVQ" << false;
        QTest::newRow("password in other case") << "Manager"
                                                << "zvq" << false;
        QTest::newRow("wrong password") << "Manager"
                                        << "ZVX" << false;
        QTest::newRow("wrong user") << "Admin"
                                    << "ZVQ" << false;
        QTest::newRow("both empty") << ""
                                    << "" << false;
    }

    void acceptsOnlyTheExactCredentials()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        testing::Desk desk;
        // The operator's name outlasts a screen. Cleared here, it cannot carry a name from an
        // earlier row into a refused one, which expects an empty name.
        data::setOperator({});
        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, user, password);

        // The history of changes records the saves that follow under this login.
        QCOMPARE(data::operatorName(), accepted ? user : QString());
        // An accepted login hands over to the Loading screen and hides this one. A refused one
        // must not even create Loading: instance has to give null, although an earlier row did
        // create it.
        if (accepted) {
            QCOMPARE(desk.prompts, QStringList {QStringLiteral("Login successful")});
            QVERIFY(toolkit::instance<shell::Loading>()->isVisible());
            QVERIFY(!login.isVisible());
        } else {
            QCOMPARE(desk.prompts, QStringList {QStringLiteral("Invalid Username or Password...")});
            QVERIFY(!toolkit::instance<shell::Loading>());
            QVERIFY(login.isVisible());
            // A refusal leaves both boxes as typed, so the operator can correct one letter instead
            // of starting again.
            QCOMPARE(control<QLineEdit>(login, QStringLiteral("Text1"))->text(), user);
            QCOMPARE(control<QLineEdit>(login, QStringLiteral("Text2"))->text(), password);
        }
    }

    void everyFailedAttemptSaysSoOnce()
    {
        testing::Desk desk;
        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, QStringLiteral("Manager"), QStringLiteral("x"));
        // The boxes still hold the refused pair, so pressing the button is enough to try again:
        // one attempt above and two here make the three prompts.
        for (int attempt = 0; attempt < 2; ++attempt)
            QTest::mouseClick(
                control<QPushButton>(login, QStringLiteral("Command1")), Qt::LeftButton);
        QCOMPARE(desk.prompts.size(), 3);
        QCOMPARE(desk.prompts.count(QStringLiteral("Invalid Username or Password...")), 3);
    }

    void aChangedPasswordReplacesTheDefault()
    {
        testing::Desk desk;
        // The password is stored before the screen is shown, and for the settings only; the user
        // name stays the default one.
        data::LoginSettings().setPassword(QStringLiteral("Str0ng pass"));
        // The mask leaves out the owner's bits. An empty result of the AND below means that
        // neither the group nor others have a single right on the settings file.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(desk.settingsPath()) & others, QFile::Permissions());
        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, QStringLiteral("Manager"), QStringLiteral("ZVQ"));
        // Only the password is cleared. The user name box still holds what the refused attempt
        // typed, and the empty string passed next adds nothing to it.
        control<QLineEdit>(login, QStringLiteral("Text2"))->clear();
        logIn(login, QString(), QStringLiteral("Str0ng pass"));
        QCOMPARE(desk.prompts,
            (QStringList {QStringLiteral("Invalid Username or Password..."),
                QStringLiteral("Login successful")}));
    }

    // Each account logs in as itself, with the screen's own messages; a disabled one is told
    // exactly what a wrong password is.
    void eachAccountLogsInAsItself()
    {
        testing::Desk desk;
        data::Accounts accounts(desk.databasePath());
        QVERIFY(accounts.login(QStringLiteral("Manager"), QStringLiteral("ZVQ")));
        // Every change to the accounts below carries the credentials of the manager who makes it.
        const data::Credentials manager {QStringLiteral("Manager"), QStringLiteral("ZVQ")};
        accounts.add(
            manager, QStringLiteral("Dana"), data::Role::Desk, QStringLiteral("dana's pass"));
        accounts.add(
            manager, QStringLiteral("Eli"), data::Role::Desk, QStringLiteral("eli's pass"));
        accounts.setActive(manager, QStringLiteral("Eli"), false);
        // The login through accounts above signed the manager in. Without this, the check after
        // Eli's refusal would find the manager still signed in.
        data::signOut();

        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, QStringLiteral("Eli"), QStringLiteral("eli's pass"));
        QVERIFY(!data::signedIn());
        // Without clearing, the second name would be typed behind the first and read EliDana.
        control<QLineEdit>(login, QStringLiteral("Text1"))->clear();
        control<QLineEdit>(login, QStringLiteral("Text2"))->clear();
        logIn(login, QStringLiteral("Dana"), QStringLiteral("dana's pass"));
        QCOMPARE(desk.prompts,
            (QStringList {QStringLiteral("Invalid Username or Password..."),
                QStringLiteral("Login successful")}));
        QCOMPARE(data::signedIn()->name, QStringLiteral("Dana"));
        QVERIFY(data::signedIn()->role == data::Role::Desk);
        QCOMPARE(data::operatorName(), QStringLiteral("Dana"));
    }

    // A database out of reach is no wrong password: the screen says so and nobody logs in.
    void recordsOutOfReachAreToldAsSuch()
    {
        testing::Desk desk;
        // The folder "gone" is never made. SQLite can create a missing file but not a missing
        // folder, so the database cannot be opened.
        data::setDatabaseOverride(desk.dirPath() + QStringLiteral("/gone/database1.sqlite"));
        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, QStringLiteral("Manager"), QStringLiteral("ZVQ"));
        QCOMPARE(desk.prompts.size(), 1);
        // Only the opening words are fixed; the cause after the colon may vary.
        QVERIFY2(desk.prompts.first().startsWith(QStringLiteral("The records cannot be reached: ")),
            qPrintable(desk.prompts.first()));
        QVERIFY(!data::signedIn());
        QVERIFY(login.isVisible());
    }

    // A file whose reports' figures must be made again from its rows (their monthly totals are
    // gone): LOG IN makes them on a worker thread while the screen, still painted, says how far
    // they are, then logs in as ever.
    void tellsHowFarTheFiguresAreWhileTheyAreMade()
    {
        testing::Desk desk;
        {
            // Opening a cursor lets the data layer set up the new file, so the tables named in the
            // SQL below exist. The braces close it before the second connection opens.
            data::TableCursor made(desk.databasePath(), data::feesTable());
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), u"club"_qs);
            db.setDatabaseName(desk.databasePath());
            QVERIFY(db.open());
            // Member x % 20000 + 1 gives each of the 20000 members two of the 40000 payments: x =
            // 1 and x = 20001 both fall to member 2. The dates run over 700 days, from 2026-01-01
            // to 2027-12-01, so there are 24 months to total. The table of totals is dropped last,
            // leaving rows without their figures.
            QSqlQuery query(db);
            for (const char *sql : {
                     "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < "
                     "20000) INSERT INTO member (\"Member ID\", \"Member Name\") SELECT x, "
                     "'Member ' || x FROM s",
                     "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < "
                     "40000) INSERT INTO fees (\"Member ID\", \"Fees\", \"Substription\", "
                     "\"Paid On\") SELECT x % 20000 + 1, 150000, 'Monthly', date('2026-01-01', '+' "
                     "|| (x % 700) || ' days') FROM s",
                     "DROP TABLE fee_months",
                 })
                QVERIFY2(query.exec(QString::fromLatin1(sql)), sql);
        }
        // removeDatabase needs every handle on the connection to be gone, so the block above ends
        // first and destroys both the query and the database object.
        QSqlDatabase::removeDatabase(u"club"_qs);

        shell::Form1 &login = toolkit::show<shell::Form1>();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        auto *remaking = login.findChild<QLabel *>(QStringLiteral("remaking"));
        QVERIFY2(remaking, "nothing on the screen tells how far the figures are");
        QVERIFY(!remaking->isVisible());
        // Collects each new text the label shows. The timer can fire during the click only if
        // events are still handled while the figures are made, so a blocked screen would leave
        // this list empty.
        QStringList seen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &login, [&] {
            if (remaking->isVisible() && (seen.isEmpty() || seen.last() != remaking->text()))
                seen << remaking->text();
        });
        watch.start(1);
        logIn(login, QStringLiteral("Manager"), QStringLiteral("ZVQ"));
        watch.stop();

        QCOMPARE(desk.prompts, QStringList {QStringLiteral("Login successful")});
        // Three different texts show real steps, not just a start and an end.
        QVERIFY2(seen.size() >= 3, qPrintable(seen.join(u'/')));
        const QRegularExpression told(
            QStringLiteral("^Making the reports' figures again: (\\d+) %$"));
        // Starting at -1 lets a first text of 0 % pass. From there the numbers must rise: 0, 40,
        // 100 is accepted, 0, 40, 30 is not.
        int before = -1;
        for (const QString &text : seen) {
            const QRegularExpressionMatch said = told.match(text);
            QVERIFY2(said.hasMatch(), qPrintable(text));
            QVERIFY(said.captured(1).toInt() > before && said.captured(1).toInt() <= 100);
            before = said.captured(1).toInt();
        }
        QVERIFY(!remaking->isVisible());
        QVERIFY(!login.isVisible());
    }

    void aDamagedPasswordHashLetsNobodyIn()
    {
        testing::Desk desk;
        QFile settings(desk.settingsPath());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The start looks like an argon2id hash but the rest cannot be read as one. The default
        // password is typed below to prove that a damaged hash does not bring the default back.
        settings.write("[login]\npasswordHash=$argon2id$v=19$garbled\n");
        settings.close();
        shell::Form1 &login = toolkit::show<shell::Form1>();
        logIn(login, QStringLiteral("Manager"), QStringLiteral("ZVQ"));
        QCOMPARE(desk.prompts.size(), 1);
        // The operator is told of the damage instead of being blamed for a wrong password.
        QVERIFY(desk.prompts.first().contains(QStringLiteral("damaged")));
        QVERIFY(!toolkit::instance<shell::Loading>());
        QVERIFY(login.isVisible());
    }

    // Enter in the user name or the password box does what LOG IN does.
    void enterInEitherBoxLogsIn_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("user name, right") << "Text1"
                                          << "ZVQ"
                                          << "Login successful";
        QTest::newRow("password, right") << "Text2"
                                         << "ZVQ"
                                         << "Login successful";
        QTest::newRow("password, wrong") << "Text2"
                                         << "ZVX"
                                         << "Invalid Username or Password...";
    }

    void enterInEitherBoxLogsIn()
    {
        QFETCH(QString, box);
        QFETCH(QString, password);
        QFETCH(QString, prompt);
        testing::Desk desk;
        shell::Form1 &login = toolkit::show<shell::Form1>();
        QTest::keyClicks(control<QLineEdit>(login, QStringLiteral("Text1")), u"Manager"_qs);
        QTest::keyClicks(control<QLineEdit>(login, QStringLiteral("Text2")), password);
        // Both boxes are filled by now; the row only chooses which of them has the key press.
        QTest::keyClick(control<QLineEdit>(login, box), Qt::Key_Return);
        QCOMPARE(desk.prompts, QStringList {prompt});
        // The screen goes away on success alone, so the expected visibility follows from the row's
        // prompt.
        QCOMPARE(login.isVisible(), prompt != u"Login successful"_qs);
    }

    void exitEndsTheProgram()
    {
        testing::Desk desk;
        shell::Form1 &login = toolkit::show<shell::Form1>();
        QTest::mouseClick(control<QPushButton>(login, QStringLiteral("Command2")), Qt::LeftButton);
        // The desk takes note of the request to end, so the test process itself runs on and can
        // check it.
        QVERIFY(desk.ended);
        QVERIFY(desk.prompts.isEmpty());
    }
};

TORVANE_TEST(LoginTest);
#include "login_test.moc"
