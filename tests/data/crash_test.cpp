#include "tests/data/rawdb.h"
#include "tests/data/savedrow.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using torvane::testing::PgCluster;
using torvane::testing::RawDb;
using torvane::testing::savedRow;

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

    QString newLocation()
    {
        static int made = 0;
        return m_server ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
                        : m_dir.filePath(QStringLiteral("database%1.sqlite").arg(++made));
    }

private Q_SLOTS:
    void killedWhileSavingLosesNoConfirmedRow()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TORVANE_CRASH_SEED")
            ? quint32(qEnvironmentVariableIntValue("TORVANE_CRASH_SEED"))
            : QRandomGenerator::global()->generate();
        qInfo("seed %u (set TORVANE_CRASH_SEED to repeat)", seed);
        QRandomGenerator random(seed);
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
