#include "data/cursor.h"
#include "data/engine/layouts.h"
#include "data/files.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/data/fixture.h"
#include "tests/data/namesfound.h"
#include "tests/data/rawdb.h"
#include "tests/data/schema.h"
#include "tests/support/pgcluster.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
namespace data = torvane::data;
using torvane::data::TableCursor;
using torvane::testing::contentOf;
using torvane::testing::contents;
using torvane::testing::errorFrom;
using torvane::testing::indexMatchesRows;
using torvane::testing::keptCovers;
using torvane::testing::layoutNumberOf;
using torvane::testing::namesFound;
using torvane::testing::PgCluster;
using torvane::testing::placedFixture;
using torvane::testing::RawDb;
using torvane::testing::schemaOf;

namespace {

const QString historyTable = QStringLiteral("history");

PgCluster &cluster()
{
    return PgCluster::instance();
}

bool isServer(const QString &location)
{
    return data::Location(location).isServer();
}

data::Engine engineOf(const QString &location)
{
    return isServer(location) ? data::Engine::Server : data::Engine::File;
}

QString currentNumber(const QString &location)
{
    const QString newest = QString::number(data::newestLayout(engineOf(location)));
    return isServer(location) ? newest : QString::number(data::fileApplicationId) + u'/' + newest;
}

// A new database of the same engine as this build makes it.
QString freshLike(const QString &location, const QTemporaryDir &dir)
{
    const QString fresh = isServer(location) ? cluster().uri(cluster().newDatabase())
                                             : dir.filePath(QStringLiteral("fresh.sqlite"));
    TableCursor made(fresh, data::memberTable());
    return fresh;
}

QString backupsOf(const QString &path)
{
    return data::Location(path).backupFolder();
}

} // namespace

/// Every layout an earlier build made, on a file and on a server, reaches this build's layout
/// with nothing lost; a layout newer than this build knows is refused untouched; a step added to
/// a copy of the layouts reaches a file of the layout before it.
class LayoutTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_settings;

