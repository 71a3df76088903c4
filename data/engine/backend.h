#pragma once

// Internal to data/: what differs between the database engines. Each engine lives in its own
// folder behind this interface (engine/sqlite/, engine/postgres/); the rest of data/ speaks to
// an engine only through it.

#include "core/error.h"
#include "data/bulk.h"
#include "data/location.h"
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

/// The history of every change to our tables, kept by the database itself: its table and its
/// columns in order. Each engine records the time, who and where, the table, the row's key,
/// insert/update/delete, and the old and new visible values that changed as JSON objects.
inline const QString historyTable = QStringLiteral("history");
const QStringList &historyColumns();

/// Thrown inside data/ when the link to a database server is gone, so the caller can connect
/// again; never leaves data/.
struct ConnectionLost
{
    QSqlError error;
};

/// text as a JSON string literal.
QString jsonString(const QString &text);

/// The insert of one history row carried over into db, with the marks that bind the time and
/// the values (a cast where the engine needs one).
QString historyInsertWith(const QSqlDatabase &db, const QString &time, const QString &values);

/// A JSON object's text holding stored (values.h's, by column name) of table's columns in
/// table order: null for no value, each other value as written gives it (JSON text).
QString jsonValues(const TableLayout &table, const QVariantMap &stored,
    const std::function<QString(const Column &, const QVariant &)> &written);

/// How a table found in a database from before the layout numbers compares with the tables
/// every such build made (unnumberedColumns()).
enum class Shape {
    Missing,
    Versioned, ///< hidden key, visible columns, version
    WithoutVersion, ///< made by a build from before rows had versions
    Foreign, ///< other columns: not ours
};

/// What columns (in order, hidden ones included) say about our table called table in an
/// unnumbered database.
Shape shapeOf(const QString &table, const QStringList &columns);

/// Why a database numbered with this build's newest layout, whose tables have the columns
/// columnsOf gives, is not one this build opens: "its \"member\" table is not ours" when a
/// table of ours lacks a column this build reads (more are a later step's, as in a test's
/// layouts), ...; empty when it is. With complete, each of our tables must be there, as in a
/// copy. table, when given, is set to the table at fault.
QString numberedLayoutProblem(const std::function<QStringList(const QString &)> &columnsOf,
    bool complete, QString *table = nullptr);

/// Our tables in an unnumbered database, their columns as columnsOf gives them: whether there
/// is any, and whether one is from before rows had versions. Throws what notOurs makes of the
/// name of the first table that is not ours.
struct UnnumberedTables
{
    bool any = false;
    bool withoutVersion = false;
};
UnnumberedTables unnumberedTables(const std::function<QStringList(const QString &)> &columnsOf,
    const std::function<Error(const QString &)> &notOurs);

/// Why an unnumbered database whose tables have the columns columnsOf gives (none for a
/// missing table) is not one this build opens: "its \"member\" table is not ours", ...; empty
/// when it is. With complete, each of our four tables must be there, as in a copy; otherwise
/// the missing ones are made when it is opened. Opening and the check of a copy both ask this,
/// so a copy a restore accepts always opens.
QString layoutProblem(const std::function<QStringList(const QString &)> &columnsOf, bool complete);

class Backend
{
public:
    virtual ~Backend() = default;

    /// The engine for location. Throws Error when location names no database or is a malformed
    /// server address.
    static std::unique_ptr<Backend> forLocation(const Location &location);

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

    /// The statement that starts every write transaction by telling the database who writes,
    /// binding the operator's login and the desk, so the history records them with each change.
    virtual QString identify() const = 0;

    /// The statement run just before each write transaction commits, so that nothing of the
    /// operator outlives it; empty when the engine needs none.
    virtual QString forget() const = 0;

    /// The select list that reads the history's columns in order, the time as ISO UTC text to
    /// the second and the values as JSON text.
    virtual QString historyReads(const QSqlDatabase &db) const = 0;

    /// The history's time as ISO UTC text to the millisecond (2024-05-01T10:22:33.456Z), as a
    /// select list item, for carrying the history to another database.
    virtual QString historyTime() const = 0;

    /// The statement that claims today's daily backup of a server for this desk (one boolean:
    /// true when no desk has made or is making it), and the one that ends the claim, binding
    /// whether the backup was made; empty for a file, whose desks share a lock file instead.
    virtual QString claimDailyBackup() const = 0;
    virtual QString endDailyBackup() const = 0;

    /// Whether db's user may write the history itself (a server's tables' owner; anyone on a
    /// file), as carrying a history over to this database needs.
    virtual bool writesHistory(const QSqlDatabase &db) const = 0;

