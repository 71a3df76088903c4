#include "data/cursor.h"
#include "data/tables.h"
#include "tests/data/fixture.h"
#include "tests/data/rawdb.h"
#include "tests/data/savedrow.h"
#include "tests/data/schema.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;
namespace data = torvane::data;

using torvane::testing::contentOf;
using torvane::testing::keptCovers;
using torvane::testing::PgCluster;
using torvane::testing::placedFixture;
using torvane::testing::RawDb;
using torvane::testing::savedRow;
using torvane::testing::schemaOf;

namespace {

// One running torvane_saver and the keys it has confirmed so far.
class Saver
{
public:
    Saver(const QString &path, qint64 firstKey, int milliseconds = 0)
    {
        m_process.start(QStringLiteral(TORVANE_SAVER),
            {path, QString::number(firstKey), QString::number(milliseconds)});
    }

    ~Saver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool started() { return m_process.waitForStarted(10000); }

    // Reads what the saver printed until it has printed a line past `lines`, or the time is up,
    // or it has ended.
    void readFor(int milliseconds, qsizetype lines = -1)
    {
        QElapsedTimer clock;
        clock.start();
        while (running() && clock.elapsed() < milliseconds && (lines < 0 || m_lines <= lines)) {
            m_process.waitForReadyRead(int(qMax<qint64>(1, milliseconds - clock.elapsed())));
            take();
        }
        take();
    }

    // Reads what the saver prints until a save has taken stall milliseconds without its line
    // (the commit that folds the log into the file, say), or the time is up; true for a stall.
    bool readUntilStalled(int stall, int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (running() && clock.elapsed() < milliseconds) {
            const qsizetype before = m_lines;
            m_process.waitForReadyRead(stall);
            take();
            if (m_lines == before && running())
                return true;
        }
        return false;
    }

    bool waitUntilOpening() { return waitForLines(1); }
    bool waitForFirstKey() { return waitForLines(2); }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
        take();
    }

    bool finish()
    {
        if (running())
            m_process.waitForFinished(60000);
        take();
        return !running();
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool killed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return m_process.exitCode(); }
    QString errors() { return m_errors += QString::fromUtf8(m_process.readAllStandardError()); }
    const QList<qint64> &keys() const { return m_keys; }

private:
    bool waitForLines(qsizetype lines)
    {
        readFor(30000, lines - 1);
        return m_lines >= lines;
    }

    // Only whole lines count: a key is confirmed once its line is complete.
    void take()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            ++m_lines;
            if (line != "open")
                m_keys << line.toLongLong();
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    qsizetype m_lines = 0;
    QList<qint64> m_keys;
    QString m_errors;
};

// The moments of the kills, told so a failing run can be repeated.
QRandomGenerator seeded()
{
    const quint32 seed = qEnvironmentVariableIsSet("TORVANE_CRASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("TORVANE_CRASH_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("seed %u (set TORVANE_CRASH_SEED to repeat)", seed);
    return QRandomGenerator(seed);
}

// Every confirmed key is in the file as one whole row with its insert in the history, every
// row in the file is whole, and the file passes SQLite's own check.
void checkFile(const QString &path, const QList<qint64> &confirmed)
{
    const RawDb raw(path);
    if (!torvane::data::Location(path).isServer())
        QCOMPARE(
            raw.rows(QStringLiteral("PRAGMA quick_check")), QStringList {QStringLiteral("ok")});
    QHash<qint64, QString> rows;
    const QStringList stored = raw.rows(QStringLiteral(
        "SELECT \"Member ID\", \"Member Name\", \"Address\", \"Weight\", \"Gender\", \"Age\" "
        "FROM member ORDER BY id"));
    for (const QString &row : stored) {
        const qint64 key = row.section(u'|', 0, 0).toLongLong();
        QVERIFY2(!rows.contains(key), qPrintable(QStringLiteral("key %1 twice").arg(key)));
        QVERIFY2(row == savedRow(key).join(u'|'),
            qPrintable(QStringLiteral("row %1 is not whole: %2").arg(key).arg(row.left(200))));
        rows.insert(key, row);
    }
    for (qint64 key : confirmed)
        QVERIFY2(rows.contains(key), qPrintable(QStringLiteral("confirmed row %1 lost").arg(key)));

    // Each row's insert is in the history, committed with the row itself, and the history
    // holds no insert of a row that is not there.
    const QString savedKey = torvane::data::Location(path).isServer()
        ? QStringLiteral("(new_values->>'Member ID')")
        : QStringLiteral("json_extract(new_values, '$.\"Member ID\"')");
    QCOMPARE(raw.rows(QStringLiteral("SELECT row_key || ':' || %1 FROM history WHERE action = "
                                     "'insert' AND table_name = 'member' ORDER BY row_key")
                          .arg(savedKey)),
        raw.rows(QStringLiteral("SELECT id || ':' || \"Member ID\" FROM member ORDER BY id")));
}

} // namespace