private Q_SLOTS:
    void init()
    {
        m_settings = m_dir.filePath(QStringLiteral("torvane.ini"));
        QFile::remove(m_settings);
        data::setSettingsOverride(m_settings);
        QDir(m_dir.filePath(QStringLiteral("backups"))).removeRecursively();
    }

    void cleanup()
    {
        data::useLayouts(data::Engine::File, std::nullopt);
        data::useLayouts(data::Engine::Server, std::nullopt);
        data::setSettingsOverride({});
    }

    // One fixture per layout an earlier build made (tests/data/fixtures/README.md says which
    // build made each, and how).
    void everyEarlierLayoutIsCarriedForward_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("layout");
        QTest::newRow("file 1: the four tables") << u"before-versions.sqlite"_s << 1;
        QTest::newRow("file 2: an index of names") << u"layout-2.sqlite"_s << 2;
        QTest::newRow("file 3: versions") << u"before-name-batches.sqlite"_s << 3;
        QTest::newRow("file 4: the history") << u"layout-4.sqlite"_s << 4;
        QTest::newRow("file 5: names in batches") << u"layout-5.sqlite"_s << 5;
        QTest::newRow("file 6: keys once, unnumbered") << u"layout-6.sqlite"_s << 6;
        QTest::newRow("file 8: covers and accounts") << u"layout-8.sqlite"_s << 8;
        QTest::newRow("file 11: covers extended when last") << u"layout-11.sqlite"_s << 11;
        QTest::newRow("server 2: versions") << u"server-layout-2.sql"_s << 2;
        QTest::newRow("server 3: the history") << u"server-layout-3.sql"_s << 3;
        QTest::newRow("server 4: names, one function")
            << u"server-layout-4-one-function.sql"_s << 4;
        QTest::newRow("server 4: names") << u"server-layout-4.sql"_s << 4;
        QTest::newRow("server 5: the daily backup, unnumbered") << u"server-layout-5.sql"_s << 5;
        QTest::newRow("server 9: covers and accounts") << u"server-layout-9.sql"_s << 9;
    }
    void everyEarlierLayoutIsCarriedForward()
    {
        QFETCH(QString, fixture);
        QFETCH(int, layout);
        const QString location = placedFixture(fixture, m_dir);
        const QHash<QString, QStringList> before = contentOf(location);
        QVERIFY(before.value(data::memberTable().name).size() >= 4);
        const bool versioned = before.value(data::memberTable().name).first().count(u'|')
            == data::memberTable().columns.size() + 1;
        const QString newest = QString::number(data::newestLayout(engineOf(location)));

        {
            TableCursor opened(location, data::memberTable());
        }

        // Every row, with its key, and every history row, as they were; fee rows gained their
        // payment day, from the history's insert of each where it has one.
        const QHash<QString, QStringList> after = contentOf(location);
        for (const data::TableLayout *table : data::allTables()) {
            QStringList expected = before.value(table->name);
            if (!versioned) {
                for (QString &row : expected)
                    row += QStringLiteral("|1");
            }
            QStringList found = after.value(table->name);
            const bool dated
                = !expected.isEmpty() && expected.first().count(u'|') == found.value(0).count(u'|');
            if (table == &data::feesTable() && !dated) {
                for (QString &row : found)
                    row = row.section(u'|', 0, -2);
            }
            QCOMPARE(found, expected);
        }
        const RawDb raw(location);
        QCOMPARE(
            raw.value(isServer(location)
                    ? u"SELECT count(*) FROM fees f WHERE \"Paid On\" IS DISTINCT FROM (SELECT "
                      "max(at)::date FROM history WHERE table_name = 'fees' AND action = "
                      "'insert' AND row_key = f.id)"_s
                    : u"SELECT count(*) FROM fees f WHERE \"Paid On\" IS NOT (SELECT "
                      "date(max(at), 'localtime') FROM history WHERE table_name = 'fees' AND "
                      "action = 'insert' AND row_key = f.id)"_s),
            u"0"_s);
        QCOMPARE(after.value(historyTable), before.value(historyTable));
        QCOMPARE(layoutNumberOf(location), currentNumber(location));
        // Its layout is the one a new database has.
        QCOMPARE(schemaOf(location), schemaOf(freshLike(location, m_dir)));

        // A checked copy of the file as it was is kept, unless nothing needed changing.
        if (!isServer(location)) {
            const QString kept = QDir(backupsOf(location))
                                     .filePath(QStringLiteral("%1-before-layout-%2.sqlite")
                                                   .arg(QFileInfo(location).completeBaseName())
                                                   .arg(layout));
            QCOMPARE(QFileInfo::exists(kept), QString::number(layout) != newest);
            if (QFileInfo::exists(kept)) {
                QCOMPARE(contentOf(kept), before);
                QVERIFY(errorFrom([&] { data::checkDatabaseFile(kept); }).isEmpty());
            }
        }

        // Changes made after it are recorded.
        TableCursor members(location, data::memberTable());
        QVERIFY(members.findLast(QStringLiteral("1")));
        members.setField(data::member::Age, QStringLiteral("77"));
        members.update();
        const QStringList history = contentOf(location).value(historyTable);
        QCOMPARE(history.size(), before.value(historyTable).size() + 1);
        QVERIFY2(history.constLast().contains(u"77"_s), qPrintable(history.constLast()));

        // What the reports read is what the rows say, before and after payments: the same as
        // the covers made afresh once a part of them is gone.
        TableCursor fees(location, data::feesTable());
        for (const char *period : {"Monthly", "Yearly", "Monthly"}) {
            fees.addNew();
            fees.setField(data::fee::MemberId, QStringLiteral("1"));
            fees.setField(data::fee::Amount, QStringLiteral("15"));
            fees.setField(data::fee::Period, QString::fromLatin1(period));
            fees.update();
        }
        const QStringList kept = keptCovers(raw);
        QVERIFY(raw.exec(u"DROP TABLE fee_months"_s));
        {
            TableCursor remade(location, data::feesTable());
        }
        QCOMPARE(kept, keptCovers(raw));

        // Every name is found; a file's index holds exactly the names.
        for (const data::TableLayout *table : {&data::memberTable(), &data::trainerTable()}) {
            TableCursor cursor(location, *table);
            const int name = table->nameColumn + 1;
            for (const QString &row : after.value(table->name)) {
                const QString quoted = row.section(u'|', name, name);
                if (quoted == QLatin1String("NULL"))
                    continue;
                const QString wholeName = quoted.mid(1, quoted.size() - 2).replace(u"''"_s, u"'"_s);
                QVERIFY2(namesFound(cursor, wholeName.section(u' ', 0, 0)).contains(wholeName),
                    qPrintable(wholeName));
            }
            if (!isServer(location))
                QVERIFY(indexMatchesRows(RawDb(location), table->name));
        }
    }

    // A new database carries this build's newest layout from the start; opening one that has it
    // writes nothing and keeps no copy.
    void aNewDatabaseIsNumbered_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }
    void aNewDatabaseIsNumbered()
    {
        QFETCH(bool, server);
        const QString location = server ? cluster().uri(cluster().newDatabase())
                                        : m_dir.filePath(QStringLiteral("new.sqlite"));
        QFile::remove(location);
        {
            TableCursor made(location, data::memberTable());
        }
        QCOMPARE(layoutNumberOf(location), currentNumber(location));
        const QByteArray bytes = server ? QByteArray() : contents(location);
        {
            TableCursor again(location, data::memberTable());
        }
        if (!server) {
            QCOMPARE(contents(location), bytes);
            QVERIFY(!QFileInfo::exists(backupsOf(location)));
        }
    }

    // A hidden copy being made (a backup on its way to a server) is brought up without a copy of
    // its own: the file it was copied from stays as it was.
    void aCopyBeingMadeKeepsNoCopyOfItsOwn()
    {
        const QString path = m_dir.filePath(QStringLiteral(".torvane-AbC123.partial"));
        QFile::remove(path);
        QVERIFY(QFile::rename(placedFixture(u"before-versions.sqlite"_s, m_dir), path));
        {
            TableCursor opened(path, data::memberTable());
        }
        QCOMPARE(layoutNumberOf(path), currentNumber(path));
        QVERIFY(!QFileInfo::exists(backupsOf(path)));
    }

    // A file another program marked as its own is not ours, whatever its tables.
    void anotherProgramsFileIsRefused()
    {
        const QString path = placedFixture(u"layout-6.sqlite"_s, m_dir);
        QVERIFY(RawDb(path).exec(QStringLiteral("PRAGMA application_id = 1234")));
        const QByteArray bytes = contents(path);
        QCOMPARE(errorFrom([&] { TableCursor cursor(path, data::memberTable()); }),
            QStringLiteral("The file \"%1\" is not a Torvane database.").arg(path));
        QCOMPARE(contents(path), bytes);
    }

    // A database numbered with this build's layout whose table lacks a column this build reads
    // is not ours either, and is left as it is.
    void aTableWithoutItsColumnsIsRefused_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");
        QTest::newRow("file") << u"layout-6.sqlite"_s
                              << u"The file \"%1\" is not a Torvane database."_s;
        QTest::newRow("server") << u"server-layout-5.sql"_s
                                << u"The table \"member\" on the server at \"%1\" is not a "
                                   u"Torvane table: its columns differ."_s;
    }
    void aTableWithoutItsColumnsIsRefused()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        const QString location = placedFixture(fixture, m_dir);
        {
            TableCursor numbered(location, data::memberTable());
        }
        QVERIFY(RawDb(location).exec(
            QStringLiteral("ALTER TABLE member RENAME COLUMN \"Address\" TO \"Street\"")));
        const QStringList schema = schemaOf(location);
        const QByteArray bytes = isServer(location) ? QByteArray() : contents(location);
        QCOMPARE(errorFrom([&] { TableCursor refused(location, data::memberTable()); }),
            message.arg(data::Location(location).shown()));
        QCOMPARE(schemaOf(location), schema);
        if (!isServer(location))
            QCOMPARE(contents(location), bytes);
    }

    // A step added to a copy of the layouts, as a later version adds one: a made-up column on
    // the member table. A database of the layout before it gains the column with every row, the
    // history records changes to it, and this build, which does not know the step, refuses the
    // database and leaves it as it is.
    void aLaterStepReachesTheLayoutBeforeIt_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("file") << u"layout-6.sqlite"_s;
        QTest::newRow("server") << u"server-layout-5.sql"_s;
    }
    void aLaterStepReachesTheLayoutBeforeIt()
    {
        QFETCH(QString, fixture);
        const QString location = placedFixture(fixture, m_dir);
        {
            // The layout before the made-up one: this build's own.
            TableCursor current(location, data::memberTable());
        }
        const data::Engine engine = engineOf(location);
        const int newest = data::newestLayout(engine);
        const QHash<QString, QStringList> before = contentOf(location);
        data::Layouts later = data::layoutsOf(engine);
        later.append({newest + 1, QStringLiteral("a nickname for members"),
            [](const data::Upgrading &database) {
                database.run(QStringLiteral("ALTER TABLE member ADD COLUMN \"Nickname\" TEXT"));
                database.recordChangesOf(QStringLiteral("member"));
            }});
        data::useLayouts(engine, later);
        {
            TableCursor opened(location, data::memberTable());
        }
        const RawDb raw(location);
        QStringList expected;
        for (const QString &row : before.value(data::memberTable().name))
            expected << row + QStringLiteral("|NULL");
        QCOMPARE(raw.dump(data::memberTable().name), expected);
        QCOMPARE(layoutNumberOf(location),
            isServer(location)
                ? QString::number(newest + 1)
                : QStringLiteral("%1/%2").arg(data::fileApplicationId).arg(newest + 1));
        if (!isServer(location))
            QVERIFY(QFileInfo::exists(
                QDir(backupsOf(location))
                    .filePath(QStringLiteral("layout-6-before-layout-%1.sqlite").arg(newest))));

        QVERIFY(raw.exec(
            QStringLiteral("UPDATE member SET \"Nickname\" = 'Ash' WHERE \"Member ID\" = 1")));
        const QString values = QStringLiteral("SELECT old_values, new_values FROM history "
                                              "ORDER BY id DESC LIMIT 1");
        const QString recorded = raw.value(values).remove(u' ');
        QCOMPARE(recorded, QStringLiteral("{\"Nickname\":null}|{\"Nickname\":\"Ash\"}"));
        {
            TableCursor members(location, data::memberTable());
            QVERIFY(members.findLast(QStringLiteral("1")));
            members.setField(data::member::Age, QStringLiteral("35"));
            members.update();
        }
        QVERIFY2(raw.value(values).contains(u"Age"_s), qPrintable(raw.value(values)));

        // This build does not know layout newest + 1.
        data::useLayouts(engine, std::nullopt);
        const QStringList schema = schemaOf(location);
        const QHash<QString, QStringList> content = contentOf(location);
        const QByteArray bytes = isServer(location) ? QByteArray() : contents(location);
        QCOMPARE(errorFrom([&] { TableCursor refused(location, data::memberTable()); }),
            QStringLiteral("This database was made by a newer version of Torvane (layout %1); "
                           "this version knows layouts up to %2. Install the newer version to "
                           "open it.")
                .arg(newest + 1)
                .arg(newest));
        QCOMPARE(schemaOf(location), schema);
        QCOMPARE(contentOf(location), content);
        if (!isServer(location))
            QCOMPARE(contents(location), bytes);
    }

    // An upgrade that fails leaves the database as it was and says why; on a file, one that
    // cannot first keep a copy does not start.
    void aFailedUpgradeLeavesTheDatabaseAsItWas_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("backupFolder");
        QTest::addColumn<QString>("message");
        QTest::newRow("file, a step fails")
            << u"layout-5.sqlite"_s << QString() << u"(a step that fails) failed"_s;
        QTest::newRow("file, no copy can be kept") << u"layout-5.sqlite"_s << u"/dev/null/backups"_s
                                                   << u"no copy of it could be kept first"_s;
        QTest::newRow("server, a step fails")
            << u"server-layout-4.sql"_s << QString() << u"(a step that fails) failed"_s;
    }
    void aFailedUpgradeLeavesTheDatabaseAsItWas()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, backupFolder);
        QFETCH(QString, message);
        const QString location = placedFixture(fixture, m_dir);
        if (!backupFolder.isEmpty())
            QSettings(m_settings, QSettings::IniFormat)
                .setValue(QStringLiteral("backup/folder"), backupFolder);
        const data::Engine engine = engineOf(location);
        data::Layouts failing = data::layoutsOf(engine);
        failing.append({failing.constLast().number + 1, QStringLiteral("a step that fails"),
            [](const data::Upgrading &database) {
                database.run(QStringLiteral("ALTER TABLE nowhere ADD COLUMN nothing TEXT"));
            }});
        data::useLayouts(engine, failing);
        const QStringList schema = schemaOf(location);
        const QHash<QString, QStringList> content = contentOf(location);
        const QString number = layoutNumberOf(location);
        const QByteArray bytes = isServer(location) ? QByteArray() : contents(location);

        const QString error
            = errorFrom([&] { TableCursor refused(location, data::memberTable()); });
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(error.contains(u"was left as it was"_s), qPrintable(error));
        QCOMPARE(schemaOf(location), schema);
        QCOMPARE(contentOf(location), content);
        QCOMPARE(layoutNumberOf(location), number);
        if (!isServer(location))
            QCOMPARE(contents(location), bytes);
    }
};

TORVANE_TEST(LayoutTest);

#include "layout_test.moc"