    /// Statements that set aside, inside the open transaction, the triggers that record changes
    /// to our tables, and those that put them back: rows copied in together with their own
    /// history are not recorded a second time. A server sets aside the reports' covers too and
    /// makes them again from the rows when they are put back.
    virtual QStringList pauseHistory(const QSqlDatabase &db) const = 0;
    virtual QStringList resumeHistory(const QSqlDatabase &db) const = 0;

    /// The insert of one history row carried over, binding in order: the time (as
    /// historyTime() reads it), login, desk, table, row key, action, and the old and new values
    /// (as historyValues() writes them, or null).
    virtual QString historyInsert(const QSqlDatabase &db) const = 0;

    /// Values of table's columns (by name, as values.h stores them) as this engine's history
    /// keeps them: a JSON object's text.
    virtual QString historyValues(const TableLayout &table, const QVariantMap &stored) const = 0;

    /// An operator-readable reason for a failed statement ("the disk is full", ...).
    virtual QString describe(const QSqlError &error) const = 0;

    /// A refusal by a rule the database keeps itself (on a server, a right it checks: only a
    /// manager deletes), as the whole message for the operator; empty for any other failure.
    virtual QString refusal(const QSqlError &) const { return {}; }

    /// True when db's link to its server is gone (error, where given, is what the last
    /// statement met), so that connecting again may help.
    virtual bool lost(const QSqlDatabase &db, const QSqlError &error = {}) const = 0;

    /// A stored value (as values.h makes it) as a statement takes it for column.
    virtual QVariant bound(const Column &column, const QVariant &stored) const = 0;

    /// A value a statement read from column, as values.h stores it.
    virtual QVariant loaded(const Column &column, const QVariant &value) const = 0;

    /// Runs sql, a read whose one mark takes after, on db past Qt's driver and calls each with
    /// every row as views. Returns the rows read, or -1 when the engine has no faster way than
    /// QSqlQuery and nothing ran. Throws Error with failure, whose %1 becomes the reason.
    virtual qint64 readViews(const QSqlDatabase &, const QString & /*sql*/, qint64 /*after*/,
        const QString & /*failure*/, const std::function<void(RowView)> &) const
    {
        return -1;
    }

    /// Called once this process has closed its every connection to the database: a file's
    /// write-ahead log is folded back into the file and removed, unless another process still
    /// has the file open. Never throws.
    virtual void closed() const { }

    /// For the reports, as SQL expressions: today's date as ISO text (the desk's own day on a
    /// file, the server's on a server); the day, as ISO text, of a moment in the history (time);
    /// and the value of column in a history values object (values), as text.
    virtual QString today() const = 0;
    virtual QString dayOf(const QString &time) const = 0;
    virtual QString valueIn(const QString &values, const QString &column) const = 0;

    /// For the fees-due line, a statement reading one row from the kept covers: member IDs on
    /// the member list, paid up, due soon, overdue, dates unknown, never paid, and member IDs
    /// not on the member list. It binds today, the last day not yet due, and today, as ISO text.
    virtual QString coverCounts() const = 0;

    /// For the Income page, a statement reading month, period, amount and payments of the kept
    /// monthly totals from the month it binds (ISO text) on, and of payments without a date.
    virtual QString incomeMonths() const
    {
        return QStringLiteral("SELECT month, period, amount, payments FROM fee_months WHERE "
                              "month >= ? OR month = ''");
    }

    /// After rows went in with ids of their own: rows added later get ids past them.
    virtual void afterExplicitIds(const QSqlDatabase &db, const TableLayout &table) const = 0;

    /// A statement that reads id, key, name and column second of every row of table whose
    /// name a search for typed can match (and maybe more), and the values it binds.
    virtual QString nameCandidates(
        const QSqlDatabase &db, const TableLayout &table, int second) const = 0;
    virtual QVariantList nameCandidateValues(const QString &typed) const = 0;
};

/// A new connection named connectionName through driver, readied by setUp; when setUp throws,
/// the connection is removed again and the error goes on.
QSqlDatabase readiedConnection(const QString &driver, const QString &connectionName,
    const std::function<void(QSqlDatabase &)> &setUp);

/// The name of the index of table's name column (a table with a name column only).
QString nameIndexOf(const TableLayout &table);

/// identifier (a table or column name; ours hold blanks) quoted by db's driver.
QString quoted(const QSqlDatabase &db, const QString &identifier);

/// The names of table's columns with the hidden ones, in table order, quoted for db.
QStringList allColumns(const QSqlDatabase &db, const TableLayout &table);

} // namespace torvane::data
