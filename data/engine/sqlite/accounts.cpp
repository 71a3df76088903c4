// The staff accounts of a file: Argon2id hashes in its own tables, the tries counted per name
// typed. Anyone who may write the file may change them, as with every record in it.

#include "data/engine/accounts.h"

#include "data/engine/sqlite/sqlite.h"
#include "data/history.h"
#include "data/tables.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace torvane::data {

namespace {

// Converts to UTC before formatting, so desks in different time zones write comparable texts:
// 14:05:09.030 at UTC+2 becomes "…T12:05:09.030Z". The shape matches what strftime writes in
// record(), down to three digits of milliseconds.
QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// The trailing Z makes Qt read the text as UTC. A null or unreadable value gives an invalid
// QDateTime rather than an error, which attempt() tests for before it counts a wait.
QDateTime fromIsoUtc(const QVariant &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}

// An object without entries becomes a null text instead of "{}", which record() stores as NULL: an
// insert has no old values.
QString json(const QJsonObject &object)
{
    return object.isEmpty()
        ? QString()
        : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One account's row as it stood at a single read. It goes stale once the transaction that read it
// ends, which is why attempt() reads the row again before it accepts a login.
struct Stored
{
    qint64 id = 0;
    // Empty while the account's password is still to be set.
    QString hash;
    Role role = Role::Desk;
    bool active = false;
    // Kept as the text the file holds, so that the history repeats it unchanged as the old value.
    QString passwordSet;
};

// Names are unique, so the callback runs at most once, and no row leaves the result empty. SQLite
// compares the name exactly, capitals included: "Anna" and "anna" are two accounts. The caller
// passes the failure text that suits its own transaction, a read or a write.
std::optional<Stored> stored(Connection &connection, const QString &name, const QString &failure)
{
    std::optional<Stored> found;
    runOn(connection, failure,
        QStringLiteral("SELECT id, password_hash, role, active, password_set FROM accounts WHERE "
                       "name = ?"),
        {name}, [&](const QSqlQuery &query) {
            found = Stored {query.value(0).toLongLong(), query.value(1).toString(),
                roleNamed(query.value(2).toString()), query.value(3).toLongLong() != 0,
                query.value(4).toString()};
        });
    return found;
}

// A name without an account is checked against this, so its answer takes as long.
const QString &standIn()
{
    // Made on the first call and kept for the rest of the run. Its password opens nothing, since
    // attempt() refuses a name without an account whatever the comparison gives.
    static const QString hash = argon2Hash(QStringLiteral("no account has this password"));
    return hash;
}

// Who made a change, as the history names them: an account, and the computer (with the
// system user where no account allowed the change).
struct Maker
{
    // Empty when no account allowed the change; record() then stores NULL.
    QString login;
    // The default holds wherever only a login is given, as in {acting.name}; unallowed() replaces
    // it with a text that names the system user too.
    QString desk = deskName();
};

Maker unallowed()
{
    return {{}, QStringLiteral("%1 (system user %2)").arg(deskName(), systemUser())};
}

// Writes the history row for an account change by hand, as the recording triggers are made for the
// record tables only. A new kind of account change must call this in the same write as its own
// statement, so that both are kept or neither is. The values passed say when a password was set,
// never the password or its hash.
void record(Connection &connection, const Maker &maker, qint64 row, const QString &action,
    const QJsonObject &before, const QJsonObject &after)
{
    // Only %1 is filled in by arg(); the percent signs of the time format are followed by letters,
    // so they reach SQLite untouched. The fixed 'accounts' is what makeFirst() looks for later.
    runOn(connection, accountsWriteFailure,
        QStringLiteral("INSERT INTO %1 (at, login, desk, table_name, row_key, action, old_values, "
                       "new_values) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), nullif(?, ''), "
                       "nullif(?, ''), 'accounts', ?, ?, nullif(?, ''), nullif(?, ''))")
            .arg(historyTable),
        {maker.login, maker.desk, row, action, json(before), json(after)});
}

QString activeText(bool active)
{
    return active ? QStringLiteral("yes") : QStringLiteral("no");
}

// Adds an enabled account and its history row, and returns the new key. It must run inside a
// write, after the caller has checked that the name is free: a name already held makes the
// statement fail with the general write failure instead of a message that names it.
qint64 insert(Connection &connection, const Maker &maker, const QString &name, Role role,
    const QString &password)
{
    const QString now = isoUtc(QDateTime::currentDateTimeUtc());
    runOn(connection, accountsWriteFailure,
        QStringLiteral("INSERT INTO accounts (name, role, active, password_hash, password_set) "
                       "VALUES (?, ?, 1, ?, ?)"),
        {name, roleText(role), argon2Hash(password), now});
    qint64 id = 0;
    // Read before record(), whose own insert into the history would replace this value. SQLite
    // keeps it per connection, so another desk's insert cannot show up here.
    runOn(connection, accountsWriteFailure, QStringLiteral("SELECT last_insert_rowid()"), {},
        [&](const QSqlQuery &query) { id = query.value(0).toLongLong(); });
    record(connection, maker, id, QStringLiteral("insert"), {},
        {{QStringLiteral("Name"), name}, {QStringLiteral("Role"), roleText(role)},
            {QStringLiteral("Active"), activeText(true)}, {QStringLiteral("Password set"), now}});
    return id;
}

// From the command line, an account without a hash (its password to be set, after a copy from
// another engine) is enabled with its first password; a manager enables one on the Staff page.
void newPassword(Connection &connection, const Maker &maker, const Stored &account,
    const QString &password, bool enableToBeSet = false)
{
    const QString now = isoUtc(QDateTime::currentDateTimeUtc());
    // All three must hold. An account disabled by a manager still has its hash, so a new password
    // leaves it disabled; only one that never had a password here is switched on.
    const bool enabled = enableToBeSet && account.hash.isEmpty() && !account.active;
    // The OR can switch an account on but never off: 1 OR 0 stays 1, 0 OR 1 becomes 1, and 0 OR 0
    // stays 0.
    runOn(connection, accountsWriteFailure,
        QStringLiteral("UPDATE accounts SET password_hash = ?, password_set = ?, active = active "
                       "OR ? WHERE id = ?"),
        {argon2Hash(password), now, enabled ? 1 : 0, account.id});
    QJsonObject before {{QStringLiteral("Password set"), account.passwordSet}};
    QJsonObject after {{QStringLiteral("Password set"), now}};
    // The history mentions the active state only when this call changed it.
    if (enabled) {
        before.insert(QStringLiteral("Active"), activeText(false));
        after.insert(QStringLiteral("Active"), activeText(true));
    }
    record(connection, maker, account.id, QStringLiteral("update"), before, after);
}

// Whether acting is an active manager's own name and password.
bool isActiveManager(Connection &connection, const Credentials &acting)
{
    // Callers run this in the same write as the change it allows, so a manager disabled or demoted
    // a moment earlier by another desk no longer counts. An unknown name, a disabled account,
    // another role and a wrong password all give the same false.
    const std::optional<Stored> manager = stored(connection, acting.name, accountsWriteFailure);
    return manager && manager->active && manager->role == Role::Manager
        && argon2Matches(manager->hash, acting.password);
}

// Narrower than anyAccount(): an account that is disabled, or enabled but still without a hash,
// does not count. A file holding only such accounts gives false here and true there.
bool anyCanLogIn(Connection &connection, const QString &failure)
{
    bool any = false;
    runOn(connection, failure,
        QStringLiteral(
            "SELECT EXISTS (SELECT 1 FROM accounts WHERE active = 1 AND password_hash <> '')"),
        {}, [&](const QSqlQuery &query) { any = query.value(0).toBool(); });
    return any;
}

bool anyAccount(Connection &connection, const QString &failure)
{
    bool any = false;
    runOn(connection, failure, QStringLiteral("SELECT EXISTS (SELECT 1 FROM accounts)"), {},
        [&](const QSqlQuery &query) { any = query.value(0).toBool(); });
    return any;
}

// Keeps no state of its own; the accounts live in the file behind the Connection each call is
// given. Where a change depends on a check, both stand in one write, so no other desk can alter
// the answer in between. Only attempt() splits its work over two writes, and it repeats its check
// in the second.
class FileAccounts : public AccountKeeper
{
public:
    bool any(Connection &connection) const override
    {
        return connection.read([&] { return anyAccount(connection, accountsReadFailure); });
    }

    bool makeFirst(
        Connection &connection, const QString &name, const QString &password) const override
    {
        // Stays false when the write returns early, which tells the caller that the file has, or
        // once had, accounts. Both checks run under the write lock, so of two desks starting
        // together only one makes the first manager.
        bool made = false;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            // A file that had accounts (a copy by an earlier version left them behind) is
            // not new to this desk: its settings login may be an old one.
            bool hadAccounts = false;
            // History rows cannot be removed while their guards stand, so they still tell of
            // accounts whose table is now empty.
            runOn(connection, accountsWriteFailure,
                QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE table_name = 'accounts')")
                    .arg(historyTable),
                {}, [&](const QSqlQuery &query) { hadAccounts = query.value(0).toBool(); });
            if (hadAccounts || anyAccount(connection, accountsWriteFailure))
                return;
            // No one else exists to allow this, so the new manager is recorded as the maker of its
            // own account.
            insert(connection, {name}, name, Role::Manager, password);
            made = true;
        });
        return made;
    }

    // The count is read, judged and this try counted as a failure in one write, so that desks
    // trying at once are each counted before any is heard; the password is checked after it,
    // outside the lock, and a right one clears the count in a second write.
    LoginAnswer attempt(Connection &connection, const QString &name, const QString &password,
        const QDateTime &now) const override
    {
        // Both are carried out of the first write: a wait ends the attempt, and the account is the
        // snapshot the password is checked against.
        std::optional<std::chrono::milliseconds> wait;
        std::optional<Stored> account;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            // Starts clean, so a body run a second time would not keep the wait found by the
            // first.
            wait.reset();
            int failures = 0;
            QDateTime last;
            runOn(connection, accountsWriteFailure,
                QStringLiteral("SELECT failures, last_failure FROM login_attempts WHERE name = ?"),
                {name}, [&](const QSqlQuery &query) {
                    failures = query.value(0).toInt();
                    last = fromIsoUtc(query.value(1));
                });
            const std::chrono::milliseconds delay = loginDelay(failures);
            // A name with no row yet leaves the last failure invalid, so there is nothing to wait
            // from.
            if (delay.count() > 0 && last.isValid()) {
                // A clock set back since the last failure counts the wait from now, so it
                // waits no longer than the delay itself.
                if (last > now) {
                    // Stored as well as used: otherwise every later try would find the failure
                    // still in the future and start the full delay over again.
                    runOn(connection, accountsWriteFailure,
                        QStringLiteral("UPDATE login_attempts SET last_failure = ? WHERE name = ?"),
                        {isoUtc(now), name});
                    last = now;
                }
                // With a delay of 30 seconds, a failure at 12:00:00 and a try at 12:00:10, 20,000
                // ms are left. At 12:00:30 or later nothing is left and the try goes ahead.
                const qint64 left = now.msecsTo(last.addMSecs(delay.count()));
                if (left > 0) {
                    wait = std::chrono::milliseconds(left);
                    // Leaves before the count goes up, so a try made during the wait neither
                    // lengthens it nor has its password checked.
                    return;
                }
            }
            // The first failure inserts a 1, later ones add to the stored count. The row is keyed
            // by the name typed, so names without an account are counted and delayed as well.
            runOn(connection, accountsWriteFailure,
                QStringLiteral("INSERT INTO login_attempts (name, failures, last_failure) VALUES "
                               "(?, 1, ?) ON CONFLICT (name) DO UPDATE SET failures = failures + "
                               "1, last_failure = excluded.last_failure"),
                {name, isoUtc(now)});
            account = stored(connection, name, accountsWriteFailure);
        });
        if (wait)
            return {LoginAnswer::Kind::Wait, Role::Desk, *wait, {}};
        // Computed before the account is looked at, so an unknown or disabled name goes through
        // the same hash check as a real one.
        const bool matches = argon2Matches(account ? account->hash : standIn(), password);
        // The same empty answer for all three cases. The failure was already counted in the first
        // write, so nothing is left to record.
        if (!account || !account->active || !matches)
            return {};
        bool accepted = false;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            // Disabled or given another password while this one was checked: refused.
            const std::optional<Stored> current = stored(connection, name, accountsWriteFailure);
            // The key tells apart an account made anew under the same name, and the hash shows a
            // password changed meanwhile.
            accepted = current && current->id == account->id && current->active
                && current->hash == account->hash;
            if (!accepted)
                return;
            // Only an accepted login clears the count; a refusal here leaves the try standing as a
            // failure.
            runOn(connection, accountsWriteFailure,
                QStringLiteral("DELETE FROM login_attempts WHERE name = ?"), {name});
            runOn(connection, accountsWriteFailure,
                QStringLiteral("UPDATE accounts SET last_login = ? WHERE id = ?"),
                {isoUtc(now), account->id});
        });
        if (!accepted)
            return {};
        return {LoginAnswer::Kind::Accepted, account->role, {}, {}};
    }

    QList<Account> list(Connection &connection) const override
    {
        QList<Account> accounts;
        connection.read([&] {
            // Emptied first, so that a repeated read would not list the accounts twice.
            accounts.clear();
            runOn(connection, accountsReadFailure,
                QStringLiteral("SELECT name, role, active, last_login FROM accounts ORDER BY name"),
                {}, [&](const QSqlQuery &query) {
                    Account account;
                    account.name = query.value(0).toString();
                    account.role = roleNamed(query.value(1).toString());
                    account.active = query.value(2).toLongLong() != 0;
                    // NULL means the account has never logged in, and lastLogin then keeps its
                    // default.
                    if (!query.value(3).isNull())
                        account.lastLogin = fromIsoUtc(query.value(3));
                    accounts << account;
                });
        });
        return accounts;
    }

    void change(Connection &connection, const Credentials &acting,
        const AccountChange &change) const override
    {
        // Each refusal below is thrown before the first statement that changes anything. The
        // manager's password is checked anew for every change, not remembered from the login.
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            if (!isActiveManager(connection, acting))
                throw Error(wrongManagerPassword());
            if (change.what == AccountChange::What::Add) {
                // Asked first so that the message can name the account; the table's own rule would
                // only give the general write failure.
                if (stored(connection, change.name, accountsWriteFailure))
                    throw Error(nameTaken(change.name));
                insert(connection, {acting.name}, change.name, change.role, change.password);
                return;
            }
            const std::optional<Stored> account
                = stored(connection, change.name, accountsWriteFailure);
            if (!account)
                throw Error(noSuchAccount(change.name));
            // True only when an enabled manager is given another role or disabled. A new password,
            // or a change to a manager who is already disabled, takes no working manager away.
            const bool losesManager = account->role == Role::Manager && account->active
                && ((change.what == AccountChange::What::Role && change.role != Role::Manager)
                    || (change.what == AccountChange::What::Active && !change.active));
            if (losesManager) {
                qint64 managers = 0;
                runOn(connection, accountsWriteFailure,
                    QStringLiteral("SELECT count(*) FROM accounts WHERE role = 'Manager' AND "
                                   "active = 1"),
                    {}, [&](const QSqlQuery &query) { managers = query.value(0).toLongLong(); });
                // The count includes this account. With two active managers one may go; the next
                // attempt counts 1 and is refused, so somebody can still manage the accounts.
                if (managers <= 1)
                    throw Error(lastManager(change.name));
            }
            switch (change.what) {
            // Handled above with its own return; listed so that the switch names every kind of
            // change.
            case AccountChange::What::Add:
                break;
            case AccountChange::What::Password:
                // Leaves enableToBeSet at false: a manager's new password never enables an
                // account, which takes a change of its own.
                newPassword(connection, {acting.name}, *account, change.password);
                break;
            case AccountChange::What::Role:
                runOn(connection, accountsWriteFailure,
                    QStringLiteral("UPDATE accounts SET role = ? WHERE id = ?"),
                    {roleText(change.role), account->id});
                // The old role comes from the row read before the UPDATE.
                record(connection, {acting.name}, account->id, QStringLiteral("update"),
                    {{QStringLiteral("Role"), roleText(account->role)}},
                    {{QStringLiteral("Role"), roleText(change.role)}});
                break;
            case AccountChange::What::Active:
                runOn(connection, accountsWriteFailure,
                    QStringLiteral("UPDATE accounts SET active = ? WHERE id = ?"),
                    {change.active ? 1 : 0, account->id});
                record(connection, {acting.name}, account->id, QStringLiteral("update"),
                    {{QStringLiteral("Active"), activeText(account->active)}},
                    {{QStringLiteral("Active"), activeText(change.active)}});
                break;
            }
        });
    }

    void setPasswordAsOwner(
        Connection &connection, const QString &name, const QString &password) const override
    {
        setPasswordAllowed(connection, name, password, {});
    }

    bool ownerNeedsManager(Connection &connection) const override
    {
        // Only a forecast for the caller: setPasswordAllowed() asks again inside its own write, as
        // accounts may change between the two.
        return connection.read([&] { return anyCanLogIn(connection, accountsReadFailure); });
    }

    // Whoever may use the computer's account may write the file, but not take over an account
    // that can log in: a manager allows it, or the change says whose system user made it.
    void setPasswordAllowed(Connection &connection, const QString &name, const QString &password,
        const OwnerAllowance &allowed) const override
    {
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            // Stands unless a manager's password is accepted below, so a forgotten password or a
            // file nobody can log in to is recorded with the system user and no login.
            Maker maker = unallowed();
            // When the password is declared forgotten, any manager given is not looked at and the
            // maker stays the system user.
            if (!allowed.forgotten && anyCanLogIn(connection, accountsWriteFailure)) {
                if (!allowed.manager || !isActiveManager(connection, *allowed.manager))
                    throw Error(wrongManagerPassword());
                maker = {allowed.manager->name};
            }
            // In a file without accounts the name given becomes its first manager. Unlike
            // makeFirst(), this does not ask whether the history knows earlier accounts.
            if (!anyAccount(connection, accountsWriteFailure)) {
                insert(connection, maker, name, Role::Manager, password);
                return;
            }
            const std::optional<Stored> account = stored(connection, name, accountsWriteFailure);
            if (!account)
                throw Error(noSuchAccount(name));
            // The last argument lets a copied account without a hash be enabled by its first
            // password.
            newPassword(connection, maker, *account, password, true);
        });
    }
};

} // namespace

