#include "data/engine/backend.h"

#include "core/error.h"
#include "core/log.h"
#include "data/engine/layouts.h"
#include "data/engine/sqlite/handle.h"
#include "data/engine/sqlite/integrity.h"
#include "data/engine/sqlite/sqlite.h"
#include "data/filemodes.h"
#include "data/files.h"
#include "data/history.h"
#include "data/names.h"
#include "data/opening.h"
#include "data/store.h"
#include "data/tables.h"
#include "data/values.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace torvane::data {

namespace {
const QString driverName = QStringLiteral("QSQLITE");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A text as an SQL literal.
QString literal(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\'';
}

QStringList triggerDrops(const QSqlDatabase &db, const QStringList &triggers)
{
    QStringList statements;
    for (const QString &trigger : triggers)
        statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(db, trigger));
    return statements;
}

Error notOurs(const QString &path)
{
    return Error(QStringLiteral("The file \"%1\" is not a Torvane database.").arg(shown(path)));
}

Error damaged(const QString &path)
{
    return Error(
        QStringLiteral("The database file \"%1\" is damaged and cannot be used. Restore it from a "
                       "backup.")
            .arg(shown(path)));
}

Error readOnly(const QString &path)
{
    return Error(QStringLiteral("The database file \"%1\" cannot be written (it is read-only).")
                     .arg(shown(path)));
}

Error readOnlyFolder(const QString &path)
{
    return Error(QStringLiteral(
        "The database file \"%1\" cannot be written: its folder \"%2\" is read-only.")
                     .arg(shown(path), shown(QFileInfo(path).absolutePath())));
}

// Reading and writing need side files beside the database, so its folder must be writable.
bool folderReadOnly(const QString &path)
{
    return !QFileInfo(QFileInfo(path).absolutePath()).isWritable();
}

int sqliteCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : SQLITE_ERROR;
}

QString describeSqlite(const QSqlError &error)
{
    if (error.driverText().isEmpty() && error.databaseText().isEmpty())
        return QStringLiteral("unknown error");
    return describeSqliteCode(sqliteCode(error),
        error.databaseText().isEmpty() ? error.driverText() : error.databaseText());
}

[[noreturn]] void fail(const QString &path, const QSqlError &error)
{
    switch (sqliteCode(error)) {
    case SQLITE_NOTADB: // past checkHeader: a database file whose header is damaged
    case SQLITE_CORRUPT:
        throw damaged(path);
    case SQLITE_READONLY:
        throw readOnly(path);
    case SQLITE_CANTOPEN:
        if (folderReadOnly(path))
            throw readOnlyFolder(path);
        [[fallthrough]];
    default:
        throw Error(QStringLiteral("The database file \"%1\" cannot be used: %2.")
                        .arg(shown(path), describeSqlite(error)));
    }
}

QSqlQuery run(const QSqlDatabase &db, const QString &path, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        fail(path, query.lastError());
    return query;
}

void checkIntact(const QSqlDatabase &db, const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    switch (integrityOf(canonical)) {
    case Integrity::Intact:
        return;
    case Integrity::Damaged:
        throw damaged(path);
    case Integrity::Unknown:
        break;
    }
    QSqlQuery query = run(db, path, QStringLiteral("PRAGMA quick_check"));
    if (!query.next() || query.value(0).toString() != QLatin1String("ok"))
        throw damaged(path);
    query.finish();
    rememberIntact(canonical);
}

