/*
 * Runs the real program on a private copy of each fixture database, then compares the upgraded
 * file with the backup made from it. The data function turns the fixture file names into test
 * rows; the test itself logs in through commands on stdin and polls the backups folder until a
 * dated file or a failure message appears. The program is ended before either database is queried
 * for the final checks.
 */
#include "tests/app/program.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using torvane::testing::programEnvironment;
using torvane::testing::startProgram;

namespace {

// The first row of the result as text, or an empty string when there are no rows. A failed read
// gives rowsIn's "cannot read" row.
QString valueIn(const QString &path, const QString &sql)
{
    return torvane::testing::rowsIn(path, sql).value(0);
}

} // namespace

// The first start of a day on a file of an earlier layout: the login's opening upgrades it, and
// the day's backup is then made of the upgraded file, not said to have failed.
class UpgradeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backsUpTheUpgradedFile_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const QString &name : QDir(QStringLiteral(TORVANE_FIXTURES))
                                       .entryList({QStringLiteral("*.sqlite")}, QDir::Files))
            QTest::newRow(qPrintable(name)) << name;
    }

    void backsUpTheUpgradedFile()
    {
        QFETCH(QString, fixture);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data/torvane"));
        QVERIFY(QDir().mkpath(folder));
        const QString database = QDir(folder).filePath(QStringLiteral("database1.sqlite"));
        QVERIFY(QFile::copy(QDir(QStringLiteral(TORVANE_FIXTURES)).filePath(fixture), database));
        // QFile::copy carries the permissions over, so a read-only fixture would give a database
        // that the upgrade cannot write.
        QVERIFY(QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner));
        // Read before the program starts, because the upgrade changes this same file.
        const QString before = valueIn(database, QStringLiteral("PRAGMA user_version"));

        QProcess program;
        startProgram(program, {QStringLiteral("--operate")},
            "type Form1.Text1 Manager\ntype Form1.Text2 ZVQ\nclick Form1.Command1\n"
            "wait MDIForm1\n",
            programEnvironment(home, QStringLiteral("offscreen")));
        // Matches database1-20240131T080000Z.sqlite, for instance; the anchors keep out names with
        // anything added, such as a -journal suffix.
        const QRegularExpression dated(QStringLiteral("^database1-\\d{8}T\\d{6}Z\\.sqlite$"));
        const QDir backups(QDir(folder).filePath(QStringLiteral("backups")));
        QString output;
        QStringList made;
        QElapsedTimer waited;
        waited.start();
        // Each pass waits at most 100 ms for output, so a new file is noticed even while the
        // program is silent.
        while (made.isEmpty() && !output.contains(QLatin1String("backup failed"))
            && !waited.hasExpired(60000)) {
            program.waitForReadyRead(100);
            output += QString::fromLocal8Bit(program.readAll());
            made = backups.entryList(QDir::Files).filter(dated);
        }
        // A moment for a failure that follows the file to be told.
        if (!made.isEmpty())
            program.waitForReadyRead(500);
        program.kill();
        program.waitForFinished(10000);
        output += QString::fromLocal8Bit(program.readAll());
        QVERIFY2(output.contains(QLatin1String("prompt: Login successful")), qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("backup failed")), qPrintable(output));
        QCOMPARE(made.size(), 1);

        const QString backup = backups.filePath(made.first());
        const QString upgraded = valueIn(database, QStringLiteral("PRAGMA user_version"));
        QVERIFY2(upgraded != before, qPrintable(upgraded));
        // If the version went from 3 to 5, a backup still at 3 would have been taken before the
        // upgrade.
        QCOMPARE(valueIn(backup, QStringLiteral("PRAGMA user_version")), upgraded);
        for (const char *table : {"member", "trainner", "fees", "equipment", "history"}) {
            const QString count
                = QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table));
            QCOMPARE(valueIn(backup, count), valueIn(database, count));
        }
    }
};

TORVANE_TEST(UpgradeTest);

#include "upgrade_test.moc"