std::unique_ptr<AccountKeeper> fileAccounts()
{
    return std::make_unique<FileAccounts>();
}

AccountCopyStatements fileAccountCopy()
{
    // The two statements list the same seven columns in the same order, and each value read is
    // bound to the placeholder in its place, so change them together. Keys are copied too, so
    // history rows still name the right account. A login that never happened travels as an empty
    // text and becomes NULL again; a missing hash becomes empty, as the column refuses NULL.
    return {QStringLiteral("SELECT id, name, role, active, password_hash, password_set, "
                           "coalesce(last_login, '') FROM accounts ORDER BY id"),
        QStringLiteral("INSERT INTO accounts (id, name, role, active, password_hash, password_set, "
                       "last_login) VALUES (?, ?, ?, ?, coalesce(?, ''), ?, nullif(?, ''))"),
        {}, {}};
}

QStringList accountTableStatements()
{
    // Run each time a file is readied, so IF NOT EXISTS leaves existing tables alone: a column
    // added here would reach new files only, and older ones need a layout step. The role names in
    // the CHECK must match what roleText() writes and what change() counts. Tries have no link to
    // accounts, as names without one are counted too.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY, name TEXT "
                           "NOT NULL UNIQUE, role TEXT NOT NULL CHECK (role IN ('Manager', "
                           "'Desk')), active INTEGER NOT NULL DEFAULT 1, password_hash TEXT NOT "
                           "NULL, password_set TEXT NOT NULL, last_login TEXT) STRICT"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS login_attempts (name TEXT PRIMARY KEY, failures "
                       "INTEGER NOT NULL, last_failure TEXT NOT NULL) STRICT")};
}

} // namespace torvane::data