sqlite3 *handleOf(const QSqlDatabase &db, const QString &path)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw Error(QStringLiteral("The database file \"%1\" cannot be opened.").arg(shown(path)));
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// While another copy of the program holds the write lock, ask again every millisecond until
// the lock wait is over. SQLite's own wait sleeps longer and longer (up to 100 ms), so a copy that
// saves often takes the lock back each time before a waiting one looks again, and the
// waiting operator is told the file is in use.
int waitForLock(void *, int attempt)
{
    thread_local QElapsedTimer waited;
    if (attempt == 0)
        waited.start();
    if (waited.hasExpired(lockWaitMilliseconds))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

void checkWritable(sqlite3 *sqlite, const QString &path)
{
    if (sqlite3_db_readonly(sqlite, "main") != 0)
        throw readOnly(path);
}

QStringList columnsOf(const QSqlDatabase &db, const QString &table)
{
    const QSqlRecord record = db.record(table);
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

int pragmaValue(const QSqlDatabase &db, const QString &path, const QString &pragma)
{
    QSqlQuery query = run(db, path, QStringLiteral("PRAGMA ") + pragma);
    return query.next() ? query.value(0).toInt() : 0;
}

// The layout number the file carries, 0 for none; throws when the file is another program's or
// of a newer layout than this build knows.
int numberOf(const QSqlDatabase &db, const QString &path)
{
    const int application = pragmaValue(db, path, QStringLiteral("application_id"));
    if (application != 0 && application != fileApplicationId)
        throw notOurs(path);
    if (application != fileApplicationId)
        return 0;
    const int number = pragmaValue(db, path, QStringLiteral("user_version"));
    const int newest = newestLayout(Engine::File);
    if (number > newest)
        throw newerLayout(number, newest);
    return std::max(number, 0);
}

// A numbered file is ours by its number; at this build's layout, our tables, where present,
// must have the columns this build reads. Of a file from before the numbers, our tables, where
// present, must have the columns such builds made; a file holding only other tables belongs to
// another program and is left alone.
void checkTables(const QSqlDatabase &db, const QString &path)
{
    const auto columns = [&](const QString &table) { return columnsOf(db, table); };
    const int number = numberOf(db, path);
    if (number == newestLayout(Engine::File) && !numberedLayoutProblem(columns, false).isEmpty())
        throw notOurs(path);
    if (number > 0)
        return;
    QStringList present = db.tables(QSql::Tables);
    present.removeIf([](const QString &name) { return name.startsWith(QLatin1String("sqlite_")); });
    if (present.isEmpty())
        return;
    const QList<const TableLayout *> ours = allTables();
    const bool anyOurs = std::any_of(ours.cbegin(), ours.cend(),
        [&](const TableLayout *table) { return present.contains(table->name); });
    if (!anyOurs || !layoutProblem(columns, false).isEmpty())
        throw notOurs(path);
}

QString sqlType(const QSqlDatabase &db, const Column &column)
{
    const QString name = quoted(db, column.name);
    switch (column.type) {
    case ColumnType::Text:
        return name + QStringLiteral(" TEXT");
    case ColumnType::Integer:
    case ColumnType::Money: // in hundredths
        return name + QStringLiteral(" INTEGER");
    case ColumnType::Real:
        return name + QStringLiteral(" REAL");
    case ColumnType::Date:
        // A date the database sets is the desk's own day.
        return name + QStringLiteral(" TEXT CHECK (%1 IS NULL OR date(%1) IS %1)").arg(name)
            + (column.setByDatabase ? QStringLiteral(" DEFAULT (date('now', 'localtime'))")
                                    : QString());
    }
    return {};
}

// The tables (with their definitions) and triggers a file holds, read once when it is readied.
struct Schema
{
    QHash<QString, QString> tables; // name -> CREATE statement
    QSet<QString> triggers;
};

Schema schemaOf(const QSqlDatabase &db, const QString &path)
{
    QSqlQuery query = run(db, path,
        QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type IN ('table', "
                       "'trigger')"));
    Schema schema;
    while (query.next()) {
        if (query.value(0).toString() == QLatin1String("table"))
            schema.tables.insert(query.value(1).toString(), query.value(2).toString());
        else
            schema.triggers.insert(query.value(1).toString());
    }
    return schema;
}

QString waitingOf(const TableLayout &table)
{
    return nameIndexOf(table) + QStringLiteral("_waiting");
}

QString batchTriggerOf(const TableLayout &table)
{
    return nameIndexOf(table) + QStringLiteral("_batch");
}

QString unfoldedOf(const TableLayout &table)
{
    return nameIndexOf(table) + QStringLiteral("_unfolded");
}

const QStringList unfoldedEvents {QStringLiteral("_unfolded_insert"),
    QStringLiteral("_unfolded_update"), QStringLiteral("_unfolded_delete")};

// The rows whose names hold a character the index of names folds otherwise than a search does
// (an Arabic vowel mark, a Hebrew point, a Devanagari vowel sign, a Greek accent...): the index
// may miss them, so a search reads them beside it, as it reads the waiting ones. Kept by
// triggers, so a row any program writes is noted; filled from the rows already there.
QStringList unfoldedStatements(const QSqlDatabase &db, const TableLayout &table)
{
    const QString unfolded = quoted(db, unfoldedOf(table));
    const QString rows = quoted(db, table.name);
    const QString name = quoted(db, table.columns.at(table.nameColumn).name);
    const UnfoldedCharacters characters = unfoldedCharacters(handleOf(db, db.databaseName()));
    const auto among
        = [](const QString &inside) { return literal(QStringLiteral("*[%1]*").arg(inside)); };
    // Past ASCII first, which the index folds as a search does, then past the Latin letters,
    // most of which it folds alike too: a plain name costs one quick look, a name with accents
    // two, and only others a look through the whole list.
    const auto holds = [&](const QString &value) {
        return QStringLiteral("%1 GLOB '*[^ -~]*' AND (%1 GLOB %2 OR (%1 GLOB %3 AND %1 GLOB %4))")
            .arg(value, among(characters.latin),
                among(QStringLiteral("^ -") + QString::fromUcs4(&lastLatin, 1)),
                among(characters.beyond));
    };
    QStringList triggers;
    for (const QString &event : unfoldedEvents)
        triggers << nameIndexOf(table) + event;
    const auto trigger = [&](const QString &event, const QString &body) {
        return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN %4 END")
            .arg(quoted(db, nameIndexOf(table) + QStringLiteral("_unfolded_") + event.toLower()),
                event == QLatin1String("UPDATE") ? QStringLiteral("UPDATE OF id, %1").arg(name)
                                                 : event,
                rows, body);
    };
    const QString note = QStringLiteral("INSERT OR IGNORE INTO %1 (id) SELECT new.id WHERE %2;")
                             .arg(unfolded, holds(QStringLiteral("new.") + name));
    const QString forget = QStringLiteral("DELETE FROM %1 WHERE id = old.id;").arg(unfolded);
    return triggerDrops(db, triggers)
        + QStringList {QStringLiteral("DROP TABLE IF EXISTS %1").arg(unfolded),
            QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY) STRICT").arg(unfolded),
            QStringLiteral("INSERT INTO %1 (id) SELECT id FROM %2 WHERE %3")
                .arg(unfolded, rows, holds(name)),
            trigger(QStringLiteral("INSERT"), note),
            trigger(QStringLiteral("UPDATE"), forget + u' ' + note),
            trigger(QStringLiteral("DELETE"), forget)};
}

bool unfoldedInPlace(const Schema &schema, const TableLayout &table)
{
    return schema.tables.contains(unfoldedOf(table))
        && std::ranges::all_of(unfoldedEvents, [&](const QString &event) {
               return schema.triggers.contains(nameIndexOf(table) + event);
           });
}

// Brings the index of names up to date with the rows noted as waiting (CROSS JOIN: reading
// those rows, not the whole table in id order).
QString nameCatchUp(const QSqlDatabase &db, const TableLayout &table)
{
    const QString index = quoted(db, nameIndexOf(table));
    const QString waiting = quoted(db, waitingOf(table));
    const QString name = quoted(db, table.columns.at(table.nameColumn).name);
    return QStringLiteral("INSERT INTO %1 (%1, rowid, %2) SELECT 'delete', id, name FROM %3 "
                          "WHERE indexed = 1; "
                          "INSERT INTO %1 (rowid, %2) SELECT r.id, r.%2 FROM %3 AS w CROSS JOIN "
                          "%4 AS r ON r.id = w.id ORDER BY w.id; "
                          "DELETE FROM %3;")
        .arg(index, name, waiting, quoted(db, table.name));
}

// A full-text index of table's names, with a prefix index so that a short last word typed is
// one lookup, and filled from the rows already there. Nothing ranks the matches, so it keeps no
// word counts (columnsize=0).
//
// A full-text index costs every transaction that changes it a new segment and merge work: too
// much for one Save. So the triggers only note in a small table which rows the index may not
// know, and what it holds for them; a search reads those rows beside the index, and the save
// that fills the batch takes them all into the index. Triggers, so a row any program writes is
// found; a search never writes.
//
// A file from before keeps the index itself up to date through triggers of the same names;
// those and that index (it has no prefix index) are replaced, as is what is left of this
// when a part of it is missing.
QStringList nameIndexStatements(const QSqlDatabase &db, const TableLayout &table)
{
    const QString index = quoted(db, nameIndexOf(table));
    const QString waiting = quoted(db, waitingOf(table));
    const QString rows = quoted(db, table.name);
    const QString name = quoted(db, table.columns.at(table.nameColumn).name);
    // The first note of a row since the last batch says what the index holds for it.
    const QString known = QStringLiteral("INSERT OR IGNORE INTO %1 (id, indexed, name) VALUES "
                                         "(old.id, 1, old.%2);")
                              .arg(waiting, name);
    const QString unknown
        = QStringLiteral("INSERT OR IGNORE INTO %1 (id, indexed) VALUES (new.id, 0);").arg(waiting);
    // After a batch taken in by the note of old.id, new.id is in the index already.
    const QString moved = QStringLiteral("INSERT OR IGNORE INTO %1 (id, indexed) SELECT new.id, 0 "
                                         "WHERE new.id IS NOT old.id;")
                              .arg(waiting);
    QStringList triggers;
    for (const char *suffix : {"_insert", "_delete", "_update"})
        triggers << nameIndexOf(table) + QLatin1String(suffix);
    const QStringList statements = triggerDrops(db, triggers);
    const auto trigger = [&](const QString &suffix, const QString &event, const QString &body) {
        return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN %4 END")
            .arg(quoted(db, nameIndexOf(table) + suffix), event, rows, body);
    };
    return statements
        + QStringList {QStringLiteral("DROP TABLE IF EXISTS %1").arg(index),
            QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='%3', "
                           "content_rowid='id', columnsize=0, prefix='1 2 3', "
                           "tokenize='unicode61 remove_diacritics 2')")
                .arg(index, name, table.name),
            QStringLiteral("INSERT INTO %1 (%1) VALUES ('rebuild')").arg(index),
            QStringLiteral("DROP TABLE IF EXISTS %1").arg(waiting),
            QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL, "
                           "name TEXT) STRICT")
                .arg(waiting),
            trigger(QStringLiteral("_insert"), QStringLiteral("INSERT"), unknown),
            trigger(QStringLiteral("_delete"), QStringLiteral("DELETE"), known),
            trigger(QStringLiteral("_update"), QStringLiteral("UPDATE OF id, %1").arg(name),
                known + QLatin1Char(' ') + moved),
            QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN (SELECT count(*) FROM %2) "
                           ">= %3 BEGIN %4 END")
                .arg(quoted(db, batchTriggerOf(table)), waiting)
                .arg(nameIndexBatch)
                .arg(nameCatchUp(db, table))}
    + unfoldedStatements(db, table);
}

