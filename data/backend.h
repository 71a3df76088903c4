#pragma once

// Internal to data/: what differs between the database engines. Each engine lives in one file
// behind this interface (sqlite.cpp, postgres.cpp); the rest of data/ speaks only through it.

#include "data/tables.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace torvane::data {

/// How long a connection waits for another connection's lock, and a server for a statement,
/// before it gives up and the operator is told to try again.
constexpr int lockWaitMilliseconds = 5000;

/// The hidden columns every table has besides its visible ones: the row key first, the row's
/// version (raised by every save, for the optimistic lock) last.
inline const QString idColumn = QStringLiteral("id");
inline const QString versionColumn = QStringLiteral("version");

/// Thrown inside data/ when the link to a database server is gone, so the caller can connect
/// again; never leaves data/.
struct ConnectionLost
{
    QSqlError error;
};

/// How a table found in a database compares with ours.
enum class Shape {
    Missing,
    Current,
    WithoutVersion, ///< made by a build from before rows had versions; gains the column
    Foreign, ///< other columns: not ours
};

/// What columns (in order, hidden ones included) say about table.
Shape shapeOf(const TableLayout &table, const QStringList &columns);

class Backend
{
public:
    virtual ~Backend() = default;

    /// The engine for location: a PostgreSQL connection URI or a file path. Throws Error when
    /// location is a malformed URI.
    static std::unique_ptr<Backend> forLocation(const QString &location);

    /// The location as messages show it: a server's address without its password.
    virtual QString shown() const = 0;

    /// Opens a new connection named connectionName with our tables ready: created when
    /// missing, brought up to date in one transaction. Throws Error naming the location and
    /// what is wrong; the connection is removed again.
    virtual QSqlDatabase connect(const QString &connectionName) const = 0;

    /// The statement that starts a write transaction, taking the write lock where the engine
    /// has one, so a busy database fails before anything is written.
    virtual QString beginWrite() const = 0;

    /// The statement that starts a read of one consistent state of every table.
    virtual QString beginRead() const = 0;

    /// An operator-readable reason for a failed statement ("the disk is full", ...).
    virtual QString describe(const QSqlError &error) const = 0;

    /// True when db's link to its server is gone (error, where given, is what the last
    /// statement met), so that connecting again may help.
    virtual bool lost(const QSqlDatabase &db, const QSqlError &error = {}) const = 0;

    /// A stored value (as values.h makes it) as a statement takes it for column.
    virtual QVariant bound(const Column &column, const QVariant &stored) const = 0;

    /// A value a statement read from column, as values.h stores it.
    virtual QVariant loaded(const Column &column, const QVariant &value) const = 0;

    /// After rows went in with ids of their own: rows added later get ids past them.
    virtual void afterExplicitIds(const QSqlDatabase &db, const TableLayout &table) const = 0;

    /// A statement that reads id, key, name and column second of every row of table whose
    /// name a search for typed can match (and maybe more), and the values it binds.
    virtual QString nameCandidates(
        const QSqlDatabase &db, const TableLayout &table, int second) const = 0;
    virtual QVariantList nameCandidateValues(const QString &typed) const = 0;

    /// A statement that counts the changed rows of table that its index of names has not
    /// taken in yet (a search reads them one by one), or an empty text where nothing waits.
    virtual QString nameBacklog(const QSqlDatabase &db, const TableLayout &table) const = 0;

    /// The statements that take those rows into the index, to run in one write transaction.
    virtual QStringList nameCatchUp(const QSqlDatabase &db, const TableLayout &table) const = 0;
};

std::unique_ptr<Backend> sqliteBackend(const QString &path);
std::unique_ptr<Backend> postgresBackend(const QString &uri);

/// A new connection named connectionName through driver, readied by setUp; when setUp throws,
/// the connection is removed again and the error goes on.
QSqlDatabase readiedConnection(const QString &driver, const QString &connectionName,
    const std::function<void(QSqlDatabase &)> &setUp);

/// An operator-readable reason for SQLite's result code; text, SQLite's own words, for the rest.
QString describeSqliteCode(int code, const QString &text);

/// The full-text index of table's name column in a file (a table with a name column only).
QString nameIndexOf(const TableLayout &table);

/// identifier (a table or column name; ours hold blanks) quoted by db's driver.
QString quoted(const QSqlDatabase &db, const QString &identifier);

/// The names of table's columns with the hidden ones, in table order, quoted for db.
QStringList allColumns(const QSqlDatabase &db, const TableLayout &table);

} // namespace torvane::data
