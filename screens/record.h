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

    /// Find with the key box empty searches by name: nameBox (mapped to the table's name column)
    /// holds the start of a word of the name. who names a row in messages ("member"); a
    /// chooser shows secondColumn beside the name to tell people of one name apart.
    void addNameSearch(QLineEdit *nameBox, int secondColumn, const QString &who);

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
    /// is current. With the key box empty, searches by name (see addNameSearch): one match is
    /// shown with its key, several are offered in a chooser over screen, none is said; a search
    /// that shows no row changes nothing.
    void find(QWidget *screen);

    /// Delete: removes the current row; a new row not yet saved is only discarded. Throws when
    /// there is no current row.
    void remove();

private:
    struct Mapping;

    data::TableCursor &cursor();
    const Mapping &keyMapping() const;
    QString captionOf(const QLineEdit *box, int column) const;
    QString caption(int column) const;
    void findByName(QWidget *screen, const QString &typed);
    void show(const data::TableCursor &row, bool withKey) const;

    const data::TableLayout &m_table;
    QList<Mapping> m_mappings;
    QLineEdit *m_nameBox = nullptr;
    int m_secondColumn = -1;
    QString m_who;
    std::unique_ptr<data::TableCursor> m_cursor;
};

} // namespace torvane::screens
