#pragma once

#include "data/history.h"
#include "data/location.h"
#include "data/tables.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace torvane::data {

/// A row as the database keeps it: its hidden key and version, and its visible values as
/// values.h stores them (null for no value), in column order.
struct StoredRow
{
    qint64 id = 0;
    qint64 version = 1;
    QVariantList values;
};

/// One row of the history as the database keeps it, for carrying the history over to another
/// database: its values as values.h stores them, by column name.
struct StoredChange
{
    QString at; ///< UTC, ISO 8601 to the millisecond: 2024-05-01T10:22:33.456Z
    QString login; ///< empty for none
    QString desk; ///< empty for none
    QString table;
    qint64 row = 0;
    QString action;
    std::optional<QVariantMap> before; ///< none where the history keeps no values
    std::optional<QVariantMap> after;
};

/// One staff account as the database keeps it, for carrying it over to another database. Its
/// hash is the engine's own (Argon2id on a file, bcrypt on a server), of use only to the same
/// engine; an empty one matches no password (the password is to be set).
struct StoredAccount
{
    qint64 id = 0;
    QString name;
    QString role;
    bool active = true;
    QString passwordHash;
    QString passwordSet; ///< UTC, ISO 8601 to the millisecond
    QString lastLogin; ///< the same; empty for never
};

/// One value as the database holds it, unconverted: for reading whole tables fast. A view into
/// the database's own buffers, valid only while the call that hands it out runs.
struct FieldView
{
    enum class Kind { Null, Whole, Number, Text };
    Kind kind = Kind::Null;
    qint64 whole = 0; ///< an Integer column, or Money in hundredths
    double number = 0; ///< a Real column
    QByteArrayView text; ///< a Text column, or a Date as YYYY-MM-DD; UTF-8
};

/// A row as FieldViews: its hidden key, its visible values in column order, its version.
using RowView = std::span<const FieldView>;

/// One connection for work on whole tables (copying a database, checking it), never for a
/// screen: reading every row in key order and writing rows with their own keys, inside
/// transactions the caller opens and ends. Opens its location as a TableCursor does (creating
/// the file or the tables when missing). Every failure throws torvane::Error naming the
/// location; a lost link to a server is not mended here, as it would break the transaction.
/// Opening a missing file with Missing::Refuse throws and makes nothing.
class BulkSession
{
public:
    /// Whether a database file that does not exist yet is made (a server's database must
    /// always exist).
    enum class Missing { Create, Refuse };

    explicit BulkSession(const Location &location, Missing missing = Missing::Create);
    ~BulkSession();
    BulkSession(const BulkSession &) = delete;
    BulkSession &operator=(const BulkSession &) = delete;

    /// The location as messages show it (a server address without its password).
    QString shown() const;

    qint64 count(const TableLayout &table);

    /// Calls each for every row of table in key order, reading a batch of rows at a time.
    void forEachRow(const TableLayout &table, const std::function<void(const StoredRow &)> &each);

    /// As forEachRow(), but hands each row out as views, without making a QVariant of every
    /// value: several times faster on a file.
    void forEachRowView(const TableLayout &table, const std::function<void(RowView)> &each);

    /// Starts reading one consistent state of every table; endRead() ends it.
    void beginRead();
    void endRead();

    /// One write transaction for any number of insert() calls: commit() writes them all,
    /// rollback() none. A commit whose outcome is unknown (the link lost on the way) throws.
    void beginWrite();
    void commit();
    void rollback();

    /// Removes every row of table (inside a write transaction). Returns the largest version a
    /// row of it had, 0 when it had none.
    qint64 removeAll(const TableLayout &table);

    /// Adds row to table with its own key and version.
    void insert(const TableLayout &table, const StoredRow &row);

    /// After insert()s into table: rows added later get keys past the largest.
    void finishInserts(const TableLayout &table);

    /// Whether this session may read and write the staff accounts: on a server only the
    /// tables' owner may.
    bool canCarryAccounts();

    qint64 countAccounts();

    /// Calls each for every staff account, by key.
    void forEachAccount(const std::function<void(const StoredAccount &)> &each);

    /// Inside a write transaction: adds account with its own key; finishAccounts() then makes
    /// accounts added later take keys past the largest.
    void insertAccount(const StoredAccount &account);
    void finishAccounts();

    /// On a server: claims today's daily backup for this desk. True when no desk has made it
    /// on the server's day and none is making it (a claim older than an hour has lapsed); then
    /// endDailyBackup() must follow. Always true on a file.
    bool claimDailyBackup();
    void endDailyBackup(bool made);

    /// Calls each for every row of the history, oldest first.
    void forEachStoredChange(const std::function<void(const StoredChange &)> &each);

    /// Rows in the history.
    qint64 countChanges();

    /// Whether this session may carry a history over into its database (see carryChanges()).
    bool canCarryChanges();

    /// Inside a write transaction: rows inserted from now on are not recorded in the history
    /// (they come with a history of their own, added by insertChange()), until recordChanges().
    void carryChanges();
    void recordChanges();

    /// Adds change to the history after the rows it holds, with its own time, who and values.
    void insertChange(const StoredChange &change);

    /// Calls each for every recorded change that filter takes, newest first. Throws when
    /// filter names a table that is not one of historyTables().
    void forEachChange(
        const HistoryFilter &filter, const std::function<void(const HistoryEntry &)> &each);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace torvane::data
