#include "data/bulk.h"
#include "data/cursor.h"
#include "data/files.h"
#include "data/integrity.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/support/testsupport.h"
#include "tests/upkeep/sample.h"
#include "upkeep/backup.h"
#include "upkeep/copy.h"
#include "upkeep/export.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace data = torvane::data;
namespace upkeep = torvane::upkeep;
using torvane::data::TableCursor;
using torvane::testing::holdsSqliteLock;
using torvane::testing::runProgram;

/// A desk's file while other programs open and close it. After every way this program opens
/// a database, the desk still holds SQLite's shared lock on the file, so another program that
/// closes the file never takes itself for the last user, folds the log in and deletes it while
/// the desk goes on writing into it; and every save the desk confirmed is in the file as a fresh
/// process reads it.
class SharedFileTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    int m_backups = 0;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("c")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("d")));
        return environment;
    }

    // What went wrong when the desk lost its lock, or when another process opening and closing
    // the file (the sqlite3 tool, then a backup by another copy of Torvane) failed; empty when
    // all is well.
    QString othersOpenAndClose(const QString &after)
    {
        if (!holdsSqliteLock(m_path))
            return QStringLiteral("the desk's lock was gone after %1").arg(after);
        const auto reader = runProgram(QStringLiteral("sqlite3"),
            {m_path, QStringLiteral("SELECT count(*) FROM member")}, environment());
        if (reader.exitCode != 0)
            return QStringLiteral("sqlite3 after %1: %2").arg(after, reader.errors);
        const auto backup = runProgram(QStringLiteral(TORVANE_PROGRAM),
            {QStringLiteral("--database"), m_path, QStringLiteral("--backup"),
                m_dir->filePath(QStringLiteral("outside-%1.sqlite").arg(++m_backups))},
            environment());
        if (backup.exitCode != 0)
            return QStringLiteral("--backup after %1: %2").arg(after, backup.errors);
        if (!holdsSqliteLock(m_path))
            return QStringLiteral("the desk's lock was gone after %1 and the others").arg(after);
        return {};
    }

    // The first text column of each row of table, as a fresh process reads the file.
    QStringList rowsRead(const data::TableLayout &table)
    {
        const auto read = runProgram(QStringLiteral("sqlite3"),
            {m_path,
                QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY id")
                    .arg(table.columns.at(firstText(table)).name, table.name)},
            environment());
        return read.output.split(u'\n', Qt::SkipEmptyParts);
    }

    static int firstText(const data::TableLayout &table)
    {
        for (int i = 0; i < table.columns.size(); ++i) {
            if (table.columns.at(i).type == data::ColumnType::Text)
                return i;
        }
        qFatal("%s has no text column", qPrintable(table.name));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("database1.sqlite"));
        data::setSettingsOverride(m_dir->filePath(QStringLiteral("torvane.ini")));
        m_backups = 0;
    }

    void cleanup() { data::setSettingsOverride({}); }

    // The cursors open in the order an operator opens the screens, then every other way the
    // program reads or copies the file; after each, other processes open and close it. Then
    // every cursor saves, others open and close the file again, every cursor saves again.
    void everyConfirmedSaveIsInTheFile()
    {
        std::vector<std::unique_ptr<TableCursor>> desk;
        QHash<QString, QStringList> expected; // by table: the text each confirmed save wrote
        const auto saveThroughEach = [&](const QString &round) {
            for (const auto &cursor : desk) {
                const data::TableLayout &table = cursor->table();
                const QString text = QStringLiteral("%1 save %2").arg(round, table.name);
                cursor->addNew();
                cursor->setField(firstText(table), text);
                cursor->update(); // "Record save"
                expected[table.name] << text;
            }
        };
        const QList<std::pair<QString, std::function<void()>>> steps {
            {QStringLiteral("the member screen"),
                [&] {
                    desk.push_back(std::make_unique<TableCursor>(m_path, data::memberTable()));
                }},
            {QStringLiteral("the fee screen"),
                [&] { desk.push_back(std::make_unique<TableCursor>(m_path, data::feesTable())); }},
            {QStringLiteral("the trainer screen"),
                [&] {
                    desk.push_back(std::make_unique<TableCursor>(m_path, data::trainerTable()));
                }},
            {QStringLiteral("the equipment screen"),
                [&] {
                    desk.push_back(std::make_unique<TableCursor>(m_path, data::equipmentTable()));
                }},
            {QStringLiteral("a search by name"),
                [&] { desk.front()->findByName(QStringLiteral("first"), 2, 200); }},
            {QStringLiteral("a screen opened and closed again"),
                [&] { TableCursor(m_path, data::memberTable()); }},
            {QStringLiteral("a backup"),
                [&] { upkeep::backUp(m_path, m_dir->filePath(QStringLiteral("inside.sqlite"))); }},
            {QStringLiteral("the daily backup"),
                [&] { QVERIFY(!upkeep::backUpDaily(m_path).isEmpty()); }},
            {QStringLiteral("an export"),
                [&] { upkeep::exportDatabase(m_path, m_dir->filePath(QStringLiteral("csv"))); }},
            {QStringLiteral("a copy"),
                [&] {
                    upkeep::copyDatabase(m_path, m_dir->filePath(QStringLiteral("copy.sqlite")));
                }},
            {QStringLiteral("the history"),
                [&] { data::BulkSession(m_path).forEachChange({}, [](const auto &) {}); }},
            {QStringLiteral("the damage check"),
                [&] {
                    data::startIntegrityCheck(m_path);
                    data::waitForIntegrityCheck(m_path);
                    data::checkDatabaseFile(m_path);
                }},
            {QStringLiteral("a flush"), [&] { data::flushToDisk(m_path); }},
        };
        for (const auto &[name, step] : steps) {
            step();
            QVERIFY2(!QTest::currentTestFailed(), qPrintable(name));
            if (desk.size() == 1 && expected.isEmpty())
                saveThroughEach(QStringLiteral("first"));
            const QString problem = othersOpenAndClose(name);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        saveThroughEach(QStringLiteral("second"));
        QString problem = othersOpenAndClose(QStringLiteral("the second saves"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        saveThroughEach(QStringLiteral("third"));

        // While the desk still has the file open, after it has closed it, and in a backup
        // another copy of Torvane makes then.
        const auto everyRowIsThere = [&] {
            for (const data::TableLayout *table : data::allTables())
                QCOMPARE(rowsRead(*table), expected.value(table->name));
        };
        everyRowIsThere();
        desk.clear();
        everyRowIsThere();
        const auto last = runProgram(QStringLiteral(TORVANE_PROGRAM),
            {QStringLiteral("--database"), m_path, QStringLiteral("--backup"),
                m_dir->filePath(QStringLiteral("last.sqlite"))},
            environment());
        QCOMPARE(last.exitCode, 0);
        m_path = m_dir->filePath(QStringLiteral("last.sqlite"));
        everyRowIsThere();
    }
};

TORVANE_TEST(SharedFileTest);

#include "sharing_test.moc"
