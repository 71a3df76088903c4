#include "core/error.h"
#include "data/cursor.h"
#include "data/files.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"
#include "tests/upkeep/sample.h"
#include "upkeep/backup.h"
#include "upkeep/copy.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace data = torvane::data;
namespace upkeep = torvane::upkeep;
using torvane::testing::allRows;
using torvane::testing::errorFrom;
using torvane::testing::fill;
using torvane::testing::overwrite;
using torvane::testing::PgCluster;
using torvane::testing::RawDb;

namespace {

// Garbles the first page of the member table, where a copy's check finds it.
void damageMembers(const QString &file)
{
    const int page
        = RawDb(file)
              .value(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'member'"))
              .toInt();
    QVERIFY(page > 1);
    overwrite(file, QByteArray(64, '\x5a'), qint64(page - 1) * 4096);
}

const QDateTime firstDay = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Enough members that a copy takes a while and does not fit a small disk.
void addMembers(const QString &location, int count)
{
    RawDb(location).rows(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE "
        "i < %1) INSERT INTO member (\"Member ID\", \"Member Name\", \"Address\") "
        "SELECT i, 'Member ' || i, printf('%%d Long Road, Flat %%d', i, i * 7) FROM n")
                             .arg(999 + count));
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The real program, optionally inside a mount namespace of its own where setUp (shell
// commands) has mounted a small or read-only file system.
torvane::testing::ProgramRun runProgram(
    const QString &config, const QStringList &arguments, const QString &setUp = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    if (setUp.isEmpty())
        return torvane::testing::runProgram(
            QStringLiteral(TORVANE_PROGRAM), arguments, environment);
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << QStringLiteral("'%1'").arg(argument);
    return torvane::testing::runProgram(QStringLiteral("unshare"),
        {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral("%1 && exec '%2' %3")
                .arg(setUp, QStringLiteral(TORVANE_PROGRAM), quoted.join(u' '))},
        environment);
}

} // namespace

/// Checked backups, the daily backup and its rotation, and restoring a backup.
class BackupTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_source;
    QString m_folder;
    QString m_config;
    int m_files = 0;

    QString newFile(const QString &name = QStringLiteral("club"))
    {
        return m_dir.filePath(QStringLiteral("%1%2.sqlite").arg(name).arg(++m_files));
    }

    void keep(int kept)
    {
        QSettings(data::settingsPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("backup/keep"), kept);
    }

private Q_SLOTS:
    void init()
    {
        // The program run by a test reads the same settings.
        m_config = m_dir.filePath(QStringLiteral("config%1").arg(++m_files));
        data::setSettingsOverride(m_config + QStringLiteral("/torvane/torvane.ini"));
        QSettings(data::settingsPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("backup/folder"),
                m_dir.filePath(QStringLiteral("backups%1").arg(m_files)));
        m_source = newFile();
        fill(m_source);
        m_folder = data::backupFolder(m_source);
    }

    void aCopyHoldsEveryRowInOneFile_data()
    {
        QTest::addColumn<bool>("fromServer");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }

    void aCopyHoldsEveryRowInOneFile()
    {
        QFETCH(bool, fromServer);
        QString from = m_source;
        if (fromServer) {
            from = PgCluster::instance().uri(PgCluster::instance().newDatabase());
            fill(from);
        }
        data::TableCursor open(from, data::memberTable()); // a desk at work meanwhile
        const QString copy = newFile(QStringLiteral("copy"));
        const data::RowCounts counts = upkeep::backUp(from, copy);

        QCOMPARE(counts, data::RowCounts({1, 3, 3, 2}));
        QCOMPARE(data::checkDatabaseFile(copy), counts);
        QVERIFY(!QFile::exists(copy + QStringLiteral("-wal")));
        const QString alone = newFile(QStringLiteral("alone"));
        QVERIFY(QFile::copy(copy, alone)); // the file by itself, as someone would carry it away
        QCOMPARE(allRows(alone), allRows(from));
        QCOMPARE(filesIn(m_dir.path()).filter(QStringLiteral(".partial")), QStringList());

        QVERIFY(errorFrom([&] {
            upkeep::backUp(from, copy);
        }).contains(QLatin1String("already exists")));
    }

    // Killed at random moments, a backup leaves no file under the backup's name but a whole,
    // checked one, and the backups made before are untouched.
    void killedMidwayLeavesNoHalfBackup()
    {
        addMembers(m_source, 60000);
        QVERIFY(!upkeep::backUpDaily(m_source, firstDay).isEmpty());
        const QString earlier = QDir(m_folder).filePath(filesIn(m_folder).value(0));
        const QByteArray earlierBytes = torvane::testing::contents(earlier);
        QVERIFY(!earlierBytes.isEmpty());

        int whole = 0;
        int none = 0;
        for (int run = 0; run < 12; ++run) {
            const QString target
                = QDir(m_folder).filePath(QStringLiteral("club1-2026%1.sqlite").arg(run));
            QProcess program;
            program.start(QStringLiteral(TORVANE_PROGRAM),
                {QStringLiteral("--database"), m_source, QStringLiteral("--backup"), target});
            QVERIFY(program.waitForStarted());
            QTest::qWait(QRandomGenerator::global()->bounded(40, 400));
            program.kill();
            program.waitForFinished();
            if (QFile::exists(target)) {
                ++whole;
                QCOMPARE(data::checkDatabaseFile(target).at(1), qint64(60003));
            } else {
                ++none;
            }
        }
        qInfo("killed 12 backups: %d had finished, %d left no backup", whole, none);
        QVERIFY(none > 0);
        QCOMPARE(torvane::testing::contents(earlier), earlierBytes);
        // The next daily backup clears what the killed ones left.
        QVERIFY(!upkeep::backUpDaily(m_source, firstDay.addDays(1)).isEmpty());
        QCOMPARE(filesIn(m_folder).filter(QStringLiteral(".partial")), QStringList());
    }

    void rotationKeepsTheNewest_data()
    {
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("expected");
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("none asked: the last good one stays") << 0 << 1;
    }

    void rotationKeepsTheNewest()
    {
        QFETCH(int, kept);
        QFETCH(int, expected);
        keep(kept);
        QStringList made;
        for (int day = 0; day < 5; ++day) {
            made << upkeep::backUpDaily(m_source, firstDay.addDays(day));
            // Once a day: a second start the same day makes none.
            QCOMPARE(upkeep::backUpDaily(m_source, firstDay.addDays(day).addSecs(3600)), QString());
        }
        QStringList left = filesIn(m_folder).filter(QStringLiteral(".sqlite"));
        QCOMPARE(left.size(), expected);
        QCOMPARE(QDir(m_folder).filePath(left.last()), made.last());
        // More than a day later, even on the same date elsewhere in the world, it is due again.
        QVERIFY(
            !upkeep::backUpDaily(m_source, firstDay.addDays(5).addSecs(24 * 3600 + 60)).isEmpty());
    }

    // A damaged database is reported and never rotated in over the good backups.
    void aDamagedSourceIsNotRotatedIn()
    {
        keep(1);
        addMembers(m_source, 3000);
        const QString good = upkeep::backUpDaily(m_source, firstDay);
        const QByteArray goodBytes = torvane::testing::contents(good);
        damageMembers(m_source);
        const QString error
            = errorFrom([&] { upkeep::backUpDaily(m_source, firstDay.addDays(1)); });
        QVERIFY2(error.contains(QLatin1String("is damaged")), qPrintable(error));
        QCOMPARE(filesIn(m_folder), QStringList({QFileInfo(good).fileName()}));
        QCOMPARE(torvane::testing::contents(good), goodBytes);
    }

    // Each failure gives the operator its reason; nothing is left under a backup's name.
    void failuresSayWhy_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk")
            << QStringLiteral("size=192k") << QStringLiteral("the disk is full");
        QTest::newRow("read-only folder")
            << QStringLiteral("ro") << QStringLiteral("Read-only file system");
    }