const QString operatorTable = QStringLiteral("history_operator");

// The file's layout that brought the history: a file numbered with it or a later one had one.
constexpr int historySince = 4;

// The visible columns table has in the file now: what its history records.
QStringList visibleColumnsOf(const QSqlDatabase &db, const QString &table)
{
    QStringList columns = columnsOf(db, table);
    columns.removeAll(idColumn);
    columns.removeAll(versionColumn);
    return columns;
}

// The triggers that record each insert, update and delete of table in the history, for the
// columns it has now. Who made a change comes from the one row of history_operator, which this
// program writes first in each of its write transactions and removes before the commit: a
// change by another program finds none.
QStringList recordingStatements(const QSqlDatabase &db, const QString &table)
{
    QStringList added;
    QStringList removed;
    QStringList pairs;
    for (const QString &column : visibleColumnsOf(db, table)) {
        const QString name = quoted(db, column);
        const QString key = literal(column);
        added << key + QStringLiteral(", new.") + name;
        removed << key + QStringLiteral(", old.") + name;
        pairs << QStringLiteral("SELECT %1 AS k, old.%2 AS o, new.%2 AS n").arg(key, name);
    }
    const auto trigger = [&](const QString &event, const QString &row, const QString &values,
                             const QString &from) {
        return QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN INSERT INTO %4 (at, login, "
            "desk, table_name, row_key, action, old_values, new_values) SELECT "
            "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), (SELECT login FROM %5), (SELECT desk "
            "FROM %5), %6, %7, %8, %9%10; END")
            .arg(quoted(db, table + QStringLiteral("_history_") + event.toLower()), event,
                quoted(db, table), quoted(db, historyTable), quoted(db, operatorTable),
                literal(table), row, literal(event.toLower()), values, from);
    };
    return {trigger(QStringLiteral("INSERT"), QStringLiteral("new.id"),
                QStringLiteral("NULL, json_object(%1)").arg(added.join(QStringLiteral(", "))), {}),
        trigger(QStringLiteral("UPDATE"), QStringLiteral("new.id"),
            QStringLiteral("json_group_object(k, o), json_group_object(k, n)"),
            QStringLiteral(" FROM (%1) WHERE o IS NOT n")
                .arg(pairs.join(QStringLiteral(" UNION ALL ")))),
        trigger(QStringLiteral("DELETE"), QStringLiteral("old.id"),
            QStringLiteral("json_object(%1), NULL").arg(removed.join(QStringLiteral(", "))), {})};
}

// The history of changes, kept by triggers so that a change any program makes is recorded;
// what is there already is left as it is. History rows cannot be changed or removed.
QStringList historyStatements(const QSqlDatabase &db)
{
    const QString history = quoted(db, historyTable);
    QStringList statements {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, at TEXT NOT NULL, "
                       "login TEXT, desk TEXT, table_name TEXT NOT NULL, row_key INTEGER NOT "
                       "NULL, action TEXT NOT NULL, old_values TEXT, new_values TEXT) STRICT")
            .arg(history),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY CHECK (id = 1), "
                       "login TEXT, desk TEXT) STRICT")
            .arg(quoted(db, operatorTable)),
    };
    for (const QString &event : {QStringLiteral("UPDATE"), QStringLiteral("DELETE")})
        statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 BEFORE %2 ON %3 BEGIN "
                                     "SELECT RAISE(ABORT, 'the history of changes is kept as "
                                     "it is'); END")
                          .arg(
                              quoted(db, historyTable + QStringLiteral("_kept_") + event.toLower()),
                              event, history);
    // An insert naming a row already there would replace it (INSERT OR REPLACE deletes
    // without firing the delete guard).
    statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 BEFORE INSERT ON %2 WHEN "
                                 "EXISTS (SELECT 1 FROM %2 WHERE id = new.id) BEGIN SELECT "
                                 "RAISE(ABORT, 'the history of changes is kept as it is'); END")
                      .arg(quoted(db, historyTable + QStringLiteral("_kept_insert")), history);
    for (const TableLayout *table : allTables()) {
        if (!columnsOf(db, table->name).isEmpty())
            statements << recordingStatements(db, table->name);
    }
    return statements;
}

// The tables whose rows other programs write and desks hold on to by key: the four record
// tables and the accounts. SQLite's REPLACE (INSERT OR REPLACE, UPDATE OR REPLACE) removes the
// row it collides with without firing its delete triggers, unless that connection asked for
// recursive triggers, so the history and the covers would keep a row that is gone: an insert
// naming a key already there and an update changing a key are refused instead (and for the
// accounts, a name already taken). Tables only our own statements and triggers write keep
// their upserts.
QStringList keyGuardStatements(const QSqlDatabase &db)
{
    QStringList tables;
    for (const TableLayout *table : allTables())
        tables << table->name;
    tables << QStringLiteral("accounts");
    QStringList statements;
    const auto guard = [&](const QString &table, const QString &name, const QString &event,
                           const QString &when, const QString &what) {
        statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 BEFORE %2 ON %3 WHEN %4 "
                                     "BEGIN SELECT RAISE(ABORT, %5); END")
                          .arg(quoted(db, table + name), event, quoted(db, table), when,
                              literal(QStringLiteral("the table %1 refuses %2").arg(table, what)));
    };
    const QString keyTaken = QStringLiteral("an insert naming a key it holds");
    for (const QString &table : tables) {
        if (columnsOf(db, table).isEmpty())
            continue; // guarded once it is made
        const QString name = quoted(db, table);
        guard(table, QStringLiteral("_key_insert"), QStringLiteral("INSERT"),
            QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE id = new.id)").arg(name), keyTaken);
        // Not UPDATE OF id: an update of rowid names no column.
        guard(table, QStringLiteral("_key_update"), QStringLiteral("UPDATE"),
            QStringLiteral("new.id IS NOT old.id"), QStringLiteral("a change of a row's key"));
        if (table != QLatin1String("accounts"))
            continue;
        const QString taken
            = QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE name = new.name)").arg(name);
        guard(table, QStringLiteral("_name_insert"), QStringLiteral("INSERT"), taken,
            QStringLiteral("an insert naming an account it holds"));
        guard(table, QStringLiteral("_name_update"), QStringLiteral("UPDATE OF name"),
            QStringLiteral("new.name IS NOT old.name AND ") + taken,
            QStringLiteral("a name another account has"));
    }
    return statements;
}

