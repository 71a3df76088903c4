#pragma once

#include "data/cursor.h"
#include "data/tables.h"

#include <QList>
#include <QString>

#include <memory>

class QLineEdit;
class QRadioButton;

namespace torvane::screens {

/// A record screen's rows and the one list that says which control shows which column; the
/// screen's clear, save and show steps all follow that list.
///
/// The editing rule every record screen shares: the screen edits the row its boxes show — the
/// new row after AddNew, the row it saved last, the row Find showed — and none after opening,
/// after a Find without a match and after Delete.
///
/// Owns the screen's TableCursor; the screen owns the controls. When opening the database
/// fails, the next operation tries again, so an operator who mends the file need not restart
/// the program. Every failure throws torvane::Error and leaves the file as it was.
class RecordEditor
{
public:
    explicit RecordEditor(const data::TableLayout &table);
    ~RecordEditor();

    /// box shows column and its text is saved there.
    void addMapping(QLineEdit *box, int column);

    /// column holds one of two words picked with two option buttons: first chosen saves
    /// firstWord, anything else (second chosen, or none) saves otherWord. A stored firstWord
    /// selects first; any other value selects second.
    void addChoice(int column, QRadioButton *first, const QString &firstWord, QRadioButton *second,
        const QString &otherWord);

    /// Opens the cursor on the program's database and leaves no row current.
    void open();

    /// AddNew: empties every control in the list, then starts a new blank row.
    void addNew();

    /// Save: writes every control's value into the current row and stores it; with no current
    /// row they are stored as a new row. On failure nothing is written and the same row (or
    /// none) stays current.
    void save();

    /// Save as a row of its own, whatever row is current (a register that only appends).
    void saveAsNew();

    /// Find: shows the last row whose key column equals the key box's text exactly and leaves
    /// it current; the key box keeps what was typed. Without a match nothing is shown and no row
    /// is current.
    bool find();

    /// Delete: removes the current row; a new row not yet saved is only discarded. Throws when
    /// there is no current row.
    void remove();

private:
    struct Mapping;

    data::TableCursor &cursor();
    void show(const data::TableCursor &row) const;

    const data::TableLayout &m_table;
    QList<Mapping> m_mappings;
    std::unique_ptr<data::TableCursor> m_cursor;
};

} // namespace torvane::screens
