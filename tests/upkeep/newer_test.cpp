/*
 * Makes, for each engine, a database one layout step ahead of what this build knows, then tries to
 * open it by one path after another and expects the refusal message. initTestCase must run first:
 * it leaves the two locations in m_newer and the message template in m_message. Each data row then
 * names an engine and a path, and the test either calls the library in this process or runs the
 * real program. All branches compare stateOf from before and after, so a refusal that still wrote
 * something fails.
 */
#include "data/cursor.h"
#include "data/engine/layouts.h"
#include "data/integrity.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"
#include "tests/data/schema.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"
#include "tests/upkeep/sample.h"
#include "upkeep/backup.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace data = torvane::data;
using torvane::testing::contentOf;
using torvane::testing::contents;
using torvane::testing::errorFrom;
using torvane::testing::layoutNumberOf;
using torvane::testing::PgCluster;
using torvane::testing::schemaOf;

namespace {

// What a newer version's database holds, as far as this build can tell: a file's bytes and the
// files beside it; a server's layout, number and rows.
QString stateOf(const QString &location)
{
    // The bytes are compared for the database file alone; files whose names begin with its name,
    // such as a log beside it, count by name, so one that appears or vanishes changes the state.
    if (!data::Location(location).isServer()) {
        const QFileInfo file(location);
        return QString::fromLatin1(contents(location).toBase64())
            + QDir(file.absolutePath())
                  .entryList({file.fileName() + u'*'}, QDir::Files | QDir::Hidden)
                  .join(u',');
    }
    QStringList state = schemaOf(location);
    state << layoutNumberOf(location);
    const auto content = contentOf(location);
    for (auto table = content.cbegin(); table != content.cend(); ++table)
        state << table.key() + u':' + table.value().join(u';');
    // Sorting keeps the order in which tables and schema entries arrive from making equal states
    // differ. Rows are already joined within their table's line, so their order still counts.
    state.sort();
    return state.join(u'\n');
}

} // namespace

