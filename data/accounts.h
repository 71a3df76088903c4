#pragma once

#include "data/location.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace torvane::data {

/// What an account may do: a Manager everything, a Desk account all but deleting records and
/// the manager's pages of the report.
enum class Role { Manager, Desk };

/// "Manager" or "Desk", as the accounts store and show it; roleNamed() reads it back (any other
/// text is Desk, the lesser role).
QString roleText(Role role);
Role roleNamed(const QString &text);

/// One staff account as anyone may see it: never its password or hash.
struct Account
{
    QString name;
    Role role = Role::Desk;
    bool active = true;
    std::optional<QDateTime> lastLogin; ///< UTC
};

/// Who logged in at this desk. Set by Accounts::login(); the history of changes records saves
/// under the name, and a server under the name its own login check gave this program's
/// connections.
struct SignedIn
{
    QString name;
    Role role = Role::Manager;
};

/// The account logged in at this desk; none before a login (and in programs that never log in,
/// such as the command-line upkeep).
std::optional<SignedIn> signedIn();

/// Forgets who logged in at this desk; the next saves are nobody's. On a server the login's
/// secret ends there too, so no connection of this desk acts for the account any more: the
/// program's end calls it. Never throws (a server out of reach is logged).
void signOut();

/// True unless a Desk account is logged in.
bool mayDelete();

/// What a Desk account is told when it tries to delete.
inline const QString onlyManagersDelete = QStringLiteral("Only a manager can delete records.");

/// How a login reads the time and waits; tests give their own, so no test sleeps.
struct LoginClock
{
    std::function<QDateTime()> now; ///< UTC
    std::function<void(std::chrono::milliseconds)> wait;
};

/// The computer's clock, and a wait that shows the busy cursor (setWaitingHandler()).
LoginClock systemClock();

/// How long a try for a name waits after failures wrong passwords in a row: nothing for the
/// first five, then 1 s doubling to at most 60 s.
std::chrono::milliseconds loginDelay(int failures);

/// A manager's own name and password, which every change to an account is checked against.
struct Credentials
{
    QString name;
    QString password;
};

/// What lets the command line set a password on a file once an account can log in: an active
/// manager's own name and password, or the word that every manager forgot theirs.
struct OwnerAllowance
{
    std::optional<Credentials> manager;
    bool forgotten = false; ///< recorded in the history with the system user and the computer
};

/// Throws Error with a message for the operator when password cannot become an account's:
/// shorter than 8 characters, or not the same as repeated.
void checkNewPassword(const QString &password, const QString &repeated);

/// The staff accounts of the database at a location: on a file in its own tables (Argon2id
/// hashes), on a server in tables that only the server's own functions read and change
/// (pgcrypto's bcrypt hashes), so a desk's database role never sees a hash.
///
/// Every call throws Error, with a message an operator can read, when the database cannot be
/// used or the change is refused; a refused change changes nothing.
class Accounts
{
public:
    explicit Accounts(const Location &location);
    ~Accounts();

    /// Logs name in when password is theirs and their account is active; false otherwise, with
    /// the same answer whether or not the name has an account; the login before it at this desk
    /// ends first (signOut()), whatever the answer. A database without accounts
    /// first makes one, role Manager, from the login the settings file accepts (on a file, only
    /// where no account was ever recorded in its history, so never where accounts were). After
    /// five wrong passwords in a row for a name, each try waits through clock before it answers.
    /// Throws Error "The records cannot be reached: …" when the database cannot be used, and
    /// as LoginSettings::verify() does when the settings are damaged.
    bool login(
        const QString &name, const QString &password, const LoginClock &clock = systemClock());

    /// Every account, by name.
    QList<Account> list();

    /// The changes a manager makes, each checked against acting and kept in the history. The
    /// last active manager can be neither disabled nor made a Desk account. A new password of
    /// the account this desk's settings login names replaces the settings' too.
    void add(const Credentials &acting, const QString &name, Role role, const QString &password);
    void setPassword(const Credentials &acting, const QString &name, const QString &password);
    void setRole(const Credentials &acting, const QString &name, Role role);
    void setActive(const Credentials &acting, const QString &name, bool active);

    /// Whether the command line must be allowed by an active manager (or a forgotten password)
    /// to set a password: on a file once an account can log in (active, with a password set);
    /// never on a server, where only its tables' owner may set one.
    bool ownerNeedsManager();

    /// Sets name's password as whoever may use the database does (the command line): on a
    /// server only its tables' owner may; on a file, once an account can log in, only as
    /// allowed says (else it throws Error with the wrong manager's message). A database
    /// without accounts gets name as its first manager; an account whose password was to be
    /// set (copied from another engine) is enabled with it. The settings follow as with
    /// setPassword().
    void setPasswordAsOwner(
        const QString &name, const QString &password, const OwnerAllowance &allowed = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace torvane::data
