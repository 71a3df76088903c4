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

/// One column: its name in the file and what it holds. A column the database sets itself
/// (a fee row's payment date) is read and copied like the others, but never written from a
/// screen.
struct Column
{
    QString name;
    ColumnType type;
    bool setByDatabase = false;
};

/// One table: its name and its visible columns in order (ordinal 0 first). Every table also
/// has a hidden row key `id INTEGER PRIMARY KEY`, which is not one of the columns.
struct TableLayout
{
    QString name;
    QList<Column> columns;
    int nameColumn = -1; ///< the column a search by name reads, or -1 for none
};

/// The columns of each table by name, in table order: the ordinal the cursor takes. Code
/// outside data/ names a column this way, never by its bare number.
namespace trainer {
enum Ordinal : int { Id, Name, Phone, Email, Age, Weight };
}
namespace member {
enum Ordinal : int { Id, Name, Address, Weight, Gender, Age };
}
namespace fee {
enum Ordinal : int { MemberId, MemberName, Amount, Period, PaidOn };
}
namespace equipment {
enum Ordinal : int { Name, Type, Price, PurchaseDate };
}

/// Find looks a row up by its table's first column.
constexpr int keyColumn = 0;

const TableLayout &trainerTable();
const TableLayout &memberTable();
const TableLayout &feesTable();
const TableLayout &equipmentTable();

/// The four tables, in the order they are created.
QList<const TableLayout *> allTables();

/// The table called name, or none when name is not one of ours.
const TableLayout *tableNamed(const QString &name);

} // namespace torvane::data