    void failuresSayWhy()
    {
        QFETCH(QString, mount);
        QFETCH(QString, reason);
        addMembers(m_source, 20000);
        const QString small = m_dir.filePath(QStringLiteral("small%1").arg(++m_files));
        QVERIFY(QDir().mkpath(small));
        const QString target = small + QStringLiteral("/copy.sqlite");
        const torvane::testing::ProgramRun run = runProgram(m_config,
            {QStringLiteral("--database"), m_source, QStringLiteral("--backup"), target},
            QStringLiteral("mount -t tmpfs -o %1 tmpfs '%2'").arg(mount, small));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("No backup of \"%1\" was made").arg(m_source))
                && run.errors.contains(reason),
            qPrintable(run.errors));
    }

    void restoreBringsBackTheBackup()
    {
        const QString backup = newFile(QStringLiteral("backup"));
        upkeep::backUp(m_source, backup);
        const auto saved = allRows(m_source);
        addMembers(m_source, 10);
        const auto later = allRows(m_source);

        const torvane::testing::ProgramRun run = runProgram(m_config,
            {QStringLiteral("--database"), m_source, QStringLiteral("--restore"), backup});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errors.contains(QLatin1String("Close every running copy of Torvane first")),
            qPrintable(run.errors));
        QCOMPARE(allRows(m_source), saved);
        // The records it replaced are kept among the backups.
        const QStringList kept = filesIn(m_folder).filter(QStringLiteral("-replaced-"));
        QCOMPARE(kept.size(), 1);
        QVERIFY2(run.output.contains(kept.first()), qPrintable(run.output));
        QCOMPARE(allRows(QDir(m_folder).filePath(kept.first())), later);
        // The restored file works as before.
        data::TableCursor members(m_source, data::memberTable());
        QVERIFY(members.findLast(QStringLiteral("1")));
    }

    void restoreOfAServerReplacesItsRows()
    {
        const QString server = PgCluster::instance().uri(PgCluster::instance().newDatabase());
        const QString backup = newFile(QStringLiteral("backup"));
        upkeep::backUp(m_source, backup);
        {
            data::TableCursor fees(server, data::feesTable());
            fees.addNew();
            fees.setField(data::fees::MemberId, QStringLiteral("77"));
            fees.update();
        }
        const auto before = allRows(server);
        const QString kept = upkeep::restore(server, backup);
        QCOMPARE(allRows(server), allRows(m_source));
        QCOMPARE(allRows(kept), before);
    }

    // Desks go on working while a server is restored. A desk still showing a row from before
    // neither saves over nor deletes what the restore or another desk put there: no key is
    // handed out again, and every restored row has a version no desk can hold.
    void aRestoredServerHoldsNoRowADeskCanOverwrite_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("delete") << false;
    }

    void aRestoredServerHoldsNoRowADeskCanOverwrite()
    {
        QFETCH(bool, save);
        const QString server = PgCluster::instance().uri(PgCluster::instance().newDatabase());
        upkeep::copyDatabase(m_source, server);
        const QString backup = newFile(QStringLiteral("backup"));
        upkeep::backUp(server, backup);
        data::TableCursor added(server, data::memberTable());
        data::TableCursor restored(server, data::memberTable());
        data::TableCursor other(server, data::memberTable());
        other.addNew();
        other.setField(data::member::Id, QStringLiteral("10"));
        other.update();
        QVERIFY(added.findLast(QStringLiteral("10"))); // not in the backup
        QVERIFY(restored.findLast(QStringLiteral("1"))); // in the backup too

        upkeep::restore(server, backup);
        other.addNew();
        other.setField(data::member::Id, QStringLiteral("777"));
        other.update();
        const auto before = allRows(server);
        for (data::TableCursor *desk : {&added, &restored}) {
            const QString refused = errorFrom([&] {
                if (save) {
                    desk->setField(data::member::Address, QStringLiteral("Typed before"));
                    desk->update();
                } else {
                    desk->deleteCurrent();
                }
            });
            QVERIFY2(refused.contains(desk == &added ? QLatin1String("deleted")
                                                     : QLatin1String("changed at another desk")),
                qPrintable(refused));
        }
        QCOMPARE(allRows(server), before);
        QVERIFY(other.findLast(QStringLiteral("777")));
    }

    void restoreRefuses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("is damaged");
        QTest::newRow("not a database")
            << QStringLiteral("text") << QStringLiteral("is not a Torvane database");
        QTest::newRow("another program's database")
            << QStringLiteral("foreign")
            << QStringLiteral("is not a Torvane database: its \"trainner\" table is missing");
        QTest::newRow("in use") << QStringLiteral("in use")
                                << QStringLiteral("Another copy of Torvane has");
    }

    void restoreRefuses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString file = newFile(QStringLiteral("candidate"));
        if (kind == QLatin1String("damaged")) {
            addMembers(m_source, 3000);
            upkeep::backUp(m_source, file);
            damageMembers(file);
        } else if (kind == QLatin1String("text")) {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("Name,Phone\nAsha,555\n");
        } else if (kind == QLatin1String("foreign")) {
            RawDb(file).rows(QStringLiteral("CREATE TABLE invoices (n INTEGER)"));
        } else {
            upkeep::backUp(m_source, file);
        }
        const auto before = allRows(m_source);
        const QStringList beside = filesIn(m_dir.path());
        std::optional<data::TableCursor> desk;
        if (kind == QLatin1String("in use"))
            desk.emplace(m_source, data::memberTable()); // this test is the other copy
        if (desk)
            QVERIFY(desk->findLast(QStringLiteral("1")));

        const torvane::testing::ProgramRun run = runProgram(
            m_config, {QStringLiteral("--database"), m_source, QStringLiteral("--restore"), file});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
        desk.reset();
        QCOMPARE(allRows(m_source), before);
        QCOMPARE(filesIn(m_dir.path()), beside);
    }
};

TORVANE_TEST(BackupTest);

#include "backup_test.moc"
