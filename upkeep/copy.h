#pragma once

// Keeping records safe, above data/: copying a club's records to another database.

#include "data/location.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace torvane::upkeep {

/// What was copied of one table: its rows and the checksum of their contents, the same on both
/// sides.
struct TableCopy
{
    QString table;
    qint64 rows = 0;
    QString checksum; ///< hex, over every row's key, version and values
};

/// Reports the rows of table copied so far out of total.
using CopyProgress = std::function<void(const QString &table, qint64 done, qint64 total)>;

/// Whether the target of a copy must be empty, or has its rows replaced by the copy's.
enum class Into { Empty, Replacing };

/// What became of the history of changes in a copy.
struct HistoryCopy
{
    bool carried = false; ///< false: to's user may not write its history (a desk's on a server)
    qint64 rows = 0; ///< the history rows carried over
};

/// What became of the staff accounts in a copy.
struct StaffCopy
{
    qint64 accounts = 0; ///< the accounts carried over, by key
    /// Between a file and a server, whose password hashes differ: every account arrived
    /// disabled, its password to be set (the history of changes says so too).
    bool passwordsToBeSet = false;
    QStringList wereActive; ///< then: the accounts that were active, whose passwords to set
};

/// Copies every table of the database at from into the database at to (each a file path or a
/// PostgreSQL connection URI; to is created when missing), keeping each row's key. Reads one
/// consistent state of from and writes in one transaction on to, which holds the copy only once
/// each table's row count and checksum read back from to match those of from.
///
/// With Into::Empty the history of changes comes along as it is (times, who, old and new
/// values) after what to's history held, and the rows copied are not recorded again; where
/// to's user may not write the history, the rows copied are recorded there as new, and history
/// says so. With Into::Replacing, the rows to held are removed in the same transaction, and
/// to's history records the removal and the rows written.
///
/// With staff given and Into::Empty, the staff accounts come along too (names, roles, active,
/// last login, and the password hashes where both are files or both servers), and staff says
/// how; then to must hold no accounts, and on a server both sides need their tables' owner.
/// Otherwise to's accounts are left as they are (a server's backup, which a desk's user makes,
/// may not read them; a restore keeps the accounts the club has).
///
/// Throws torvane::Error, leaving to as it was, when from is missing, when to already holds
/// rows (or accounts, when they are carried) and into is Into::Empty, or when reading, writing
/// or the check fails.
QList<TableCopy> copyDatabase(const data::Location &from, const data::Location &to,
    const CopyProgress &progress = {}, Into into = Into::Empty, HistoryCopy *history = nullptr,
    StaffCopy *staff = nullptr);

/// The --copy-to option: copies the program's database to location, prints one line per table
/// and, on a terminal, the progress of large tables. Returns the exit code.
int copyToCommand(const QString &location);

} // namespace torvane::upkeep
