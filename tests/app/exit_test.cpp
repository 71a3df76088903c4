#include "tests/app/program.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using torvane::testing::programEnvironment;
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

// Each row of sql on the database file at path, its columns joined by '|'.
QStringList rowsIn(const QString &path, const QString &sql)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (!db.open() || !query.exec(sql))
            rows << QStringLiteral("cannot read: ") + query.lastError().text();
        while (query.next())
            rows << query.value(0).toString() + u'|' + query.value(1).toString();
    }
    QSqlDatabase::removeDatabase(path);
    return rows;
}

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
        const QString operate = QStringLiteral("--operate");
        QTest::newRow("EXIT on the login screen")
            << QStringList {operate} << QByteArray("click Form1.Command2\n") << true;
        QTest::newRow("&Exit") << QStringList {operate}
                               << logIn + saveRows + "choose MDIForm1.MnuExit\n"
                               << false;
        QTest::newRow("closing the main window")
            << QStringList {operate} << logIn + saveRows + "close MDIForm1\n"
            << false;
        // The earlier run's login made the first account, so a manager allows it.
        QTest::newRow("--set-password") << QStringList {QStringLiteral("--set-password")}
                                        << QByteArray("Manager\nZVQ\nN3w pass\nN3w pass\n") << true;
        QTest::newRow("--copy-to")
            << QStringList {QStringLiteral("--copy-to"), QStringLiteral("HOME/copy.sqlite")}
            << QByteArray() << true;
        QTest::newRow("--backup") << QStringList {QStringLiteral("--backup"),
            QStringLiteral("HOME/backup.sqlite")}
                                  << QByteArray() << true;
        QTest::newRow("--export") << QStringList {QStringLiteral("--export"),
            QStringLiteral("HOME/export")}
                                  << QByteArray() << true;
        QTest::newRow("--screenshot")
            << QStringList {QStringLiteral("--screenshot"), QStringLiteral("HOME/pictures")}
            << QByteArray() << true;
    }

    void theFileAloneHoldsEveryRow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(bool, savedBefore);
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
        QVERIFY(program.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(program.readAll());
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
};

TORVANE_TEST(ExitTest);

#include "exit_test.moc"