const QString versionDefinition = QStringLiteral(" INTEGER NOT NULL DEFAULT 1");

const QStringList recordingEvents {QStringLiteral("_history_insert"),
    QStringLiteral("_history_update"), QStringLiteral("_history_delete")};

// The triggers on our tables that record each change in the history.
QStringList recordingTriggers()
{
    QStringList names;
    for (const TableLayout *table : allTables()) {
        for (const QString &event : recordingEvents)
            names << table->name + event;
    }
    return names;
}

// Which parts of the history the file holds: its table, the operator's, the guards against
// changing it and the recording triggers. (The guard against inserts naming an existing row is
// newer than some files and is simply added.)
QList<bool> historyParts(const Schema &schema)
{
    QList<bool> present {
        schema.tables.contains(historyTable), schema.tables.contains(operatorTable)};
    const QStringList triggers = QStringList {historyTable + QStringLiteral("_kept_update"),
                                     historyTable + QStringLiteral("_kept_delete")}
        + recordingTriggers();
    for (const QString &trigger : triggers)
        present << schema.triggers.contains(trigger);
    return present;
}

bool nameIndexInPlace(const Schema &schema, const TableLayout &table)
{
    return schema.tables.contains(nameIndexOf(table)) && schema.tables.contains(waitingOf(table))
        && schema.triggers.contains(batchTriggerOf(table));
}

qint64 firstValue(const QSqlDatabase &db, const QString &path, const QString &sql)
{
    QSqlQuery query = run(db, path, sql);
    return query.next() ? query.value(0).toLongLong() : 0;
}

bool keysOnce(const QString &definition)
{
    static const QRegularExpression autoincrement(
        QStringLiteral("\\bAUTOINCREMENT\\b"), QRegularExpression::CaseInsensitiveOption);
    return definition.contains(autoincrement);
}

// A table from before keys were never handed out twice is made again with AUTOINCREMENT, its
// rows and keys as they were (SQLite cannot add it to a table). Its triggers go with the old
// table. The first key it hands out comes after every key the table held and every key its
// history names, so a row deleted before this upgrade keeps its key too. Returns whether it
// made the table again.
bool giveKeysOnce(
    const QSqlDatabase &db, const QString &path, const TableLayout &table, const Schema &schema)
{
    const QString definition = schema.tables.value(table.name);
    if (definition.isEmpty() || keysOnce(definition))
        return false;
    static const QRegularExpression key(
        QStringLiteral("^\\s*\\(\\s*(\"id\"|id)\\s+INTEGER\\s+PRIMARY\\s+KEY\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QString columns = definition.mid(definition.indexOf(u'('));
    const QRegularExpressionMatch keyed = key.match(columns);
    if (!keyed.hasMatch())
        throw notOurs(path);
    columns.insert(keyed.capturedEnd(), QStringLiteral(" AUTOINCREMENT"));

    const QString name = quoted(db, table.name);
    const QString rebuilt = quoted(db, table.name + QStringLiteral("_rebuilt"));
    const QString named = literal(table.name);
    QStringList given {QStringLiteral("SELECT max(id) AS v FROM %1").arg(name)};
    if (schema.tables.contains(historyTable))
        given << QStringLiteral("SELECT max(row_key) FROM %1 WHERE table_name = %2")
                     .arg(quoted(db, historyTable), named);
    if (schema.tables.contains(QStringLiteral("sqlite_sequence")))
        given << QStringLiteral("SELECT max(seq) FROM sqlite_sequence WHERE name = %1").arg(named);
    const qint64 largest = firstValue(db, path,
        QStringLiteral("SELECT coalesce(max(v), 0) FROM (%1)")
            .arg(given.join(QStringLiteral(" UNION ALL "))));
    // The batch trigger reads this table; left in place it would stop the rename below.
    if (table.nameColumn >= 0)
        run(db, path,
            QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(db, batchTriggerOf(table))));
    QStringList all;
    for (const QString &column : columnsOf(db, table.name))
        all << quoted(db, column);
    const QString listed = all.join(QStringLiteral(", "));
    run(db, path, QStringLiteral("DROP TABLE IF EXISTS %1").arg(rebuilt));
    run(db, path, QStringLiteral("CREATE TABLE %1 %2").arg(rebuilt, columns));
    run(db, path,
        QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(rebuilt, listed, name));
    run(db, path, QStringLiteral("DROP TABLE %1").arg(name));
    run(db, path, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, name));
    run(db, path, QStringLiteral("DELETE FROM sqlite_sequence WHERE name = %1").arg(named));
    if (largest > 0)
        run(db, path,
            QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (%1, %2)")
                .arg(named)
                .arg(largest));
    return true;
}

// A file inside the transaction that readies it, as the upgrade steps see it.
class FileUpgrade final : public Upgrading
{
public:
    FileUpgrade(const QSqlDatabase &db, const QString &path)
        : m_db(db)
        , m_path(path)
    { }

    const QSqlDatabase &db() const override { return m_db; }
    const QString &path() const { return m_path; }
    void run(const QString &sql) const override { data::run(m_db, m_path, sql); }
    QStringList columnsOf(const QString &table) const override
    {
        return data::columnsOf(m_db, table);
    }

    void recordChangesOf(const QString &table) const override
    {
        for (const QString &event : recordingEvents)
            run(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(m_db, table + event)));
        for (const QString &statement : recordingStatements(m_db, table))
            run(statement);
    }

private:
    const QSqlDatabase &m_db;
    QString m_path;
};

const FileUpgrade &fileOf(const Upgrading &upgrading)
{
    // A file's own steps are only ever run on a file.
    return static_cast<const FileUpgrade &>(upgrading);
}