/// A database of a layout newer than this build knows, made as a later version makes it (one
/// more step in the layouts), is refused on every path that opens a database and left as it was:
/// a file byte for byte, a server's tables, rows and number.
class NewerLayoutTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_config;
    // Keeps %1 and %2 open; each test row fills them in.
    QString m_message;
    QHash<bool, QString> m_newer; // by server
    int m_runs = 0;

    // Only makes up a name and creates nothing. The counter goes up with each call and is never
    // reset, so no row meets what an earlier one left, as in backup.sqlite-1 and then export-2.
    QString fresh(const QString &what)
    {
        return m_dir.filePath(QStringLiteral("%1-%2").arg(what).arg(++m_runs));
    }

    // The settings override holds in this process only, so the child is led to the same
    // torvane.ini through its environment.
    torvane::testing::ProgramRun run(const QStringList &arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        return torvane::testing::runProgram(
            QStringLiteral(TORVANE_PROGRAM), arguments, environment);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_config = m_dir.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(m_config + QStringLiteral("/torvane")));
        const QString settings = m_config + QStringLiteral("/torvane/torvane.ini");
        // The temporary QSettings below writes its value out when it is destroyed at the end of
        // the statement, so the backup folder is set before the first database is made.
        data::setSettingsOverride(settings);
        // A server's backups too, for this program and the one the tests run.
        QSettings(settings, QSettings::IniFormat)
            .setValue(QStringLiteral("backup/folder"), m_dir.filePath(QStringLiteral("backups")));
        for (const bool server : {false, true}) {
            const data::Engine engine = server ? data::Engine::Server : data::Engine::File;
            const QString location = server
                ? PgCluster::instance().uri(PgCluster::instance().newDatabase())
                : m_dir.filePath(QStringLiteral("newer.sqlite"));
            // Filled under this build's own layouts, so the extra step below upgrades a database
            // that already has rows.
            torvane::testing::fill(location);
            data::Layouts later = data::layoutsOf(engine);
            const int newest = later.constLast().number;
            later.append({newest + 1, QStringLiteral("a nickname for members"),
                [](const data::Upgrading &database) {
                    database.run(QStringLiteral("ALTER TABLE member ADD COLUMN \"Nickname\" TEXT"));
                    database.recordChangesOf(QStringLiteral("member"));
                }});
            data::useLayouts(engine, later);
            {
                // Opening the database is what applies the added step. The inner scope closes the
                // cursor before the layouts are put back.
                data::TableCursor made(location, data::memberTable());
            }
            // Without this, newestLayout would count the added step too, and the database would no
            // longer be newer than the build.
            data::useLayouts(engine, std::nullopt);
            // Its number is the next one on either engine.
            m_message = QStringLiteral("This database was made by a newer version of Torvane "
                                       "(layout %1); this version knows layouts up to %2. "
                                       "Install the newer version to open it.");
            m_newer.insert(server, location);
            if (!server)
                QCOMPARE(layoutNumberOf(location),
                    QStringLiteral("%1/%2").arg(data::fileApplicationId).arg(newest + 1));
            else
                QCOMPARE(layoutNumberOf(location), QString::number(newest + 1));
        }
    }

    // The settings file lies in m_dir, which is deleted with this object, so the override must not
    // outlive it.
    void cleanupTestCase() { data::setSettingsOverride({}); }

    void refusedAndLeftAsItWas_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("path");
        for (const bool server : {false, true}) {
            const char *engine = server ? "server" : "file";
            // The test compares these names letter for letter, and one it doesn't recognise falls
            // through to its last branch, which restores.
            for (const char *path : {"a record screen", "--backup", "--export", "--history",
                     "--copy-to from it", "--copy-to into it", "the daily backup"})
                QTest::addRow("%s, %s", engine, path) << server << QString::fromLatin1(path);
        }
        QTest::addRow("file, --restore of it") << false << QStringLiteral("--restore of it");
        QTest::addRow("file, the damage check") << false << QStringLiteral("the damage check");
    }
    void refusedAndLeftAsItWas()
    {
        QFETCH(bool, server);
        QFETCH(QString, path);
        const QString newer = m_newer.value(server);
        const data::Engine engine = server ? data::Engine::Server : data::Engine::File;
        const int newest = data::newestLayout(engine);
        // With a newest layout of 7, this reads "layout 8" and "up to 7".
        const QString message = m_message.arg(newest + 1).arg(newest);
        const QString before = stateOf(newer);
        const QString backups = data::Location(newer).backupFolder();
        const QStringList backedUp = QDir(backups).entryList(QDir::Files | QDir::Hidden);

        // What the path said, and what it should have left undone.
        QString said;
        QString notMade;
        if (path == QLatin1String("a record screen")) {
            said = errorFrom([&] { data::TableCursor screen(newer, data::memberTable()); });
        } else if (path == QLatin1String("the damage check")) {
            // It says nothing: the screen that opens the file does.
            data::startIntegrityCheck(newer);
            // The state is compared further down, which means something only once the check has
            // ended.
            data::waitForIntegrityCheck(newer);
            // Satisfies the shared message check below; what this path really proves is that the
            // file is unchanged.
            said = message;
        } else if (path == QLatin1String("the daily backup")) {
            // Said in the log, for the screen that opens the database to tell the operator.
            const torvane::testing::LogCapture log;
            // A refused daily backup returns an empty path and throws nothing, so errorFrom must
            // come back empty and the message is looked for in the log.
            said = errorFrom([&] { QCOMPARE(torvane::upkeep::backUpDaily(newer), QString()); });
            QVERIFY2(said.isEmpty(), qPrintable(said));
            said = log.lines.join(u'\n');
        } else {
            QStringList arguments {QStringLiteral("--database"), newer};
            if (path == QLatin1String("--backup")) {
                notMade = fresh(QStringLiteral("backup.sqlite"));
                arguments << path << notMade;
            } else if (path == QLatin1String("--export")) {
                notMade = fresh(QStringLiteral("export"));
                arguments << path << notMade;
            } else if (path == QLatin1String("--history")) {
                // History makes no file, so notMade stays empty; the check for empty output shows
                // that no change was printed.
                arguments << path;
            } else if (path == QLatin1String("--copy-to from it")) {
                notMade = fresh(QStringLiteral("copy.sqlite"));
                arguments << QStringLiteral("--copy-to") << notMade;
            } else {
                // Into it, or it restored into a database of this build's: that one is
                // untouched too.
                const QString current = fresh(QStringLiteral("current.sqlite"));
                torvane::testing::fill(current);
                notMade = current;
                // Here the database opened is the current one, and the newer one is the operand of
                // --copy-to or --restore.
                arguments = QStringList {QStringLiteral("--database"), current}
                    << (path == QLatin1String("--copy-to into it") ? QStringLiteral("--copy-to")
                                                                   : QStringLiteral("--restore"))
                    << newer;
                const QString untouched = stateOf(current);
                const auto ran = run(arguments);
                // Exactly 1, as runProgram gives -1 for a crash or a timeout, which must not pass
                // for a refusal.
                QCOMPARE(ran.exitCode, 1);
                QVERIFY2(ran.errors.contains(message), qPrintable(ran.errors));
                QCOMPARE(stateOf(current), untouched);
                QCOMPARE(stateOf(newer), before);
                // Returns here because the last check wants notMade absent or empty, and this
                // database is full of rows.
                return;
            }
            const auto ran = run(arguments);
            QCOMPARE(ran.exitCode, 1);
            said = ran.errors;
            QVERIFY2(ran.output.isEmpty(), qPrintable(ran.output));
        }
        QVERIFY2(said.contains(message), qPrintable(said));
        QCOMPARE(stateOf(newer), before);
        // A backup begun and abandoned would show up here as an extra name, even if hidden.
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden), backedUp);
        if (!notMade.isEmpty()) {
            const QFileInfo left(notMade);
            // An empty folder or a file of no bytes may remain; anything with content means that
            // copying had begun.
            QVERIFY2(!left.exists() || (left.isDir() && QDir(notMade).isEmpty())
                    || (left.isFile() && left.size() == 0),
                qPrintable(notMade));
        }
    }
};

TORVANE_TEST(NewerLayoutTest);

#include "newer_test.moc"
