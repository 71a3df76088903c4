#pragma once

// Keeping records safe, above data/: the club's records as CSV files that any spreadsheet or
// script can read.

#include "data/location.h"

#include <QList>
#include <QString>

namespace torvane::upkeep {

/// What was exported of one table.
struct TableExport
{
    QString table;
    QString file; ///< the CSV file's full path
    qint64 rows = 0;
    qint64 bytes = 0;
};

/// Writes every table of the database at location (a file path or a PostgreSQL connection URI)
/// into folder, one CSV file per table named after it (member.csv, ...), from one consistent
/// read, the rows in key order. RFC 4180: UTF-8, CRLF line ends, a header row with the column
/// names, fields holding a comma, a quote, CR or LF quoted with their quotes doubled. The
/// first column, "id", is the row's hidden key: the visible ID may repeat and equipment has
/// none, so it is what tells two rows apart. An empty value (null) is an empty field; money
/// has two decimals, dates are ISO (YYYY-MM-DD). folder is made when missing.
///
/// Each file is written under a temporary name and takes its own name, replacing an earlier
/// export's, only once every table is whole. Throws torvane::Error, leaving folder's files as
/// they were, when location is missing or cannot be read, or when folder cannot be made or
/// written.
QList<TableExport> exportDatabase(const data::Location &location, const QString &folder);

/// The --export option: exports the program's database into folder and prints one line per
/// file. Returns the exit code.
int exportCommand(const QString &folder);

} // namespace torvane::upkeep