// Fee rows gain the day they were paid, which the file sets as each row goes in. SQLite adds no
// column with such a default, so the table is made again with it; rows already there take the
// day of their insert from the history, where it has one.
void addPaymentDates(const Upgrading &upgrading)
{
    const FileUpgrade &file = fileOf(upgrading);
    const QSqlDatabase &db = file.db();
    const TableLayout &fees = feesTable();
    const Column &paidOn = fees.columns.at(fee::PaidOn);
    const QStringList before = file.columnsOf(fees.name);
    if (before.isEmpty() || before.contains(paidOn.name))
        return;
    const Schema schema = schemaOf(db, file.path());
    QString columns = schema.tables.value(fees.name);
    columns = columns.mid(columns.indexOf(u'('));
    columns.insert(columns.lastIndexOf(u')'), QStringLiteral(", ") + sqlType(db, paidOn));

    const QString name = quoted(db, fees.name);
    const QString rebuilt = quoted(db, fees.name + QStringLiteral("_rebuilt"));
    const QString named = literal(fees.name);
    const qint64 largest = schema.tables.contains(QStringLiteral("sqlite_sequence"))
        ? firstValue(db, file.path(),
            QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = %1")
                .arg(named))
        : 0;
    QStringList all;
    for (const QString &column : before)
        all << quoted(db, column);
    const QString listed = all.join(QStringLiteral(", "));
    file.run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(rebuilt));
    file.run(QStringLiteral("CREATE TABLE %1 %2").arg(rebuilt, columns));
    // The rows there were not paid today: no default for them.
    file.run(QStringLiteral("INSERT INTO %1 (%2, %3) SELECT %2, NULL FROM %4")
                 .arg(rebuilt, listed, quoted(db, paidOn.name), name));
    file.run(QStringLiteral("DROP TABLE %1").arg(name));
    file.run(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, name));
    file.run(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = %1").arg(named));
    if (largest > 0)
        file.run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (%1, %2)")
                     .arg(named)
                     .arg(largest));
    // Before its triggers are back, so this is no change of the rows' own.
    if (schema.tables.contains(historyTable))
        file.run(QStringLiteral("UPDATE %1 SET %2 = h.d FROM (SELECT row_key, date(max(at), "
                                "'localtime') AS d FROM %3 WHERE table_name = %4 AND action = "
                                "'insert' GROUP BY row_key) AS h WHERE h.row_key = %1.id")
                     .arg(name, quoted(db, paidOn.name), quoted(db, historyTable), named));
    // Its triggers went with the table it was before.
    file.recordChangesOf(fees.name);
}

// The index of names as this build keeps it, on each table with names, where it is not in place
// already.
void makeNameIndexes(const Upgrading &upgrading)
{
    const FileUpgrade &file = fileOf(upgrading);
    const Schema schema = schemaOf(file.db(), file.path());
    for (const TableLayout *table : allTables()) {
        if (table->nameColumn < 0 || !schema.tables.contains(table->name)
            || nameIndexInPlace(schema, *table))
            continue;
        for (const QString &statement : nameIndexStatements(file.db(), *table))
            file.run(statement);
    }
}

// The layout of a file from before the numbers, by the shape of what it holds (its tables
// passed checkTables()); 0 when it holds none of our tables.
int recognised(const QSqlDatabase &db, const QString &path, const Schema &schema)
{
    const UnnumberedTables ours
        = unnumberedTables([&](const QString &table) { return columnsOf(db, table); },
            [&](const QString &) { return notOurs(path); });
    bool everyKeyOnce = true;
    for (const TableLayout *table : allTables()) {
        if (schema.tables.contains(table->name) && !keysOnce(schema.tables.value(table->name)))
            everyKeyOnce = false;
    }
    if (!ours.any)
        return 0;
    if (ours.withoutVersion)
        return schema.tables.contains(nameIndexOf(memberTable())) ? 2 : 1;
    if (!schema.tables.contains(historyTable))
        return 3;
    for (const TableLayout *table : allTables()) {
        if (table->nameColumn >= 0 && schema.tables.contains(table->name)
            && !nameIndexInPlace(schema, *table))
            return 4;
    }
    if (!everyKeyOnce || !schema.triggers.contains(historyTable + QStringLiteral("_kept_insert")))
        return 5;
    return 6;
}

// Before its first step, a checked copy of the file as it is goes among its backups, so an
// upgrade never loses a club's records. Made by another connection while this one holds the
// write lock (the file is in WAL mode by now), so it is the file the steps start from.
void keepBeforeUpgrade(const QString &path, int from)
{
    // A copy being made (a backup restored to a server, say) stands for a file kept as it was.
    if (isPartialCopy(path))
        return;
    const QString folder = Location(path).backupFolder();
    const QString kept = QDir(folder).filePath(
        QStringLiteral("%1-before-layout-%2.sqlite").arg(Location(path).backupStem()).arg(from));
    try {
        if (!makePrivateFolder(folder))
            throw Error(QStringLiteral("The backup folder \"%1\" cannot be created.")
                            .arg(data::shown(folder)));
        // A copy left by an upgrade that failed is of the same layout: the newer copy replaces it.
        keepCheckedCopy(
            kept, [&](const QString &partial) { return copyDatabaseFile(path, partial); }, true);
    } catch (const Error &error) {
        throw Error(QStringLiteral("The database file \"%1\" needs an upgrade from layout %2, "
                                   "and no copy of it could be kept first in \"%3\", so it was "
                                   "left as it was. %4")
                        .arg(data::shown(path), QString::number(from), data::shown(folder),
                            error.message()));
    }
    qCInfo(dataLog).noquote() << "kept" << kept << "before the upgrade";
}

// Runs the steps from layout from on, each inside the open transaction.
void upgrade(const QSqlDatabase &db, const QString &path, int from)
{
    keepBeforeUpgrade(path, from);
    const FileUpgrade file(db, path);
    for (const LayoutStep &step : layoutsOf(Engine::File)) {
        if (step.number <= from)
            continue;
        try {
            step.apply(file);
        } catch (const Error &error) {
            throw Error(QStringLiteral("The database file \"%1\" was left as it was: bringing it "
                                       "from layout %2 to layout %3 (%4) failed. %5")
                            .arg(data::shown(path), QString::number(step.number - 1),
                                QString::number(step.number), step.what, error.message()));
        }
        qCInfo(dataLog).noquote() << "brought" << path << "to layout" << step.number << "("
                                  << step.what << ")";
    }
}

// Member IDs whose covers one statement makes: about a hundredth of a large club, so an opening
// can tell its progress, and each statement's work stays small.
constexpr qint64 coversPerSlice = 1000;

// The share of the time a large club's fresh covers take that goes on the monthly totals.
constexpr int monthsShare = 5;

// Makes the covers and the monthly totals afresh from the rows, telling an opening that asks
// how far it is. A month whose fees add up past the range of whole numbers is refused, as a
// change to one is: its total would not be exact.
void fillCovers(const QSqlDatabase &db, const QString &path)
{
    const CoverFill fill = coverFill(db);
    reportRemaking(0);
    for (const QString &statement : fill.start) {
        QSqlQuery query(db);
        if (query.exec(statement))
            continue;
        if (query.lastError().databaseText().contains(QLatin1String("integer overflow")))
            throw Error(QStringLiteral("The database file \"%1\" cannot be used: %2.")
                            .arg(shown(path), feesPastTheRange));
        fail(path, query.lastError());
    }
    reportRemaking(monthsShare);
    const qint64 total = firstValue(db, path, fill.count);
    QSqlQuery next(db);
    QSqlQuery slice(db);
    next.setForwardOnly(true);
    if (!next.prepare(fill.next) || !slice.prepare(fill.slice))
        fail(path, next.lastError().isValid() ? next.lastError() : slice.lastError());
    const auto nextFrom = [&](const QVariant &from, qint64 offset) {
        next.addBindValue(from);
        next.addBindValue(from);
        next.addBindValue(offset);
        if (!next.exec())
            fail(path, next.lastError());
        const QVariant found = next.next() ? next.value(0) : QVariant();
        next.finish();
        return found;
    };
    qint64 done = 0;
    for (QVariant from = nextFrom(std::numeric_limits<qint64>::min(), 0); !from.isNull();) {
        const QVariant after = nextFrom(from, coversPerSlice);
        const qint64 last
            = after.isNull() ? std::numeric_limits<qint64>::max() : after.toLongLong() - 1;
        for (const QVariant &value : {from, QVariant(last), from, QVariant(last)})
            slice.addBindValue(value);
        if (!slice.exec())
            fail(path, slice.lastError());
        done = after.isNull() ? total : done + coversPerSlice;
        reportRemaking(int(monthsShare + (100 - monthsShare) * done / std::max<qint64>(total, 1)));
        from = after;
    }
    reportRemaking(100);
}

