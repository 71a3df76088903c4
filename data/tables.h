#pragma once

#include <QList>
#include <QString>

namespace torvane::data {

/// What a column holds; decides how a box's text is converted on the way in and out.
enum class ColumnType {
    Text, ///< stored as typed; an empty box stores the empty text
    Integer, ///< a whole number, e.g. an ID or an age
    Real, ///< a number with an optional decimal part, e.g. a weight
    Money, ///< an exact decimal with at most two places, stored in hundredths
    Date, ///< a calendar date, stored as ISO YYYY-MM-DD
};

struct Column
{
    QString name;
    ColumnType type;
};

/// One table: its name and its visible columns in order (ordinal 0 first). Every table also
/// has a hidden row key `id INTEGER PRIMARY KEY`, which is not one of the columns.
struct TableLayout
{
    QString name;
    QList<Column> columns;
};

const TableLayout &trainnerTable();
const TableLayout &memberTable();
const TableLayout &feesTable();
const TableLayout &equipmentTable();

/// The four tables, in the order they are created.
QList<const TableLayout *> allTables();

} // namespace torvane::data
