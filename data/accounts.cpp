/*
 * Logs staff in and out at this desk and changes their accounts, leaving the work on the stored
 * accounts to an AccountKeeper chosen by location. The login is one session for the whole process
 * behind a mutex, which signedIn(), mayDelete() and deskSecret() read. Accounts::login() ends the
 * old session, makes a first account where there is none, then asks the keeper until it accepts,
 * refuses or has asked for too many waits. Changes go to the keeper with the manager's
 * credentials, after the checks on a new name or password made here. A changed password reaches
 * this desk's settings last, once the database has taken it.
 */
#include "data/accounts.h"

#include "core/error.h"
#include "core/log.h"
#include "data/engine/accounts.h"
#include "data/engine/connection.h"
#include "data/history.h"
#include "data/settings.h"
#include "data/waiting.h"

#include <QMutex>
#include <QSqlQuery>
#include <QThread>

#include <sodium.h>

namespace torvane::data {

namespace {

// Held for each read and write of session(), and only for the copy or swap itself, so no thread
// waits here for a database or sees a name without its secret.
QMutex sessionMutex;

struct Session
{
    // The three are replaced together. signIn() sets where exactly when secret is not empty, and
    // signOut() relies on that when it dereferences where.
    std::optional<SignedIn> who;
    QString secret;
    std::optional<Location> where; // with a secret: the server that gave it
};

Session &session()
{
    // Built at the first call. The reference is to the shared object itself, so a caller keeps
    // sessionMutex locked for as long as it uses it.
    static Session current;
    return current;
}

void signIn(const SignedIn &who, const QString &secret, const Location &where)
{
    {
        const QMutexLocker locked(&sessionMutex);
        session() = {who, secret, secret.isEmpty() ? std::nullopt : std::optional(where)};
    }
    // Called once the lock is released, so the history's code does not run under sessionMutex.
    setOperator(who.name);
}

void checkName(const QString &name)
{
    // Trimmed for this test only: a name of nothing but blanks is refused, any other goes on as it
    // was typed.
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("Type a name for the account."));
}

// A try that must wait is tried again after it; more waits than this mean a clock that moves
// oddly, and the try is refused.
constexpr int waitsAtMost = 3;

// The settings' login makes the first account of a database without any: once that account's
// password changes at this desk, they hold the new one, never an old one that would still
// make it.
void followInSettings(const QString &name, const QString &password)
{
    // The database already holds the new password here, and a settings error cannot undo that, so
    // the message says the change stands and what is still old.
    try {
        LoginSettings settings;
        if (settings.userName() == name)
            settings.setPassword(password);
    } catch (const Error &error) {
        throw Error(QStringLiteral("The password of \"%1\" is changed, but this desk's settings "
                                   "still hold the one before: %2")
                        .arg(name, error.message()));
    }
}

} // namespace

QString roleText(Role role)
{
    return role == Role::Manager ? QStringLiteral("Manager") : QStringLiteral("Desk");
}

Role roleNamed(const QString &text)
{
    return text == roleText(Role::Manager) ? Role::Manager : Role::Desk;
}

std::optional<SignedIn> signedIn()
{
    const QMutexLocker locked(&sessionMutex);
    return session().who;
}

void signOut()
{
    // Swapping with an empty session under the lock leaves the desk logged out before the server
    // is asked, and a second signOut() finds no secret to end.
    Session ended;
    {
        const QMutexLocker locked(&sessionMutex);
        std::swap(ended, session());
    }
    setOperator({});
    if (ended.secret.isEmpty())
        return;
    // The server forgets the secret, and every connection it tied acts as nobody's; one out of
    // reach lets it end by itself, unused.
    try {
        Connection connection(*ended.where);
        AccountKeeper::forLocation(*ended.where)->endSecret(connection, ended.secret);
    } catch (const Error &error) {
        qCWarning(dataLog).noquote()
            << "the login could not be ended on the server:" << error.message();
    }
}

bool mayDelete()
{
    // One copy serves both tests, so a login or logout in between cannot mix two states.
    const std::optional<SignedIn> who = signedIn();
    return !who || who->role == Role::Manager;
}