// What this build's layout has and the file lacks: tables that are missing (a new file, or
// one someone removed), and what someone removed of the index of names or the history, which
// says that it was begun again when begunAgain.
void makeWhatIsMissing(
    const QSqlDatabase &db, const QString &path, const Schema &schema, bool begunAgain)
{
    for (const TableLayout *table : allTables()) {
        if (schema.tables.contains(table->name))
            continue;
        // AUTOINCREMENT: the largest key is not handed out again once its row is gone, so a
        // desk still showing that row can never save or delete another one.
        QStringList columns {QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")};
        for (const Column &column : table->columns) {
            if (!column.setByDatabase)
                columns << sqlType(db, column);
        }
        // Where a step that adds one puts it: after the version.
        columns << quoted(db, versionColumn) + versionDefinition;
        for (const Column &column : table->columns) {
            if (column.setByDatabase)
                columns << sqlType(db, column);
        }
        run(db, path,
            QStringLiteral("CREATE TABLE %1 (%2) STRICT")
                .arg(quoted(db, table->name), columns.join(QStringLiteral(", "))));
    }
    // Find looks rows up by their first column.
    for (const TableLayout *table : {&memberTable(), &trainerTable(), &feesTable()})
        run(db, path,
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                .arg(quoted(db, table->name + QStringLiteral("_key")), quoted(db, table->name),
                    quoted(db, table->columns.at(0).name)));
    for (const TableLayout *table : allTables()) {
        if (table->nameColumn < 0)
            continue;
        const bool inPlace
            = schema.tables.contains(table->name) && nameIndexInPlace(schema, *table);
        if (inPlace && unfoldedInPlace(schema, *table))
            continue;
        for (const QString &statement :
            inPlace ? unfoldedStatements(db, *table) : nameIndexStatements(db, *table))
            run(db, path, statement);
    }
    for (const QString &statement : historyStatements(db) + accountTableStatements())
        run(db, path, statement);
    // Of the tables as they are now, the accounts' among them.
    for (const QString &statement : keyGuardStatements(db))
        run(db, path, statement);
    // What the reports read, made again from the rows when any part of it is missing.
    const bool coversWhole = schema.tables.contains(QStringLiteral("member_cover"))
        && schema.tables.contains(QStringLiteral("fee_months"))
        && std::ranges::all_of(
            coverTriggers(), [&](const QString &name) { return schema.triggers.contains(name); });
    for (const QString &statement : coverStatements(db))
        run(db, path, statement);
    if (!coversWhole)
        fillCovers(db, path);
    if (begunAgain) {
        QSqlQuery begun(db);
        begun.prepare(
            QStringLiteral("INSERT INTO %1 (at, login, desk, table_name, row_key, "
                           "action) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
                           "nullif(?, ''), nullif(?, ''), %2, 0, %3)")
                .arg(quoted(db, historyTable), literal(historyTable), literal(historyBegun)));
        begun.addBindValue(operatorName());
        begun.addBindValue(deskName());
        if (!begun.exec())
            fail(path, begun.lastError());
    }
}

// Brings the file to this build's layout in one write transaction, so a second copy of the
// program opening it at the same moment finds it either untouched or complete: the steps it
// lacks, then whatever is missing, then its number.
void readyTables(const QSqlDatabase &db, const QString &path)
{
    run(db, path, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        const Schema before = schemaOf(db, path);
        const int newest = newestLayout(Engine::File);
        const int number = numberOf(db, path);
        const int found = number > 0 ? number : recognised(db, path, before);
        // A history someone removed, whole or in part, leaves changes unrecorded: it is begun
        // again and says so. A file from before the history has none of its parts.
        const QList<bool> parts = historyParts(before);
        const bool begunAgain
            = parts.contains(true) ? parts.contains(false) : number >= historySince;
        if (found > 0 && found < newest)
            upgrade(db, path, found);
        makeWhatIsMissing(db, path, found == newest ? before : schemaOf(db, path), begunAgain);
        if (pragmaValue(db, path, QStringLiteral("application_id")) != fileApplicationId)
            run(db, path, QStringLiteral("PRAGMA application_id = %1").arg(fileApplicationId));
        if (number != newest)
            run(db, path, QStringLiteral("PRAGMA user_version = %1").arg(newest));
        run(db, path, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Pages in the log (about 40 MB) past which a commit folds it into the file.
constexpr int logPagesBeforeFold = 10000;

void setUp(QSqlDatabase &db, const QString &path, bool existing)
{
    if (!db.open()) {
        if (sqliteCode(db.lastError()) == SQLITE_CANTOPEN && folderReadOnly(path))
            throw readOnlyFolder(path);
        if (!existing)
            throw Error(QStringLiteral("The database file \"%1\" cannot be created: %2.")
                            .arg(shown(path), describeSqlite(db.lastError())));
        fail(path, db.lastError());
    }
    sqlite3 *sqlite = handleOf(db, path);
    sqlite3_busy_handler(sqlite, waitForLock, nullptr);
    // Nothing may write to an existing file before it has passed these checks.
    checkWritable(sqlite, path);
    if (existing) {
        checkIntact(db, path);
        // In one read, so a file another copy is making at this moment is seen as it was
        // before or as it is after, never its number from before and its tables from after.
        run(db, path, QStringLiteral("BEGIN"));
        try {
            checkTables(db, path);
        } catch (...) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        run(db, path, QStringLiteral("COMMIT"));
    }
    // Two programs making a new file at once can each stand in the way of the other's switch to
    // WAL; SQLite then tells one of them at once that the file is busy, without waiting. That
    // one tries again once the other is through.
    QSqlQuery mode(db);
    mode.setForwardOnly(true);
    QElapsedTimer waited;
    waited.start();
    while (!mode.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) {
        if (sqliteCode(mode.lastError()) != SQLITE_BUSY || waited.hasExpired(lockWaitMilliseconds))
            fail(path, mode.lastError());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!mode.next()
        || mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw readOnly(path);
    mode.finish();
    run(db, path, QStringLiteral("PRAGMA synchronous = FULL"));
    // The log is folded into the file by the commit that makes it this long (SQLite's own
    // default is a tenth of it): a page saved again before then is written into the file once,
    // not every thousand pages, and a desk's save pays for fewer folds.
    run(db, path, QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(logPagesBeforeFold));
    readyTables(db, path);
}

QSqlDatabase openFile(const QString &path, const QString &connectionName)
{
    if (path.isEmpty())
        throw Error(QStringLiteral("No database file is set."));
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        throw Error(
            QStringLiteral("The database file \"%1\" cannot be opened: its folder \"%2\" does "
                           "not exist.")
                .arg(shown(path), shown(info.absolutePath())));
    refuseIrregularFile(path);
    // SQLite treats an empty file as a new database.
    const bool existing = info.exists() && info.size() > 0;
    if (existing)
        checkHeader(path);
    else
        createPrivateFile(path); // when it cannot, SQLite's own try says why

    return readiedConnection(driverName, connectionName, [&](QSqlDatabase &db) {
        db.setDatabaseName(path);
        setUp(db, path, existing);
    });
}

// Values are stored as values.h makes them: money in hundredths, dates as ISO text.
// The last connection to close folds the log into the file and removes it. A log left behind
// by a program that did not end cleanly is folded by opening the file and reading from it.
void foldLog(const QString &path)
{
    if (!QFileInfo::exists(path + QStringLiteral("-wal")))
        return;
    try {
        SqliteHandle handle(path, SQLITE_OPEN_READWRITE);
        handle.exec("SELECT count(*) FROM sqlite_schema");
    } catch (const Error &) {
        // Left for the next connection to fold.
    }
}

class SqliteBackend final : public Backend
{
public:
    explicit SqliteBackend(const QString &path)
        : m_path(path)
    { }

    QString shown() const override { return data::shown(m_path); }

    QSqlDatabase connect(const QString &connectionName) const override
    {
        // Before the claim, which opens it: a pipe would hold that until someone writes.
        refuseIrregularFile(m_path);
        // A restore waits until no copy of the program has the file open.
        if (!m_claim)
            m_claim = claimShared(m_path);
        return openFile(m_path, connectionName);
    }

    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString beginRead() const override { return QStringLiteral("BEGIN"); }
    QString describe(const QSqlError &error) const override { return describeSqlite(error); }

    QString identify() const override
    {
        return QStringLiteral("INSERT OR REPLACE INTO %1 (id, login, desk) VALUES (1, nullif(?, "
                              "''), nullif(?, ''))")
            .arg(operatorTable);
    }

    QString forget() const override { return QStringLiteral("DELETE FROM %1").arg(operatorTable); }

    QString historyReads(const QSqlDatabase &) const override
    {
        return QStringLiteral("id, substr(at, 1, 19) || 'Z', login, desk, table_name, row_key, "
                              "action, old_values, new_values");
    }
    QString historyTime() const override { return QStringLiteral("at"); }
    bool writesHistory(const QSqlDatabase &) const override { return true; }
    QString claimDailyBackup() const override { return {}; }
    QString endDailyBackup() const override { return {}; }

    QStringList pauseHistory(const QSqlDatabase &db) const override
    {
        return triggerDrops(db, recordingTriggers());
    }

    QStringList resumeHistory(const QSqlDatabase &db) const override
    {
        return historyStatements(db);
    }

    QString historyInsert(const QSqlDatabase &db) const override
    {
        return historyInsertWith(db, QStringLiteral("?"), QStringLiteral("?"));
    }

    // As the triggers write them: numbers as numbers (money in hundredths), the rest as text.
    QString historyValues(const TableLayout &table, const QVariantMap &stored) const override
    {
        return jsonValues(table, stored, [](const Column &column, const QVariant &value) {
            switch (column.type) {
            case ColumnType::Integer:
            case ColumnType::Money:
                return QString::number(value.toLongLong());
            case ColumnType::Real:
                return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
            case ColumnType::Text:
            case ColumnType::Date:
                break;
            }
            return jsonString(value.toString());
        });
    }

    bool lost(const QSqlDatabase &, const QSqlError &) const override { return false; }
    QVariant bound(const Column &, const QVariant &stored) const override { return stored; }

    QVariant loaded(const Column &column, const QVariant &value) const override
    {
        if (value.isNull())
            return {};
        switch (column.type) {
        case ColumnType::Integer:
        case ColumnType::Money:
            return value.toLongLong();
        case ColumnType::Real:
            return value.toDouble();
        case ColumnType::Text:
        case ColumnType::Date:
            break;
        }
        const QString text = value.toString();
        return text.isNull() ? QStringLiteral("") : text;
    }

    // Straight from SQLite's own buffers: QSqlQuery would make a QVariant and a UTF-16 copy of
    // every value. Runs on the connection's own handle, so inside its transaction.
    qint64 readViews(const QSqlDatabase &db, const QString &sql, qint64 after,
        const QString &failure, const std::function<void(RowView)> &each) const override
    {
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return -1;
        sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
        const auto fail
            = [&] { return Error(failure.arg(QString::fromUtf8(sqlite3_errmsg(connection)))); };
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        const int prepare = sqlite3_prepare_v2(
            connection, text.constData(), int(text.size()), &prepared, nullptr);
        // Finalized however this ends, or the connection could not be closed.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owned(
            prepared, sqlite3_finalize);
        sqlite3_stmt *statement = prepared;
        if (prepare != SQLITE_OK)
            throw fail();
        sqlite3_bind_int64(statement, 1, after);
        const int columns = sqlite3_column_count(statement);
        std::vector<FieldView> row(columns);
        qint64 rows = 0;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                FieldView &field = row[i];
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    field = {FieldView::Kind::Whole, sqlite3_column_int64(statement, i), 0, {}};
                    break;
                case SQLITE_FLOAT:
                    field = {FieldView::Kind::Number, 0, sqlite3_column_double(statement, i), {}};
                    break;
                case SQLITE_NULL:
                    field = {};
                    break;
                default: {
                    const auto *bytes
                        = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                    field = {FieldView::Kind::Text, 0, 0,
                        QByteArrayView(bytes, sqlite3_column_bytes(statement, i))};
                }
                }
            }
            each(row);
            ++rows;
        }
        if (rc != SQLITE_DONE)
            throw fail();
        return rows;
    }

    // An INTEGER PRIMARY KEY goes on from the largest id by itself.
    void closed() const override { foldLog(m_path); }

    QString today() const override { return QStringLiteral("date('now', 'localtime')"); }
    QString coverCounts() const override { return data::coverCounts(); }

    QString dayOf(const QString &time) const override
    {
        return QStringLiteral("date(%1, 'localtime')").arg(time);
    }

    QString valueIn(const QString &values, const QString &column) const override
    {
        return QStringLiteral("CAST(json_extract(%1, '$.\"%2\"') AS TEXT)").arg(values, column);
    }

    void afterExplicitIds(const QSqlDatabase &, const TableLayout &) const override { }

    // The index of names finds the candidates, and the rows it may not know yet are read too.
    QString nameCandidates(
        const QSqlDatabase &db, const TableLayout &table, int second) const override
    {
        const auto column = [&](int ordinal) {
            return QStringLiteral("r.") + quoted(db, table.columns.at(ordinal).name);
        };
        const QString index = quoted(db, nameIndexOf(table));
        return QStringLiteral("SELECT r.id, %1, %2, %3 FROM %4 AS r WHERE r.id IN "
                              "(SELECT rowid FROM %5 WHERE %5 MATCH ? UNION SELECT id FROM %6 "
                              "UNION SELECT id FROM %7)")
            .arg(column(keyColumn), column(table.nameColumn), column(second),
                quoted(db, table.name), index, quoted(db, waitingOf(table)),
                quoted(db, unfoldedOf(table)));
    }

    QVariantList nameCandidateValues(const QString &typed) const override
    {
        return {fullTextQuery(typed)};
    }

private:
    QString m_path;
    mutable std::shared_ptr<void> m_claim;
};

} // namespace

