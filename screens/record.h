#pragma once

#include "data/cursor.h"
#include "data/tables.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace torvane::screens {

/// A value for one column: the ordinal and the text (a box's text or a fixed word).
struct FieldValue
{
    int column;
    QString text;
};

/// The editing rule every record screen shares: the screen edits the row its boxes show — the
/// new row after AddNew, the row it saved last, the row Find showed — and none after opening,
/// after a Find without a match and after Delete.
///
/// Owns the screen's TableCursor. When opening the database fails, the next operation tries
/// again, so an operator who mends the file need not restart the program. Every failure throws
/// torvane::Error and leaves the file as it was.
class RecordEditor
{
public:
    explicit RecordEditor(const data::TableLayout &table);
    ~RecordEditor();

    /// Opens the cursor on the program's database file and leaves no row current.
    void open();

    /// Starts a new blank row (AddNew / New).
    void startNew();

    /// Writes values into the current row and stores it; with no current row they are stored
    /// as a new row. On failure nothing is written and the same row (or none) stays current.
    void save(const QList<FieldValue> &values);

    /// Shows the last row whose column 0 equals key exactly: calls show with the cursor
    /// standing on it, and leaves it current. Without a match, show is not called and no row
    /// is current.
    bool find(const QString &key, const std::function<void(const data::TableCursor &)> &show);

    /// Removes the current row; a new row not yet saved is only discarded. Throws when there
    /// is no current row.
    void remove();

private:
    data::TableCursor &cursor();

    const data::TableLayout &m_table;
    std::unique_ptr<data::TableCursor> m_cursor;
};

} // namespace torvane::screens