/// Real processes saving through the cursor: killed at random moments, and two at once, on a
/// file; ServerCrashTest does the same on a server.
class CrashTest : public QObject
{
    Q_OBJECT

public:
    explicit CrashTest(bool server = false)
        : m_server(server)
    { }

private:
    const bool m_server;
    QTemporaryDir m_dir;
    int m_clubs = 0;

    QString newLocation()
    {
        static int made = 0;
        return m_server ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
                        : m_dir.filePath(QStringLiteral("database%1.sqlite").arg(++made));
    }

    // A club's database as the build before this one made it (a fixture), with a few thousand
    // members and payments more, so bringing it to this build's layout takes a while.
    QString clubOfTheLastLayout()
    {
        const QString location
            = placedFixture(m_server ? u"server-layout-5.sql"_s : u"layout-8.sqlite"_s, m_dir);
        const QString path
            = m_server ? location : m_dir.filePath(u"club%1.sqlite"_s.arg(++m_clubs));
        if (!m_server) {
            QFile::remove(path);
            if (!QFile::rename(location, path))
                qFatal("cannot rename %s", qPrintable(location));
        }
        const RawDb raw(path);
        const int members = m_server ? 500 : 2000;
        const QString numbers = m_server ? u"SELECT n FROM generate_series(1, %1) AS n"_s
                                         : u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + "
                                           "1 FROM c WHERE n < %1) SELECT n FROM c"_s;
        if (!raw.exec(u"INSERT INTO member (\"Member ID\", \"Member Name\") SELECT 100 + n, "
                      "'Member ' || n FROM (%1) AS s"_s.arg(numbers.arg(members)))
            || !raw.exec(u"INSERT INTO fees (\"Member ID\", \"Member Name\", \"Fees\", "
                         "\"Substription\") SELECT 100 + n % %2, 'Member ' || (n % %2), 15, "
                         "'Monthly' FROM (%1) AS s"_s.arg(numbers.arg(3 * members))
                             .arg(members)))
            qFatal("cannot add the club's rows to %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void killedWhileSavingLosesNoConfirmedRow()
    {
        QRandomGenerator random = seeded();
        const QString path = newLocation();
        QList<qint64> confirmed;

        constexpr int kills = 60;
        for (int run = 0; run < kills; ++run) {
            Saver saver(path, (run + 1) * 1000000LL);
            QVERIFY(saver.started());
            // The first kill lands while the file is being created, one in five of the others
            // while it is opened, the rest while saving.
            if (run == 0 || random.bounded(5) == 0) {
                QVERIFY2(saver.waitUntilOpening(), qPrintable(saver.errors()));
                saver.readFor(int(random.bounded(30)));
            } else {
                QVERIFY2(saver.waitForFirstKey(), qPrintable(saver.errors()));
                saver.readFor(int(random.bounded(120)));
            }
            saver.kill();
            QVERIFY2(saver.killed(), qPrintable(saver.errors()));
            QCOMPARE(saver.errors(), QString());
            confirmed << saver.keys();
        }
        QVERIFY(confirmed.size() > kills);

        // The program still works on the file afterwards.
        Saver last(path, 999000000LL, 200);
        QVERIFY(last.finish());
        QCOMPARE(last.errors(), QString());
        QCOMPARE(last.exitCode(), 0);
        QVERIFY(!last.keys().isEmpty());
        confirmed << last.keys();
        qInfo("%lld rows confirmed across %d kills", qlonglong(confirmed.size()), kills);

        checkFile(path, confirmed);
    }

    // Each copy is killed in the middle of a save that has gone on for a while without its key
    // (on a file, the commit that folds a long log into the file), or after a few seconds where
    // none came. Every confirmed row is kept.
    void killedInASlowSaveLosesNoConfirmedRow()
    {
        QRandomGenerator random = seeded();
        const QString path = newLocation();
        QList<qint64> confirmed;
        int stalled = 0;
        constexpr int kills = 8;
        for (int run = 0; run < kills; ++run) {
            Saver saver(path, (run + 1) * 1000000LL);
            QVERIFY(saver.started());
            QVERIFY2(saver.waitForFirstKey(), qPrintable(saver.errors()));
            // A save takes about a millisecond, the one that folds some ten or more.
            if (saver.readUntilStalled(6 + int(random.bounded(4)), 3000))
                ++stalled;
            saver.kill();
            QVERIFY2(saver.killed(), qPrintable(saver.errors()));
            QCOMPARE(saver.errors(), QString());
            confirmed << saver.keys();
        }
        qInfo("%d of %d kills in a save that took long", stalled, kills);
        checkFile(path, confirmed);
    }

    // Copies of the program opening a club's database of the last layout before this build's,
    // killed before, during and after bringing it to this build's: each time it is of the one
    // layout or the other, whole, and the next copy finishes the job and saves. Nothing of the
    // club's rows is lost, and what the reports read is what the rows say.
    void killedWhileUpgradingLeavesOneLayoutOrTheOther()
    {
        QRandomGenerator random = seeded();

        // How long opening takes here with the upgrade, and what it leaves.
        const QString measured = clubOfTheLastLayout();
        const QStringList before = schemaOf(measured);
        QElapsedTimer clock;
        Saver first(measured, 1000000LL, 1);
        QVERIFY2(first.waitUntilOpening(), qPrintable(first.errors()));
        clock.start();
        QVERIFY2(first.waitForFirstKey(), qPrintable(first.errors()));
        const int upgrade = int(clock.elapsed());
        QVERIFY(first.finish());
        const QStringList after = schemaOf(measured);
        QVERIFY(after != before);
        qInfo("an opening with the upgrade took %d ms", upgrade);

        const int kills = m_server ? 8 : 12;
        int untouched = 0;
        for (int run = 1; run <= kills; ++run) {
            const QString location = clubOfTheLastLayout();
            const QHash<QString, QStringList> rows = contentOf(location);
            // Each table's rows and its largest key.
            std::map<QString, std::pair<qint64, qint64>> clubRows;
            for (const QString &table : {data::memberTable().name, data::feesTable().name}) {
                const QStringList counted
                    = RawDb(location).rows(u"SELECT count(*), max(id) FROM \"%1\""_s.arg(table));
                clubRows[table] = {counted.value(0).section(u'|', 0, 0).toLongLong(),
                    counted.value(0).section(u'|', 1, 1).toLongLong()};
            }
            Saver saver(location, (run + 1) * 1000000LL);
            QVERIFY2(saver.waitUntilOpening(), qPrintable(saver.errors()));
            saver.readFor(int(random.bounded(2 * upgrade + 20)));
            saver.kill();
            QVERIFY2(saver.killed(), qPrintable(saver.errors()));
            QCOMPARE(saver.errors(), QString());

            const QStringList schema = schemaOf(location);
            QVERIFY2(schema == before || schema == after, qPrintable(location));
            if (schema == before) {
                QCOMPARE(contentOf(location), rows);
                ++untouched;
            }

            Saver next(location, 999000000LL + run * 1000LL, 50);
            QVERIFY(next.finish());
            QCOMPARE(next.errors(), QString());
            QCOMPARE(next.exitCode(), 0);
            QCOMPARE(schemaOf(location), after);
            const RawDb raw(location);
            for (const auto &[table, count] : clubRows)
                QCOMPARE(raw.value(u"SELECT count(*) FROM \"%1\" WHERE id <= %2"_s.arg(table).arg(
                             count.second)),
                    QString::number(count.first));
            for (qint64 key : saver.keys() + next.keys())
                QCOMPARE(
                    raw.value(u"SELECT count(*) FROM member WHERE \"Member ID\" = %1"_s.arg(key)),
                    u"1"_s);
            const QStringList kept = keptCovers(raw);
            QVERIFY(raw.exec(u"DROP TABLE fee_months"_s));
            data::TableCursor remade(location, data::feesTable());
            QCOMPARE(keptCovers(raw), kept);
        }
        qInfo("%d of %d kills left the earlier layout", untouched, kills);
    }

    // Two desks started at the same moment on a database that does not exist yet: both make it
    // and save, neither is refused. Many short pairs, as the two meet only now and then.
    void twoCopiesMakeANewDatabaseAtOnce()
    {
        for (int pair = 0; pair < 40; ++pair) {
            const QString path = newLocation();
            Saver first(path, 1000000LL, 50);
            Saver second(path, 2000000LL, 50);
            QVERIFY(first.finish());
            QVERIFY(second.finish());
            QVERIFY2(first.errors().isEmpty(), qPrintable(first.errors()));
            QVERIFY2(second.errors().isEmpty(), qPrintable(second.errors()));
            QVERIFY(!first.keys().isEmpty() && !second.keys().isEmpty());
        }
    }

    // Two copies of the program on one new file, both saving as fast as they can: each waits
    // for the other, no operator sees an error, and no row is lost. Longer than the five
    // seconds a save waits for the other copy, so a copy kept waiting that long fails it.
    void twoCopiesSaveAtOnce()
    {
        const QString path = newLocation();
        Saver first(path, 1000000LL, 10000);
        Saver second(path, 2000000LL, 10000);
        QVERIFY(first.started());
        QVERIFY(second.started());
        // Read both as they print, so neither stops on a full pipe while the other saves.
        QElapsedTimer clock;
        clock.start();
        while ((first.running() || second.running()) && clock.elapsed() < 60000) {
            first.readFor(20);
            second.readFor(20);
        }
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        QVERIFY2(first.errors().isEmpty(), qPrintable(first.errors()));
        QVERIFY2(second.errors().isEmpty(), qPrintable(second.errors()));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!first.keys().isEmpty());
        QVERIFY(!second.keys().isEmpty());
        qInfo("saved %lld and %lld rows", qlonglong(first.keys().size()),
            qlonglong(second.keys().size()));

        checkFile(path, first.keys() + second.keys());
    }
};

class ServerCrashTest : public CrashTest
{
    Q_OBJECT

public:
    ServerCrashTest()
        : CrashTest(true)
    { }
};

TORVANE_TEST(CrashTest);
TORVANE_TEST(ServerCrashTest);

#include "crash_test.moc"