// Each step finds what it makes where a file recognised by its shape already has it. The index
// of names came with layout 2 and is kept in batches since layout 5: a file from before either
// is given the index as this build keeps it by the first of them that it runs.
Layouts fileLayouts()
{
    return {
        {2, QStringLiteral("an index of names"), makeNameIndexes},
        {3, QStringLiteral("a version in every row"),
            [](const Upgrading &file) {
                for (const TableLayout *table : allTables()) {
                    if (shapeOf(table->name, file.columnsOf(table->name)) == Shape::WithoutVersion)
                        file.run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                     .arg(quoted(file.db(), table->name),
                                         quoted(file.db(), versionColumn) + versionDefinition));
                }
            }},
        {4, QStringLiteral("the history of changes"),
            [](const Upgrading &file) {
                for (const QString &statement : historyStatements(file.db()))
                    file.run(statement);
            }},
        {5, QStringLiteral("the index of names in batches"), makeNameIndexes},
        {6, QStringLiteral("keys never handed out twice"),
            [](const Upgrading &upgrading) {
                const FileUpgrade &file = fileOf(upgrading);
                const Schema schema = schemaOf(file.db(), file.path());
                for (const TableLayout *table : allTables()) {
                    if (!giveKeysOnce(file.db(), file.path(), *table, schema))
                        continue;
                    // Its triggers went with the table it was before.
                    file.recordChangesOf(table->name);
                    if (table->nameColumn >= 0) {
                        for (const QString &statement : nameIndexStatements(file.db(), *table))
                            file.run(statement);
                    }
                }
                // The guard against inserts naming a history row already there.
                for (const QString &statement : historyStatements(file.db()))
                    file.run(statement);
            }},
        {7, QStringLiteral("a payment date on fee rows"), addPaymentDates},
        {8, QStringLiteral("staff accounts"),
            [](const Upgrading &file) {
                for (const QString &statement : accountTableStatements())
                    file.run(statement);
            }},
        {9, QStringLiteral("a payment's cover kept by two triggers"),
            [](const Upgrading &upgrading) {
                dropUnreadCoverIndexes(upgrading);
                // The covers stay as they are, exact: only the trigger keeping them on a new fee
                // row is replaced. Without it they are made again from the rows anyway.
                const FileUpgrade &file = fileOf(upgrading);
                const QString before = QStringLiteral("fees_cover_insert");
                if (!schemaOf(file.db(), file.path()).triggers.contains(before))
                    return;
                file.run(QStringLiteral("DROP TRIGGER %1").arg(before));
                for (const QString &statement : paymentCoverTriggers(file.db()))
                    file.run(statement);
            }},
        // A payment moved a member from one day's count to another's, a page or two more
        // written with each save; the covers' own indexes count them when the page opens.
        {10, QStringLiteral("the covers counted from their indexes"),
            [](const Upgrading &file) {
                for (const QString &statement : triggerDrops(file.db(),
                         {QStringLiteral("cover_days_insert"), QStringLiteral("cover_days_update"),
                             QStringLiteral("cover_days_delete")}))
                    file.run(statement);
                file.run(QStringLiteral("DROP TABLE IF EXISTS cover_days"));
            }},
        // A payment dated the same day as the member's latest extended the cover even when its
        // row key was the smaller (another program writing keys of its own), so the cover named
        // the wrong last payment and could end on another day; those covers are made again.
        {11, QStringLiteral("a payment's cover extended only when it comes last"),
            [](const Upgrading &upgrading) {
                const FileUpgrade &file = fileOf(upgrading);
                const Schema schema = schemaOf(file.db(), file.path());
                if (!schema.tables.contains(QStringLiteral("member_cover"))
                    || !schema.triggers.contains(QStringLiteral("fees_cover_extend")))
                    return; // made again from the rows anyway
                for (const QString &statement :
                    triggerDrops(file.db(),
                        {QStringLiteral("fees_cover_extend"), QStringLiteral("fees_cover_remake")})
                        + paymentCoverTriggers(file.db()) + sameDayCoverRemakes(file.db()))
                    file.run(statement);
            }},
        // Another program's REPLACE over a key removed a row without the delete triggers, so the
        // history and the covers kept it; and a month's total past the range of whole numbers
        // became a REAL that drifted from the rows. The guards refuse the one, the totals'
        // triggers the other; the covers and the totals a file holds are made again from the
        // rows, the totals in a table that keeps them exact.
        {12,
            QStringLiteral("no REPLACE past the triggers, exact monthly totals, and names the "
                           "index folds otherwise found beside it"),
            [](const Upgrading &upgrading) {
                const FileUpgrade &file = fileOf(upgrading);
                for (const QString &statement : keyGuardStatements(file.db()))
                    file.run(statement);
                const Schema schema = schemaOf(file.db(), file.path());
                // Names the index folds otherwise than a search, read beside it.
                for (const TableLayout *table : allTables()) {
                    if (table->nameColumn < 0 || !nameIndexInPlace(schema, *table)
                        || unfoldedInPlace(schema, *table))
                        continue; // made with the index, where it is missing
                    for (const QString &statement : unfoldedStatements(file.db(), *table))
                        file.run(statement);
                }
                if (!schema.tables.contains(memberTable().name)
                    || !schema.tables.contains(feesTable().name))
                    return; // made with the tables, from their rows
                for (const QString &statement : triggerDrops(file.db(), coverTriggers())
                        + QStringList {QStringLiteral("DROP TABLE IF EXISTS fee_months")}
                        + coverStatements(file.db()))
                    file.run(statement);
                fillCovers(file.db(), file.path());
            }},
    };
}

std::unique_ptr<Backend> sqliteBackend(const QString &path)
{
    return std::make_unique<SqliteBackend>(path);
}

// Through the descriptor the process keeps: a QFile closed here would drop SQLite's locks.
void checkHeader(const QString &path)
{
    refuseIrregularFile(path);
    if (readFileStart(path, 16) != QByteArray("SQLite format 3", 16))
        throw notOurs(path);
}

QString describeSqliteCode(int code, const QString &text)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("the file is in use by another program; try again");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_READONLY:
        return QStringLiteral("the file is read-only");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("the file is damaged");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be read or written");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the file cannot be opened");
    default:
        return text.isEmpty() ? QStringLiteral("unknown error") : text;
    }
}

} // namespace torvane::data
