#pragma once

// Internal to data/: what differs between the engines in keeping the staff accounts. Each
// engine's keeper works through the connection it is given, inside reads and writes of its own.

#include "data/accounts.h"
#include "data/engine/connection.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace torvane::data {

/// The answer to one try of a name and password.
struct LoginAnswer
{
    enum class Kind { Accepted, Refused, Wait } kind = Kind::Refused;
    Role role = Role::Desk;
    std::chrono::milliseconds wait {0}; ///< with Wait: how long before the next try is heard
    QString secret; ///< with Accepted on a server: what this desk's connections present
};

/// One change a manager makes to an account.
struct AccountChange
{
    enum class What { Add, Password, Role, Active } what = What::Add;
    QString name;
    Role role = Role::Desk;
    bool active = true;
    QString password;
};

/// What the keepers say when the database fails them (%1 the reason).
inline const QString accountsReadFailure
    = QStringLiteral("The staff accounts could not be read: %1.");
inline const QString accountsWriteFailure
    = QStringLiteral("The staff accounts could not be saved: %1.");
inline const QString accountsUnconfirmed = QStringLiteral(
    "The connection was lost while the staff accounts were saved; look at them again.");

/// The refusals a server makes by its own rules, each with its SQLSTATE (a class of ours) and
/// the message the operator reads.
inline const QString managersOnlyCode = QStringLiteral("TV001");
inline const QString loginEndedCode = QStringLiteral("TV002");
inline const QString onlyManagersSeeStaff
    = QStringLiteral("Only a manager can see the staff accounts.");
inline const QString onlyManagersSeeIncome = QStringLiteral("Only a manager can see the income.");
inline const QString loginEnded = QStringLiteral(
    "The login at this desk has ended (it was not used for 12 hours, or the desk quit); close "
    "Torvane and log in again.");
inline const QString noTruncate = QStringLiteral(
    "The table % is not emptied with TRUNCATE, which the history of changes would not record: "
    "delete its rows instead.");
inline const QString noServerAccountYet = QStringLiteral(
    "This server has no staff account yet: its owner makes the first by logging in once as the "
    "owner or with torvane --set-password --user NAME.");

/// Runs sql with arguments on connection and calls each for every row; throws as
/// Connection::exec() does, with failure.
void runOn(Connection &connection, const QString &failure, const QString &sql,
    const QVariantList &arguments, const std::function<void(const QSqlQuery &)> &each = {});

/// The messages the keepers give for a refused change.
QString wrongManagerPassword();
QString nameTaken(const QString &name);
QString lastManager(const QString &name);
QString noSuchAccount(const QString &name);

class AccountKeeper
{
public:
    virtual ~AccountKeeper() = default;

    /// The keeper for location's engine.
    static std::unique_ptr<AccountKeeper> forLocation(const Location &location);

    virtual bool any(Connection &connection) const = 0;

    /// Whether this connection may make the first account: on a file whoever may write it, on a
    /// server only the tables' owner.
    virtual bool mayMakeFirst(Connection &) const { return true; }

    /// Makes name the first account, role Manager, with password; false when another desk made
    /// one first.
    virtual bool makeFirst(
        Connection &connection, const QString &name, const QString &password) const = 0;

    /// One try at now (a file's clock; a server reads its own).
    virtual LoginAnswer attempt(Connection &connection, const QString &name,
        const QString &password, const QDateTime &now) const = 0;

    virtual QList<Account> list(Connection &connection) const = 0;

    virtual void change(
        Connection &connection, const Credentials &acting, const AccountChange &change) const = 0;

    virtual void setPasswordAsOwner(
        Connection &connection, const QString &name, const QString &password) const = 0;

    /// Ends secret, the one a login at this desk was given, and so every connection it tied
    /// (a server's; a file has none).
    virtual void endSecret(Connection &, const QString & /*secret*/) const { }

    /// The command line's rules on a file (see Accounts::ownerNeedsManager() and
    /// setPasswordAsOwner()); a server's owner needs no more than its rights, so by default
    /// nothing is asked and setPasswordAsOwner() sets it.
    virtual bool ownerNeedsManager(Connection &) const { return false; }
    virtual void setPasswordAllowed(Connection &connection, const QString &name,
        const QString &password, const OwnerAllowance &) const
    {
        setPasswordAsOwner(connection, name, password);
    }
};

/// Each engine's keeper (engine/sqlite/accounts.cpp, engine/postgres/accounts.cpp).
std::unique_ptr<AccountKeeper> fileAccounts();
std::unique_ptr<AccountKeeper> serverAccounts();

/// The statements a copy carries the staff accounts with, as each engine keeps them. read: every
/// account by key (id, name, role, active, password hash, the time its password was set and its
/// last login, the times as UTC ISO 8601 texts to the millisecond, an empty last login for
/// none); insert: one account with its key, the same values in that order; afterInserts: keys
/// handed out later go past the largest (empty where that needs nothing); allowed: whether this
/// user may read and write the accounts (empty where whoever opens the database may).
struct AccountCopyStatements
{
    QString read;
    QString insert;
    QString afterInserts;
    QString allowed;
};
AccountCopyStatements accountCopyStatements(const Location &location);
AccountCopyStatements fileAccountCopy();
AccountCopyStatements serverAccountCopy();

/// On a server, inside a write of the tables' owner: an account copied from a file, which came
/// without a hash and disabled, is enabled as its first password is set, and the history says
/// so.
void enableWithFirstPassword(Connection &connection, const QString &name);

/// The Argon2id hash of password (libsodium, its interactive limits), and whether password
/// matches hash; a damaged hash matches nothing. Throws Error when memory runs out.
QString argon2Hash(const QString &password);
bool argon2Matches(const QString &hash, const QString &password);

/// The secret this desk's connections to a server present, the one its login was given; empty
/// when nobody is logged in (or on a file). Kept only in this process's memory.
QString deskSecret();

} // namespace torvane::data
