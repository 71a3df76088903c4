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
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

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
        m_folder = data::Location(m_source).backupFolder();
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

        // How long a whole backup takes here, start to end, so the kills fall inside one.
        QElapsedTimer timer;
        timer.start();
        const QString timed = QDir(m_folder).filePath(QStringLiteral("timed.sqlite"));
        QCOMPARE(QProcess::execute(QStringLiteral(TORVANE_PROGRAM),
                     {QStringLiteral("--database"), m_source, QStringLiteral("--backup"), timed}),
            0);
        const int full = int(std::max<qint64>(timer.elapsed(), 20));
        QVERIFY(QFile::remove(timed));

        int whole = 0;
        int none = 0;
        for (int run = 0; run < 12; ++run) {
            const QString target
                = QDir(m_folder).filePath(QStringLiteral("club1-2026%1.sqlite").arg(run));
            QProcess program;
            program.start(QStringLiteral(TORVANE_PROGRAM),
                {QStringLiteral("--database"), m_source, QStringLiteral("--backup"), target});
            QVERIFY(program.waitForStarted());
            QTest::qWait(QRandomGenerator::global()->bounded(full / 10, full));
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

    // A backup dated in the future (the clock was wrong when it was made) is kept, but neither
    // stands for today's backup nor crowds out the real days.
    void aBackupFromTheFutureIsKeptAside()
    {
        keep(2);
        const QString first = upkeep::backUpDaily(m_source, firstDay);
        QString future = first;
        future.replace(future.size() - 23, 16, QStringLiteral("20990101T000000Z"));
        QVERIFY(QFile::copy(first, future));
        QStringList made {first};
        const torvane::testing::LogCapture log;
        for (int day = 1; day <= 4; ++day) {
            made << upkeep::backUpDaily(m_source, firstDay.addDays(day));
            QVERIFY(!made.last().isEmpty());
            QCOMPARE(upkeep::backUpDaily(m_source, firstDay.addDays(day).addSecs(60)), QString());
        }
        QStringList expected {QFileInfo(made.at(3)).fileName(), QFileInfo(made.at(4)).fileName(),
            QFileInfo(future).fileName()};
        QCOMPARE(filesIn(m_folder).filter(QStringLiteral(".sqlite")), expected);
        // Said once, not at every start.
        QCOMPARE(log.lines.filter(QStringLiteral("dated in the future")).size(), 1);
    }

    // A damaged database is never rotated in over the good backups. It is left to the screen
    // that opens it to say so (the daily backup says nothing), and --backup says it.
    void aDamagedSourceIsNotRotatedIn()
    {
        keep(1);
        addMembers(m_source, 3000);
        const QString good = upkeep::backUpDaily(m_source, firstDay);
        const QByteArray goodBytes = torvane::testing::contents(good);
        damageMembers(m_source);
        QCOMPARE(upkeep::backUpDaily(m_source, firstDay.addDays(1)), QString());
        const QString error = errorFrom(
            [&] { upkeep::backUp(m_source, m_dir.filePath(QStringLiteral("on-demand.sqlite"))); });
        QVERIFY2(error.contains(QLatin1String("is damaged")), qPrintable(error));
        QCOMPARE(filesIn(m_folder), QStringList({QFileInfo(good).fileName()}));
        QCOMPARE(torvane::testing::contents(good), goodBytes);
    }

    // On a server, the first desk to start on the server's day makes the day's backup (its
    // tables and history, checked) in its own backup folder; the other desks make none that day.
    // A desk with the least rights can; a claim left by a desk that died lapses after an hour.
    void aServerIsBackedUpOnceADay()
    {
        PgCluster &cluster = PgCluster::instance();
        const QString database = cluster.newDatabase();
        const QString owner = cluster.uri(database);
        fill(owner);
        QVERIFY(RawDb(owner).exec(QStringLiteral(
            "REVOKE ALL ON DATABASE %1 FROM PUBLIC; GRANT CONNECT ON DATABASE %1 TO clerk; "
            "GRANT USAGE ON SCHEMA public TO clerk; GRANT SELECT, INSERT, UPDATE, DELETE ON "
            "trainner, member, fees, equipment TO clerk; GRANT SELECT ON history TO clerk")
                                      .arg(database)));
        const QString clerk = cluster.uri(database, QStringLiteral("clerk"));
        const auto deskFolder = [&](int desk) {
            const QString folder
                = m_dir.filePath(QStringLiteral("desk%1-%2").arg(desk).arg(++m_files));
            QSettings(data::settingsPath(), QSettings::IniFormat)
                .setValue(QStringLiteral("backup/folder"), folder);
            return folder;
        };

        deskFolder(1);
        const QString made = upkeep::backUpDaily(clerk, QDateTime::currentDateTimeUtc());
        QVERIFY(!made.isEmpty());
        QCOMPARE(allRows(made), allRows(owner));
        QCOMPARE(RawDb(made).value(QStringLiteral("SELECT count(*) FROM history")),
            RawDb(owner).value(QStringLiteral("SELECT count(*) FROM history")));
        const QString second = deskFolder(2);
        QCOMPARE(upkeep::backUpDaily(owner, QDateTime::currentDateTimeUtc()), QString());
        QCOMPARE(filesIn(second).filter(QStringLiteral(".sqlite")), QStringList());

        // The next day on the server, the first desk makes it again.
        cluster.admin(database,
            QStringLiteral("UPDATE torvane_daily_backup SET made = now() - interval '1 day'"));
        QVERIFY(!upkeep::backUpDaily(owner, QDateTime::currentDateTimeUtc()).isEmpty());
        // A desk that claimed it and died: the claim lapses after an hour.
        cluster.admin(database,
            QStringLiteral("UPDATE torvane_daily_backup SET made = now() - interval '1 day', "
                           "claimed = now() - interval '10 minutes'"));
        deskFolder(3);
        QCOMPARE(upkeep::backUpDaily(clerk, QDateTime::currentDateTimeUtc()), QString());
        cluster.admin(database,
            QStringLiteral("UPDATE torvane_daily_backup SET claimed = now() - interval '2 hours'"));
        QVERIFY(!upkeep::backUpDaily(clerk, QDateTime::currentDateTimeUtc()).isEmpty());
        // The desks' user cannot set the record of backups by itself.
        const auto psql = torvane::testing::runProgram(QStringLiteral("psql"),
            {QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), clerk,
                QStringLiteral("-c"),
                QStringLiteral("UPDATE torvane_daily_backup SET made = NULL")});
        QVERIFY2(psql.exitCode != 0 && psql.errors.contains(QLatin1String("permission denied")),
            qPrintable(psql.output + psql.errors));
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

    // A copy into a new file that fails part-way (the disk fills) leaves no file there.
    void aFailedCopyLeavesNoNewFile()
    {
        addMembers(m_source, 20000);
        const QString small = m_dir.filePath(QStringLiteral("small%1").arg(++m_files));
        QVERIFY(QDir().mkpath(small));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        const auto run = torvane::testing::runProgram(QStringLiteral("unshare"),
            {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("sh"),
                QStringLiteral("-c"),
                QStringLiteral("mount -t tmpfs -o size=192k tmpfs '%1' && '%2' --database '%3' "
                               "--copy-to '%1/new.sqlite'; echo \"left: $(ls -A '%1')\"")
                    .arg(small, QStringLiteral(TORVANE_PROGRAM), m_source)},
            environment);
        QVERIFY2(run.errors.contains(QLatin1String("the disk is full")), qPrintable(run.errors));
        QVERIFY2(run.output.endsWith(QLatin1String("left: \n")), qPrintable(run.output));
    }

    // A copy this program is writing on one thread is not taken for one a stopped program left
    // by the clean-up another thread runs meanwhile (an upgrade's copy beside a daily backup).
    void aCopyBeingWrittenHereIsKept()
    {
        const QString target = QDir(m_folder).filePath(QStringLiteral("kept.sqlite"));
        QVERIFY(QDir().mkpath(m_folder));
        const data::RowCounts counts = data::keepCheckedCopy(target, [&](const QString &partial) {
            const data::RowCounts copied = data::copyDatabaseFile(m_source, partial);
            data::removeAbandonedCopies(m_folder);
            return copied;
        });
        QCOMPARE(counts, data::checkDatabaseFile(target));
        QCOMPARE(filesIn(m_folder), QStringList {QStringLiteral("kept.sqlite")});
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
            fees.setField(data::fee::MemberId, QStringLiteral("77"));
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

    // Restores killed at random moments (seeded; TORVANE_SEED picks the seed): after each the
    // database opens whole, holding the records before or after; every file under a final name
    // among the backups is a whole, checked copy; the next restore removes what was left.
    void killedRestoresLeaveEveryFileWhole()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TORVANE_SEED")
            ? quint32(qEnvironmentVariableIntValue("TORVANE_SEED"))
            : QRandomGenerator::global()->generate();
        const QString context = QStringLiteral("TORVANE_SEED=%1").arg(seed);
        QRandomGenerator random(seed);
        addMembers(m_source, 60000);
        const QString backup = newFile(QStringLiteral("backup"));
        upkeep::backUp(m_source, backup);
        addMembers(m_source, 10);
        const qint64 before = data::checkDatabaseFile(m_source).at(1);
        const qint64 after = data::checkDatabaseFile(backup).at(1);
        const QString beside = QFileInfo(m_source).absolutePath();

        QElapsedTimer clock;
        clock.start();
        int kills = 0;
        int restored = 0;
        while (clock.elapsed() < 50000 && kills < 40) {
            QProcess program;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
            program.setProcessEnvironment(environment);
            program.start(QStringLiteral(TORVANE_PROGRAM),
                {QStringLiteral("--database"), m_source, QStringLiteral("--restore"), backup});
            QVERIFY(program.waitForStarted());
            QTest::qWait(int(random.bounded(20, 900)));
            program.kill();
            program.waitForFinished();
            ++kills;
            if (program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
                ++restored;
            const qint64 members = data::checkDatabaseFile(m_source).at(1);
            QVERIFY2(members == before || members == after, qPrintable(context));
            for (const QString &name : QDir(m_folder).entryList(QDir::Files))
                data::checkDatabaseFile(QDir(m_folder).filePath(name));
            QTest::qWait(1000); // the kept copy's name is stamped to the second
        }
        qInfo("%s: %d restores killed, %d had finished", qPrintable(context), kills, restored);
        const auto run = runProgram(m_config,
            {QStringLiteral("--database"), m_source, QStringLiteral("--restore"), backup});
        QVERIFY2(run.exitCode == 0, qPrintable(context + run.errors));
        QCOMPARE(filesIn(m_folder).filter(QStringLiteral(".partial")), QStringList());
        QCOMPARE(filesIn(beside).filter(QStringLiteral(".partial")), QStringList());
        QCOMPARE(data::checkDatabaseFile(m_source).at(1), after);
    }

    // Through a link the file it names is restored, and the link stays; the file keeps the
    // mode the club gave it.
    void restoreThroughALinkReplacesTheFileItNames()
    {
        const QString backup = newFile(QStringLiteral("backup"));
        upkeep::backUp(m_source, backup);
        const auto saved = allRows(m_source);
        addMembers(m_source, 10);
        QVERIFY(QFile::setPermissions(
            m_source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString links = m_dir.filePath(QStringLiteral("links%1").arg(++m_files));
        QVERIFY(QDir().mkpath(links));
        const QString link = links + QStringLiteral("/club.sqlite");
        QVERIFY(QFile::link(m_source, link));

        const auto run = runProgram(
            m_config, {QStringLiteral("--database"), link, QStringLiteral("--restore"), backup});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(allRows(m_source), saved);
        const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(m_source).permissions() & mode,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    // A backup is never written through a link, even one that leads nowhere; what a killed
    // backup left beside its target is removed by the next backup into that folder.
    void backupNeverWritesThroughALinkAndClearsLeftovers()
    {
        const QString nowhere = m_dir.filePath(QStringLiteral("nowhere%1.sqlite").arg(++m_files));
        const QString link = newFile(QStringLiteral("dangling"));
        QVERIFY(QFile::link(nowhere, link));
        QVERIFY(errorFrom([&] {
            upkeep::backUp(m_source, link);
        }).contains(QLatin1String("already exists")));
        QVERIFY(!QFileInfo::exists(nowhere));

        const QString leftover = m_dir.filePath(QStringLiteral(".torvane-killed1.partial"));
        QFile partial(leftover);
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(QByteArray(4096, 'x'));
        partial.close();
        upkeep::backUp(m_source, newFile(QStringLiteral("copy")));
        QVERIFY(!QFileInfo::exists(leftover));
    }

    // Two databases in one folder whose names differ only after the dot keep backups of their
    // own.
    void databasesBesideEachOtherKeepTheirOwnBackups()
    {
        const QString club = m_dir.filePath(QStringLiteral("twins%1/club.sqlite").arg(++m_files));
        const QString other = QFileInfo(club).absolutePath() + QStringLiteral("/club.db");
        QVERIFY(QDir().mkpath(QFileInfo(club).absolutePath()));
        QVERIFY(QFile::copy(m_source, club));
        QVERIFY(QFile::copy(m_source, other));
        QSettings(data::settingsPath(), QSettings::IniFormat)
            .remove(QStringLiteral("backup/folder"));
        const QString first = upkeep::backUpDaily(club, firstDay);
        const QString second = upkeep::backUpDaily(other, firstDay);
        QVERIFY(!first.isEmpty());
        QVERIFY2(!second.isEmpty() && second != first, qPrintable(second));
        QCOMPARE(QDir(data::Location(club).backupFolder()).entryList(QDir::Files).size(), 2);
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
        QTest::newRow("a history that is not ours")
            << QStringLiteral("history")
            << QStringLiteral("is not a Torvane database: its \"history\" table is not ours");
        QTest::newRow("a history that is not ours, from before the layout numbers")
            << QStringLiteral("unnumbered history")
            << QStringLiteral("is not a Torvane database: its \"history\" table is not ours");
        QTest::newRow("in use") << QStringLiteral("in use")
                                << QStringLiteral("Another copy of Torvane has");
        // Each passes a copy's check but not the opening: a restore judges it as opening does.
        const QString unopenable = QStringLiteral("cannot be opened by this version");
        QTest::newRow("the members a view") << QStringLiteral("members a view") << unopenable;
        QTest::newRow("covers of another shape")
            << QStringLiteral("covers of another shape") << unopenable;
        QTest::newRow("accounts of another shape")
            << QStringLiteral("accounts of another shape") << unopenable;
        QTest::newRow("monthly totals a view")
            << QStringLiteral("monthly totals a view") << unopenable;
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
        } else if (kind == QLatin1String("history")) {
            // A column this version reads is gone.
            upkeep::backUp(m_source, file);
            QVERIFY(RawDb(file).exec(
                QStringLiteral("ALTER TABLE history RENAME COLUMN desk TO place")));
        } else if (kind == QLatin1String("unnumbered history")) {
            // Before the numbers, a table is ours when it has exactly the columns every build
            // made.
            upkeep::backUp(m_source, file);
            const RawDb raw(file);
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE history ADD COLUMN extra TEXT")));
            for (const QString &statement : torvane::testing::sinceTheNumbers(false))
                QVERIFY2(raw.exec(statement), qPrintable(statement));
            QVERIFY(raw.exec(QStringLiteral("PRAGMA user_version = 0")));
            QVERIFY(raw.exec(QStringLiteral("PRAGMA application_id = 0")));
        } else {
            upkeep::backUp(m_source, file);
            const QHash<QString, QStringList> crafted {
                {QStringLiteral("members a view"),
                    {QStringLiteral("ALTER TABLE member RENAME TO member_rows"),
                        QStringLiteral("CREATE VIEW member AS SELECT * FROM member_rows")}},
                {QStringLiteral("covers of another shape"),
                    {QStringLiteral("DROP TABLE member_cover"),
                        QStringLiteral("CREATE TABLE member_cover (member INTEGER)")}},
                {QStringLiteral("accounts of another shape"),
                    {QStringLiteral("DROP TABLE accounts"),
                        QStringLiteral("CREATE TABLE accounts (who TEXT)")}},
                {QStringLiteral("monthly totals a view"),
                    {QStringLiteral("DROP TABLE fee_months"),
                        QStringLiteral("CREATE VIEW fee_months AS SELECT 1 AS month")}},
            };
            const RawDb raw(file);
            for (const QString &statement : crafted.value(kind))
                QVERIFY2(raw.exec(statement), qPrintable(statement));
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
        QVERIFY2(!run.errors.contains(QLatin1String(".partial")), qPrintable(run.errors));
        desk.reset();
        QCOMPARE(allRows(m_source), before);
        QCOMPARE(filesIn(m_dir.path()), beside);
        QVERIFY(filesIn(m_folder).filter(QStringLiteral("-replaced-")).isEmpty());
    }
};

TORVANE_TEST(BackupTest);

#include "backup_test.moc"
