#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace torvane::data {

/// Names the operator who logged in at this desk; the database records this program's later
/// writes under that name and the computer's host name. An empty name records none.
void setOperator(const QString &name);

/// The operator setOperator() named, and this computer's name as the history records them.
QString operatorName();
QString deskName();

/// The system user this program runs as, for the history of a change no account made (the
/// command line's forgotten password): its login name, or its number when it has none.
QString systemUser();

/// The action of the history row that says the history was begun again: its table or its
/// triggers were found missing when the database was opened, so changes made meanwhile went
/// unrecorded. Its table is the history's own and its row 0.
inline const QString historyBegun = QStringLiteral("begun");

/// The tables whose changes the history records, by name: our four (allTables()) and
/// "accounts", the staff accounts.
QStringList historyTables();

/// Which changes a reading of the history wants; every filter left empty takes all.
struct HistoryFilter
{
    QString table; ///< one of historyTables()
    std::optional<qint64> row; ///< the row's hidden key
    std::optional<QDateTime> since; ///< changes made at or after this moment
};

/// One column a change touched, as the screens write its values; none for no value (and for
/// the side of an insert or a delete that has no row).
struct ColumnChange
{
    QString column;
    std::optional<QString> before;
    std::optional<QString> after;
};

/// One recorded insert, update or delete of a row of our tables. The login and desk are empty
/// when the program that made the change did not say (another program on a file).
struct HistoryEntry
{
    QString at; ///< UTC, ISO 8601 to the second: 2024-05-01T10:22:33Z
    QString login;
    QString desk;
    QString table;
    qint64 row = 0;
    QString action; ///< insert, update or delete
    QList<ColumnChange> changes; ///< in table order; an update lists only the columns it changed
};

} // namespace torvane::data