QString deskSecret()
{
    const QMutexLocker locked(&sessionMutex);
    return session().secret;
}

LoginClock systemClock()
{
    return {[] { return QDateTime::currentDateTimeUtc(); },
        [](std::chrono::milliseconds wait) {
            // Must live through the sleep: the wait is shown for as long as this object exists.
            const Waiting waiting;
            // msleep() takes an unsigned number, so a negative wait would turn into a very long
            // one.
            QThread::msleep(qMax<qint64>(0, wait.count()));
        }};
}

std::chrono::milliseconds loginDelay(int failures)
{
    if (failures < 5)
        return std::chrono::milliseconds(0);
    // 5 failures give 1000 << 0, 1 s; 10 give 1000 << 5, 32 s; 11 give 64 s, cut to 60 s. The
    // limit of 6 doublings keeps the shift from overflowing however many failures there are.
    const int doublings = qMin(failures - 5, 6);
    return std::chrono::milliseconds(qMin(60'000, 1000 << doublings));
}

void checkNewPassword(const QString &password, const QString &repeated)
{
    if (password != repeated)
        throw Error(QStringLiteral("The two passwords differ; type the same password twice."));
    if (password.size() < 8)
        throw Error(QStringLiteral("A password needs at least 8 characters."));
}

// Binds arguments by position from 0, runs sql and hands each row to each, when there is one. The
// query is the connection's own and moves on after every call, so each must copy what it wants to
// keep.
void runOn(Connection &connection, const QString &failure, const QString &sql,
    const QVariantList &arguments, const std::function<void(const QSqlQuery &)> &each)
{
    QSqlQuery &query = connection.statement(sql);
    for (int i = 0; i < arguments.size(); ++i)
        query.bindValue(i, arguments.at(i));
    connection.exec(query, failure);
    while (each && connection.next(query, failure))
        each(query);
    // Ends the result, so the connection's statement holds no open read and can be run again.
    query.finish();
}

QString wrongManagerPassword()
{
    return QStringLiteral("Your own name and password as a manager are not right, so nothing "
                          "was changed.");
}

QString nameTaken(const QString &name)
{
    return QStringLiteral("There is already an account named \"%1\".").arg(name);
}

QString lastManager(const QString &name)
{
    return QStringLiteral("\"%1\" is the last active manager: make another manager first.")
        .arg(name);
}

QString noSuchAccount(const QString &name)
{
    return QStringLiteral("There is no account named \"%1\".").arg(name);
}

QString argon2Hash(const QString &password)
{
    // sodium_init() gives 1 when the library was started before, so calling it every time is fine
    // and only a negative result is a failure.
    if (sodium_init() < 0)
        throw Error(QStringLiteral("The password library could not be started."));
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // The text it writes holds the salt and the cost settings besides the hash, so checking needs
    // nothing else, and the same password gives another text each time.
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw Error(QStringLiteral("There is not enough memory to protect the password."));
    return QString::fromLatin1(hash);
}

bool argon2Matches(const QString &hash, const QString &password)
{
    if (sodium_init() < 0)
        throw Error(QStringLiteral("The password library could not be started."));
    // An empty hash matches no password. The size must stay below crypto_pwhash_STRBYTES because
    // that count includes the closing zero.
    const QByteArray stored = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return !stored.isEmpty() && stored.size() < crypto_pwhash_STRBYTES
        && crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size()))
        == 0;
}

AccountCopyStatements accountCopyStatements(const Location &location)
{
    return location.isServer() ? serverAccountCopy() : fileAccountCopy();
}

struct Accounts::Private
{
    explicit Private(const Location &location)
        : location(location)
        , keeper(AccountKeeper::forLocation(location))
    { }

    // Connected at the first use, so that a database out of reach is told as such.
    Connection &connection()
    {
        // When connecting throws, link stays empty and the next call tries again.
        if (!link)
            link = std::make_unique<Connection>(location);
        return *link;
    }

