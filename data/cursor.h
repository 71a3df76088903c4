#pragma once

#include "data/location.h"
#include "data/names.h"
#include "data/tables.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace torvane::data {

/// One record screen's open cursor on one table: its own database connection and a current
/// row, which is an existing row (by its hidden id), a new row being added, or none (end of
/// file). Columns are addressed by 0-based ordinal.
///
/// The cursor is dynamic: moving asks the database, so rows saved through another cursor (on
/// this desk or another) are seen at once. Every statement is prepared with bound values. It
/// behaves the same on a database file and on a PostgreSQL server; when the link to a server
/// was lost (the server restarted), the next operation connects again by itself.
///
/// The lock is optimistic: every row carries a hidden version, and saving a row that was
/// changed elsewhere since this cursor read it is refused.
///
/// Every failing operation throws torvane::Error with a message an operator can read (database
/// missing or unusable, a server out of reach, a value the column cannot take, no current row)
/// and leaves the database unchanged. The cursor owns its connection and closes it when
/// destroyed.
class TableCursor
{
public:
    /// Where a new cursor stands: on the table's first row (at end of file when it is empty),
    /// or on no row, for a caller that finds or adds a row next and need not read the first.
    enum class Start { AtFirstRow, Nowhere };

    /// Opens location, a file path or a PostgreSQL connection URI (creating the file and the
    /// four tables when missing), standing where start says. Throws when the file is not a
    /// database, is damaged, or cannot be written, or when the server cannot be reached or used.
    TableCursor(
        const Location &location, const TableLayout &table, Start start = Start::AtFirstRow);
    ~TableCursor();
    TableCursor(const TableCursor &) = delete;
    TableCursor &operator=(const TableCursor &) = delete;

    const TableLayout &table() const;

    /// Starts a new blank row as the current row; update() inserts it.
    void addNew();

    /// Converts text to column ordinal's type and holds it in the current row until update().
    /// Throws, naming the field and the value, when the column cannot take it; the held row
    /// keeps its earlier values. The field is named label, as the operator knows it (the
    /// caption beside its box), or by the column's name when label is empty.
    void setField(int ordinal, const QString &text, const QString &label = {});

    /// The current row's value in column ordinal as text; a null shows as the empty text.
    QString field(int ordinal) const;

    /// True when the current row's column ordinal holds no value.
    bool isNull(int ordinal) const;

    /// Writes the current row (new or changed) to the database in one transaction; it stays
    /// current. On failure nothing is written and the held values stay as they were. Refused
    /// when the row was changed or deleted elsewhere since this cursor read it. When the link
    /// to a server is lost during the commit, says that the save could not be confirmed.
    void update();

    /// Removes the current row from the file (a new row not yet inserted is only dropped);
    /// afterwards there is no current row. Throws Error and removes nothing when the row was
    /// changed or deleted elsewhere since it was found or saved here, and when a Desk account is
    /// logged in (mayDelete()).
    void deleteCurrent();

    void moveFirst();
    void moveNext();

    /// True when there is no current row.
    bool eof() const;

    /// Leaves the current row without writing it; afterwards there is no current row.
    void leaveRow();

    /// Stands on the last row in table order whose column 0, written as text, equals key
    /// exactly; a null never matches. One indexed query. Returns false, with no current row,
    /// when nothing matches.
    bool findLast(const QString &key);

    /// The rows whose name (the table's name column) has a word that starts with typed, in the
    /// sense of foldedForSearch() and startsAWord(): the first limit in name order, with their
    /// key, name and column secondColumn, and how many more matched. Only reads; the current
    /// row stays as it was. Throws for a table without a name column.
    NameMatches findByName(const QString &typed, int secondColumn, int limit);

    /// Stands on the row whose hidden key is row. Returns false, with no current row, when no
    /// such row is left.
    bool moveTo(qint64 row);

    /// True while the current row is a new row not yet inserted.
    bool isNewRow() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace torvane::data
