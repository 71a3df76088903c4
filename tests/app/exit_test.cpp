#include "tests/app/program.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <utility>

using torvane::testing::PgCluster;
using torvane::testing::programEnvironment;
using torvane::testing::rowsIn;
using torvane::testing::startProgram;

namespace {

const QByteArray logIn = "type Form1.Text1 Manager\n"
                         "type Form1.Text2 ZVQ\n"
                         "click Form1.Command1\n"
                         "wait MDIForm1\n";
// A member and a trainer, each through its own screen and so its own connection.
const QByteArray saveRows = "choose MDIForm1.MnuMember\n"
                            "type Form5.Text1 7\n"
                            "type Form5.Text2 Ana Kowalska\n"
                            "click Form5.Command1\n"
                            "choose MDIForm1.MnuTrainner\n"
                            "type Form4.Text1 3\n"
                            "type Form4.Text2 Kim Lee\n"
                            "click Form4.Command2\n";
const QString saved = QStringLiteral("prompt: Record save");

} // namespace

// After any clean end the database file alone holds every saved row: a copy of just that file,
// taken once the program has ended, misses nothing, and no log is left beside it.
class ExitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFileAloneHoldsEveryRow_data()
    {
        QTest::addColumn<QStringList>("arguments"); // HOME stands for the test's folder
        QTest::addColumn<QByteArray>("input");
        // The rows were saved by an earlier run that was killed, leaving them in the log only.
        QTest::addColumn<bool>("savedBefore");
        // Sent once the rows are saved, as a desktop logging out or systemctl stop sends one.
        QTest::addColumn<int>("signal");
        const QString operate = QStringLiteral("--operate");
        for (const auto &[name, signal] :
            {std::pair {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}})
            QTest::newRow(name) << QStringList {operate} << logIn + saveRows << false << signal;
        QTest::newRow("EXIT on the login screen")
            << QStringList {operate} << QByteArray("click Form1.Command2\n") << true << 0;
        QTest::newRow("&Exit") << QStringList {operate}
                               << logIn + saveRows + "choose MDIForm1.MnuExit\n"
                               << false << 0;
        QTest::newRow("closing the main window")
            << QStringList {operate} << logIn + saveRows + "close MDIForm1\n"
            << false << 0;
        // The earlier run's login made the first account, so a manager allows it.
        QTest::newRow("--set-password")
            << QStringList {QStringLiteral("--set-password")}
            << QByteArray("Manager\nZVQ\nN3w pass\nN3w pass\n") << true << 0;
        QTest::newRow("--copy-to")
            << QStringList {QStringLiteral("--copy-to"), QStringLiteral("HOME/copy.sqlite")}
            << QByteArray() << true << 0;
        QTest::newRow("--backup") << QStringList {QStringLiteral("--backup"),
            QStringLiteral("HOME/backup.sqlite")}
                                  << QByteArray() << true << 0;
        QTest::newRow("--export") << QStringList {QStringLiteral("--export"),
            QStringLiteral("HOME/export")}
                                  << QByteArray() << true << 0;
        QTest::newRow("--screenshot")
            << QStringList {QStringLiteral("--screenshot"), QStringLiteral("HOME/pictures")}
            << QByteArray() << true << 0;
    }

    void theFileAloneHoldsEveryRow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(bool, savedBefore);
        QFETCH(int, signal);
        QTemporaryDir home;
        const QString database = home.filePath(QStringLiteral("database1.sqlite"));
        QProcessEnvironment environment = programEnvironment(home, QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TORVANE_DATABASE"), database);

        if (savedBefore) {
            QProcess desk;
            startProgram(desk, {QStringLiteral("--operate")}, logIn + saveRows, environment);
            QString output;
            while (output.count(saved) < 2) {
                QVERIFY2(desk.waitForReadyRead(60000), qPrintable(output));
                output += QString::fromLocal8Bit(desk.readAll());
            }
            desk.kill();
            QVERIFY(desk.waitForFinished(10000));
            QVERIFY(QFile::exists(database + QStringLiteral("-wal")));
        }

        arguments.replaceInStrings(QStringLiteral("HOME"), home.path());
        QProcess program;
        startProgram(program, arguments, input, environment);
        QString output;
        if (signal != 0) {
            while (output.count(saved) < 2) {
                QVERIFY2(program.waitForReadyRead(60000), qPrintable(output));
                output += QString::fromLocal8Bit(program.readAll());
            }
            QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
        }
        QVERIFY(program.waitForFinished(120000));
        output += QString::fromLocal8Bit(program.readAll());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            qPrintable(output));
        if (!savedBefore)
            QCOMPARE(output.count(saved), 2);

        const QStringList logs
            = QDir(home.path())
                  .entryList({QStringLiteral("*-wal"), QStringLiteral("*-shm")}, QDir::Files);
        QVERIFY2(logs.isEmpty(), qPrintable(logs.join(u' ')));
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("elsewhere")));
        const QString copy = home.filePath(QStringLiteral("elsewhere/database1.sqlite"));
        QVERIFY(QFile::copy(database, copy));
        QCOMPARE(rowsIn(copy, QStringLiteral("SELECT \"Member ID\", \"Member Name\" FROM member")),
            QStringList {QStringLiteral("7|Ana Kowalska")});
        QCOMPARE(
            rowsIn(copy, QStringLiteral("SELECT \"Trainner ID\", \"Trainner Name\" FROM trainner")),
            QStringList {QStringLiteral("3|Kim Lee")});
    }

    // A desk on a server that ends, whichever way, ends its login there: the secret its
    // connections presented ties nothing any more.
    void aDeskThatEndsEndsItsLogin_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("&Exit") << QByteArray("choose MDIForm1.MnuExit\n");
        QTest::newRow("closing the main window") << QByteArray("close MDIForm1\n");
    }

    void aDeskThatEndsEndsItsLogin()
    {
        QFETCH(QByteArray, end);
        PgCluster &cluster = PgCluster::instance();
        const QString database = cluster.newDatabase();
        QTemporaryDir home;
        QProcessEnvironment environment = programEnvironment(home, QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TORVANE_DATABASE"), cluster.uri(database));
        QProcess program;
        startProgram(program, {QStringLiteral("--operate")}, logIn + saveRows + end, environment);
        QVERIFY(program.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            qPrintable(output));
        QCOMPARE(output.count(saved), 2);
        QCOMPARE(cluster.admin(database,
                     QStringLiteral("SELECT login FROM history WHERE table_name = 'member'")),
            QStringList {QStringLiteral("Manager")});
        QCOMPARE(cluster.admin(database,
                     QStringLiteral("SELECT (SELECT count(*) FROM login_secrets) + (SELECT "
                                    "count(*) FROM login_backends)")),
            QStringList {QStringLiteral("0")});
    }

    // Only the windowed program ends as &Exit does on a signal: a command ends at once, as any
    // program does (its own kill -9 promises hold for that).
    void aCommandEndsAtOnceOnASignal()
    {
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(programEnvironment(home, QStringLiteral("offscreen")));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(TORVANE_PROGRAM), {QStringLiteral("--set-password")});
        QVERIFY(program.waitForStarted(10000));
        QString asked;
        while (!asked.contains(QLatin1String("New password:"))) {
            QVERIFY2(program.waitForReadyRead(30000), qPrintable(asked));
            asked += QString::fromLocal8Bit(program.readAll());
        }
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), SIGTERM);
    }
};

TORVANE_TEST(ExitTest);

#include "exit_test.moc"