    // A login that cannot check is no refused password: it says why.
    template<class Body>
    auto reaching(Body body) -> decltype(body())
    {
        // login() wraps its keeper calls in this but not LoginSettings::verify(), so damaged
        // settings are not reported as records out of reach.
        try {
            return body();
        } catch (const Error &error) {
            throw Error(QStringLiteral("The records cannot be reached: %1").arg(error.message()));
        }
    }

    void change(const Credentials &acting, const AccountChange &change)
    {
        // The keeper throws when it refuses, so only a change that was made is logged, with the
        // names and not the password.
        keeper->change(connection(), acting, change);
        qCInfo(dataLog) << "account" << change.name << "changed by" << acting.name;
    }

    const Location location;
    std::unique_ptr<AccountKeeper> keeper;
    std::unique_ptr<Connection> link;
};

Accounts::Accounts(const Location &location)
    : d(std::make_unique<Private>(location))
{ }

Accounts::~Accounts() = default;

bool Accounts::login(const QString &name, const QString &password, const LoginClock &clock)
{
    // A new login ends the one before it at this desk: its secret ties no connection of this
    // desk any more, and one that has ended is not presented again.
    signOut();
    // The first account is the login the settings accept, the only one there was before.
    if (!d->reaching([&] { return d->keeper->any(d->connection()); })) {
        if (!d->reaching([&] { return d->keeper->mayMakeFirst(d->connection()); }))
            throw Error(noServerAccountYet);
        // Other names and passwords make no account and fall through to attempt(). The new first
        // account is logged in by attempt() too, so there is one way to a session.
        if (LoginSettings().verify(name, password))
            d->reaching([&] { return d->keeper->makeFirst(d->connection(), name, password); });
    }
    // tries runs from 0 to 3, so attempt() is asked at most four times; the clock is read anew for
    // each.
    for (int tries = 0; tries <= waitsAtMost; ++tries) {
        const LoginAnswer answer = d->reaching(
            [&] { return d->keeper->attempt(d->connection(), name, password, clock.now()); });
        switch (answer.kind) {
        case LoginAnswer::Kind::Accepted:
            // The role comes from the keeper's answer, not from the caller. An empty secret makes
            // signIn() drop the location.
            signIn({name, answer.role}, answer.secret, d->location);
            return true;
        case LoginAnswer::Kind::Refused:
            return false;
        case LoginAnswer::Kind::Wait:
            clock.wait(answer.wait);
            // Leaves the switch only; the loop then tries again.
            break;
        }
    }
    return false;
}

QList<Account> Accounts::list()
{
    return d->keeper->list(d->connection());
}

void Accounts::add(
    const Credentials &acting, const QString &name, Role role, const QString &password)
{
    checkName(name);
    // There is no repeated password at this level, so it is compared with itself and only the
    // length can fail.
    checkNewPassword(password, password);
    d->change(acting, {AccountChange::What::Add, name, role, true, password});
}

void Accounts::setPassword(const Credentials &acting, const QString &name, const QString &password)
{
    checkNewPassword(password, password);
    // The caller chooses neither role nor active state here; those two values only fill the places
    // before the password.
    d->change(acting, {AccountChange::What::Password, name, Role::Desk, true, password});
    // Reached only when the change went through, so a refused one leaves the settings as they
    // were.
    followInSettings(name, password);
}

void Accounts::setRole(const Credentials &acting, const QString &name, Role role)
{
    d->change(acting, {AccountChange::What::Role, name, role, true, {}});
}

void Accounts::setActive(const Credentials &acting, const QString &name, bool active)
{
    d->change(acting, {AccountChange::What::Active, name, Role::Desk, active, {}});
}

bool Accounts::ownerNeedsManager()
{
    return d->keeper->ownerNeedsManager(d->connection());
}

void Accounts::setPasswordAsOwner(
    const QString &name, const QString &password, const OwnerAllowance &allowed)
{
    checkName(name);
    checkNewPassword(password, password);
    // Goes to the keeper directly, as there may be no acting manager: allowed says what permits
    // it. The log line below replaces the one Private::change() writes.
    d->keeper->setPasswordAllowed(d->connection(), name, password, allowed);
    qCInfo(dataLog) << "set the password of account" << name;
    followInSettings(name, password);
}

} // namespace torvane::data
