// The staff accounts on a server: its own functions, running as the tables' owner, check every
// login and make every change, so a desk's database role never reads a hash nor changes an
// account by itself. The hashes are pgcrypto's bcrypt; the tries are counted per name typed,
// and the wait after five wrong ones is kept by the server's clock.

#include "data/engine/accounts.h"

#include "data/engine/postgres/libpq.h"
#include "data/engine/postgres/postgres.h"
#include "data/history.h"

#include <QSqlQuery>

namespace torvane::data {

namespace {

constexpr qint32 loginLockKey = 0x6c6f676e; // "logn"
// Taken by every change to the accounts, so the last active manager stays one; never by a
// login, which no change may hold up.
constexpr qint64 accountsLockKey = 0x6163636f756e74; // "account"
// How long a login whose name another session holds is told to wait before its next try.
constexpr int heldNameWaitMs = 1000;
// How long a desk's secret lives unused.
constexpr int secretHours = 12;

// text as the inside of an SQL string literal.
QString sqlText(QString text)
{
    return text.replace(u'\'', QLatin1String("''"));
}

// What the server's change functions answer: empty, or what was wrong.
void checkAnswer(const QString &answer, const QString &name)
{
    // Thrown inside the body given to write(), these make orRollback() end the transaction, and
    // write() does not try again, as it repeats only for a ConnectionLost. The words are those the
    // SQL functions below return, so both sides change together.
    if (answer == QLatin1String("manager"))
        throw Error(wrongManagerPassword());
    if (answer == QLatin1String("taken"))
        throw Error(nameTaken(name));
    if (answer == QLatin1String("last"))
        throw Error(lastManager(name));
    if (answer == QLatin1String("missing"))
        throw Error(noSuchAccount(name));
    // An answer not known here still fails, with its text as the reason, so a new one in the SQL
    // cannot pass for success.
    if (!answer.isEmpty())
        throw Error(accountsWriteFailure.arg(answer));
}

// Runs sql on connection with parameters sent apart from its text (passwords, a desk's
// secret); throws as Connection::exec() does, with failure.
QList<QStringList> apart(Connection &connection, const QString &failure, const QString &sql,
    const QStringList &parameters)
{
    const ApartResult result = runApart(connection.settled(), sql, parameters);
    if (!result.ok)
        connection.fail(result.error, failure);
    return result.rows;
}

QString firstValue(const QList<QStringList> &rows)
{
    return rows.value(0).value(0);
}

class ServerAccounts : public AccountKeeper
{
public:
    bool any(Connection &connection) const override
    {
        bool any = false;
        connection.read([&] {
            runOn(connection, accountsReadFailure, QStringLiteral("SELECT torvane_accounts_any()"),
                {}, [&](const QSqlQuery &query) { any = query.value(0).toBool(); });
        });
        return any;
    }

    // Only the tables' owner makes the first account: a desk's settings are no authority over
    // a server that every desk shares.
    bool mayMakeFirst(Connection &connection) const override
    {
        bool owner = false;
        connection.read([&] {
            runOn(connection, accountsReadFailure, QStringLiteral("SELECT torvane_is_owner()"), {},
                [&](const QSqlQuery &query) { owner = query.value(0).toBool(); });
        });
        return owner;
    }

    bool makeFirst(
        Connection &connection, const QString &name, const QString &password) const override
    {
        bool made = false;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            made = firstValue(apart(connection, accountsWriteFailure,
                       QStringLiteral("SELECT torvane_first_account($1, $2)"), {name, password}))
                == u't';
        });
        return made;
    }

    LoginAnswer attempt(Connection &connection, const QString &name, const QString &password,
        const QDateTime &) const override
    {
        LoginAnswer answer;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            const QStringList row = apart(connection, accountsWriteFailure,
                QStringLiteral("SELECT answer, account_role, wait_ms, desk_secret FROM "
                               "torvane_login($1, $2)"),
                {name, password})
                                        .value(0);
            const QString kind = row.value(0);
            answer.kind = kind == QLatin1String("accepted") ? LoginAnswer::Kind::Accepted
                : kind == QLatin1String("wait")             ? LoginAnswer::Kind::Wait
                                                            : LoginAnswer::Kind::Refused;
            answer.role = roleNamed(row.value(1));
            answer.wait = std::chrono::milliseconds(row.value(2).toLongLong());
            answer.secret = row.value(3);
        });
        return answer;
    }

    QList<Account> list(Connection &connection) const override
    {
        QList<Account> accounts;
        connection.read([&] {
            // A second run after a lost link starts from nothing; without this, 3 accounts read
            // before the loss would be listed twice.
            accounts.clear();
            // The server writes the time itself, as UTC text with milliseconds and a closing Z, so
            // the session's time zone and date style cannot change what fromString() reads.
            runOn(connection, accountsReadFailure,
                QStringLiteral("SELECT name, role, active, to_char(last_login AT TIME ZONE "
                               "'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') FROM torvane_staff()"),
                {}, [&](const QSqlQuery &query) {
                    Account account;
                    account.name = query.value(0).toString();
                    account.role = roleNamed(query.value(1).toString());
                    account.active = query.value(2).toBool();
                    // Null until the first accepted login; lastLogin then keeps its initial value.
                    if (!query.value(3).isNull())
                        account.lastLogin
                            = QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs)
                                  .toUTC();
                    accounts << account;
                });
        });
        return accounts;
    }

    void change(Connection &connection, const Credentials &acting,
        const AccountChange &change) const override
    {
        static const QHash<AccountChange::What, QString> whats {
            {AccountChange::What::Add, QStringLiteral("add")},
            {AccountChange::What::Password, QStringLiteral("password")},
            {AccountChange::What::Role, QStringLiteral("role")},
            {AccountChange::What::Active, QStringLiteral("active")}};
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            checkAnswer(firstValue(apart(connection, accountsWriteFailure,
                            QStringLiteral("SELECT torvane_account_change($1, $2, $3, $4, $5, "
                                           "$6::boolean, $7)"),
                            {acting.name, acting.password, whats.value(change.what), change.name,
                                roleText(change.role),
                                change.active ? QStringLiteral("true") : QStringLiteral("false"),
                                change.password.isNull() ? QStringLiteral("") : change.password})),
                change.name);
        });
    }

    void setPasswordAsOwner(
        Connection &connection, const QString &name, const QString &password) const override
    {
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            enableWithFirstPassword(connection, name);
            checkAnswer(
                firstValue(apart(connection, accountsWriteFailure,
                    QStringLiteral("SELECT torvane_account_password($1, $2)"), {name, password})),
                name);
        });
    }

    void endSecret(Connection &connection, const QString &secret) const override
    {
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            apart(connection, accountsWriteFailure,
                QStringLiteral("SELECT torvane_session_end($1)"), {secret});
        });
    }
};

} // namespace

std::unique_ptr<AccountKeeper> serverAccounts()
{
    return std::make_unique<ServerAccounts>();
}

QStringList accountStatements(const QString &schema, const QString &crypto)
{
    // The history row of a change to account a, made by login.
    const QString record = QStringLiteral(
        "INSERT INTO history (login, desk, table_name, row_key, action, old_values, new_values)\n"
        "        VALUES (%1, coalesce(nullif(current_setting('torvane.desk', true), ''),\n"
        "            nullif(current_setting('application_name'), ''), host(inet_client_addr())),\n"
        "            'accounts', %2, %3, %4, %5);\n");
    // A hash that is not bcrypt's (an account copied from a file, its password to be set)
    // matches nothing, and costs a bcrypt all the same.
    const auto matches = [&](const QString &password, const QString &hash) {
        return QStringLiteral("%1.crypt(%2, CASE WHEN %3 LIKE '$2_$%' THEN %3 ELSE "
                              "%1.gen_salt('bf', 12) END) = %3")
            .arg(crypto, password, hash);
    };
    // The acting manager's own name and password, checked before the change waits for any
    // other, and found unchanged once it has.
    const QString checkManager
        = QStringLiteral(
            "    SELECT * INTO m FROM accounts WHERE name = acting;\n"
            "    IF m.id IS NULL OR NOT m.active OR m.role <> 'Manager'\n"
            "            OR NOT coalesce(%1, false) THEN\n"
            "        RETURN 'manager';\n"
            "    END IF;\n"
            "    PERFORM pg_advisory_xact_lock(%2);\n"
            "    IF NOT EXISTS (SELECT 1 FROM accounts WHERE id = m.id AND active AND role = "
            "'Manager'\n"
            "            AND password_hash = m.password_hash) THEN\n"
            "        RETURN 'manager';\n"
            "    END IF;\n")
              .arg(matches(QStringLiteral("acting_password"), QStringLiteral("m.password_hash")),
                  QString::number(accountsLockKey));
    const QString header = QStringLiteral(
        "LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n")
                               .arg(schema);
    const QString newHash = QStringLiteral("%1.crypt(%2, %1.gen_salt('bf', 12))");
    const QString hashed = QStringLiteral("sha256(convert_to(%1, 'UTF8'))");
    const QString live = QStringLiteral("interval '%1 hours'").arg(secretHours);
    const QString refuse
        = QStringLiteral("RAISE EXCEPTION USING ERRCODE = '%1', MESSAGE = '%2';\n");
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.accounts (id BIGINT GENERATED ALWAYS AS "
                       "IDENTITY PRIMARY KEY, name TEXT NOT NULL UNIQUE, role TEXT NOT NULL CHECK "
                       "(role IN ('Manager', 'Desk')), active BOOLEAN NOT NULL DEFAULT true, "
                       "password_hash TEXT NOT NULL, password_set TIMESTAMPTZ NOT NULL DEFAULT "
                       "now(), last_login TIMESTAMPTZ)")
            .arg(schema),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.login_attempts (name TEXT PRIMARY KEY, "
                       "failures INTEGER NOT NULL, last_failure TIMESTAMPTZ NOT NULL)")
            .arg(schema),
        // The secrets the logins gave desks, kept only as their hashes, and which backends of
        // the server presented one: a backend's tie is a nonce the server set in that backend
        // alone, so no other session can take it over, not even one that later has its pid.
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.login_secrets (id BIGINT GENERATED ALWAYS "
                       "AS IDENTITY PRIMARY KEY, secret BYTEA NOT NULL UNIQUE, account BIGINT NOT "
                       "NULL REFERENCES %1.accounts ON DELETE CASCADE, made TIMESTAMPTZ NOT NULL "
                       "DEFAULT now(), used TIMESTAMPTZ NOT NULL DEFAULT now())")
            .arg(schema),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.login_backends (tie BYTEA PRIMARY KEY, pid "
                       "INTEGER NOT NULL, secret BIGINT NOT NULL REFERENCES %1.login_secrets ON "
                       "DELETE CASCADE, made TIMESTAMPTZ NOT NULL DEFAULT now())")
            .arg(schema),
        QStringLiteral("CREATE INDEX IF NOT EXISTS login_backends_secret ON %1.login_backends "
                       "(secret)")
            .arg(schema),
        QStringLiteral("REVOKE ALL ON %1.accounts, %1.login_attempts, %1.login_secrets, "
                       "%1.login_backends FROM PUBLIC")
            .arg(schema),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_accounts_any() RETURNS boolean %2"
                       "BEGIN\n    RETURN EXISTS (SELECT 1 FROM accounts);\nEND\n$body$")
            .arg(schema, header),
        // Whether this session's user is (or acts for) the tables' owner, who needs no login.
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_is_owner() RETURNS boolean LANGUAGE "
                       "sql STABLE SET search_path = %1, pg_temp AS $body$\n"
                       "    SELECT pg_catalog.pg_has_role(session_user, c.relowner, 'MEMBER') "
                       "FROM pg_catalog.pg_class AS c WHERE c.oid = 'accounts'::regclass\n"
                       "$body$")
            .arg(schema),
        // The account whose login this backend presented, and its role while it is active;
        // none for a backend without one. A secret unused for longer than it lives has ended,
        // and so has every backend it tied; one in use is kept alive, at most once a minute.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_acting(OUT account_name text, OUT account_role "
            "text) %2"
            "DECLARE\n"
            "    held login_secrets;\n"
            "BEGIN\n"
            "    SELECT l.* INTO held FROM login_backends AS b JOIN login_secrets AS l ON l.id = "
            "b.secret\n"
            "        WHERE b.tie = %3 AND b.pid = pg_backend_pid();\n"
            "    IF held.id IS NULL THEN\n"
            "        RETURN;\n"
            "    END IF;\n"
            "    IF held.used < now() - %4 THEN\n"
            "        %5"
            "    END IF;\n"
            "    IF held.used < now() - interval '1 minute' AND "
            "current_setting('transaction_read_only') = 'off' THEN\n"
            "        UPDATE login_secrets SET used = now() WHERE id IN (SELECT id FROM "
            "login_secrets WHERE id = held.id\n"
            "            FOR UPDATE SKIP LOCKED);\n"
            "    END IF;\n"
            "    SELECT a.name, CASE WHEN a.active THEN a.role END INTO account_name, "
            "account_role\n"
            "        FROM accounts AS a WHERE a.id = held.account;\n"
            "END\n$body$")
            .arg(schema, header, hashed.arg(QStringLiteral("current_setting('torvane.tie', true)")),
                live, refuse.arg(loginEndedCode, sqlText(loginEnded))),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_manager_session() RETURNS boolean %2"
            "BEGIN\n"
            "    RETURN torvane_is_owner() OR coalesce((SELECT account_role FROM torvane_acting()) "
            "= 'Manager', false);\n"
            "END\n$body$")
            .arg(schema, header),
        // Ties this backend to secret_id with a nonce that only this backend holds, in a
        // setting no other session can read; the ties of backends that have ended go.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_tie(secret_id bigint) RETURNS void %2"
            "DECLARE\n"
            "    nonce text := encode(%3.gen_random_bytes(32), 'hex');\n"
            "BEGIN\n"
            "    DELETE FROM login_backends WHERE tie IN (SELECT tie FROM login_backends WHERE pid "
            "= pg_backend_pid()\n"
            "        OR pid NOT IN (SELECT a.pid FROM pg_catalog.pg_stat_activity AS a WHERE a.pid "
            "IS NOT NULL)\n"
            "        FOR UPDATE SKIP LOCKED);\n"
            "    INSERT INTO login_backends (tie, pid, secret) VALUES (%4, pg_backend_pid(), "
            "secret_id);\n"
            "    UPDATE login_secrets SET used = now() WHERE id = secret_id;\n"
            "    PERFORM set_config('torvane.tie', nonce, false);\n"
            "END\n$body$")
            .arg(schema, header, crypto, hashed.arg(QStringLiteral("nonce"))),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.torvane_tie(bigint) FROM PUBLIC").arg(schema),
        // Every new connection of a desk that logged in presents its secret here, once.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_session_open(desk_secret text) RETURNS boolean "
            "%2"
            "DECLARE\n"
            "    held login_secrets;\n"
            "BEGIN\n"
            "    SELECT * INTO held FROM login_secrets WHERE secret = %3;\n"
            "    IF held.id IS NULL OR held.used < now() - %4 THEN\n"
            "        PERFORM set_config('torvane.tie', '', false);\n"
            "        RETURN false;\n"
            "    END IF;\n"
            "    PERFORM torvane_tie(held.id);\n"
            "    RETURN true;\n"
            "END\n$body$")
            .arg(schema, header, hashed.arg(QStringLiteral("desk_secret")), live),
        // The desk quits: its secret, and every backend it tied, end.
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_session_end(desk_secret text) "
                       "RETURNS void %2"
                       "BEGIN\n"
                       "    DELETE FROM login_secrets WHERE secret = %3;\n"
                       "    PERFORM set_config('torvane.tie', '', false);\n"
                       "END\n$body$")
            .arg(schema, header, hashed.arg(QStringLiteral("desk_secret"))),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_staff() RETURNS TABLE (name text, role text, "
            "active boolean, last_login timestamptz) %2"
            "BEGIN\n"
            "    IF NOT torvane_manager_session() THEN\n"
            "        %3"
            "    END IF;\n"
            "    RETURN QUERY SELECT a.name, a.role, a.active, a.last_login FROM accounts AS a "
            "ORDER BY a.name;\n"
            "END\n$body$")
            .arg(schema, header, refuse.arg(managersOnlyCode, sqlText(onlyManagersSeeStaff))),
        // Only the tables' owner makes the first account (the command line, or a login that
        // the owner's desk settings accept).
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_first_account(account_name text, "
            "account_password text) RETURNS boolean %2"
            "DECLARE\n    made bigint;\n"
            "BEGIN\n"
            "    PERFORM pg_advisory_xact_lock(%5);\n"
            "    IF EXISTS (SELECT 1 FROM accounts) THEN\n        RETURN false;\n    END IF;\n"
            "    INSERT INTO accounts (name, role, password_hash) VALUES (account_name, "
            "'Manager', %3)\n        RETURNING id INTO made;\n"
            "    %4"
            "    RETURN true;\n"
            "END\n$body$")
            .arg(schema, header, newHash.arg(crypto, QStringLiteral("account_password")),
                record.arg(QStringLiteral("account_name"), QStringLiteral("made"),
                    QStringLiteral("'insert'"), QStringLiteral("NULL"),
                    QStringLiteral("jsonb_build_object('Name', account_name, 'Role', 'Manager', "
                                   "'Active', 'yes', 'Password set', now()::text)")),
                QString::number(accountsLockKey)),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.torvane_first_account(text, text) FROM "
                       "PUBLIC")
            .arg(schema),
        // One try: after five wrong ones in a row for a name, the next is heard only once the
        // wait since the last has passed (1 s doubling to 60 s); until then the answer is how
        // long is left. A name without an account is answered as slowly and alike. A try
        // never waits for a lock another session holds: one whose name another try holds (or a
        // session left open on purpose) is answered as a wait. An accepted one ties this
        // backend to the new secret, which the desk's other connections then present.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_login(account_name text, account_password "
            "text, OUT answer text, OUT account_role text, OUT wait_ms bigint, OUT desk_secret "
            "text) LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp SET "
            "lock_timeout = '1s' AS $body$\n"
            "DECLARE\n"
            "    a accounts;\n"
            "    f login_attempts;\n"
            "    delay interval;\n"
            "    right_password boolean;\n"
            "    made bigint;\n"
            "BEGIN\n"
            "    IF NOT pg_try_advisory_xact_lock(%4, hashtext(account_name)) THEN\n"
            "        answer := 'wait';\n"
            "        wait_ms := %6;\n"
            "        RETURN;\n"
            "    END IF;\n"
            "    SELECT * INTO f FROM login_attempts WHERE name = account_name;\n"
            // A failure the server's clock, set back since, puts in the future counts from now.
            "    IF f.last_failure > clock_timestamp() THEN\n"
            "        f.last_failure := clock_timestamp();\n"
            "        UPDATE login_attempts SET last_failure = f.last_failure WHERE name = "
            "account_name;\n"
            "    END IF;\n"
            "    IF f.failures >= 5 THEN\n"
            "        delay := make_interval(secs => least(60, 2 ^ (f.failures - 5)));\n"
            "        IF clock_timestamp() < f.last_failure + delay THEN\n"
            "            answer := 'wait';\n"
            "            wait_ms := ceil(extract(epoch FROM least(delay, f.last_failure + delay - "
            "clock_timestamp())) * 1000);\n"
            "            RETURN;\n"
            "        END IF;\n"
            "    END IF;\n"
            "    SELECT * INTO a FROM accounts WHERE name = account_name;\n"
            "    right_password := coalesce(%3, false);\n"
            "    IF a.id IS NULL OR NOT a.active OR NOT right_password THEN\n"
            "        INSERT INTO login_attempts (name, failures, last_failure) VALUES "
            "(account_name, 1, clock_timestamp())\n"
            "            ON CONFLICT (name) DO UPDATE SET failures = login_attempts.failures + 1,\n"
            "                last_failure = excluded.last_failure;\n"
            "        answer := 'refused';\n"
            "        RETURN;\n"
            "    END IF;\n"
            "    DELETE FROM login_attempts WHERE name = account_name;\n"
            "    UPDATE accounts SET last_login = clock_timestamp() WHERE id IN (SELECT id FROM "
            "accounts WHERE id = a.id\n"
            "        FOR UPDATE SKIP LOCKED);\n"
            "    DELETE FROM login_secrets WHERE id IN (SELECT id FROM login_secrets WHERE used < "
            "now() - %5\n"
            "        FOR UPDATE SKIP LOCKED);\n"
            "    desk_secret := encode(%7.gen_random_bytes(32), 'hex');\n"
            "    INSERT INTO login_secrets (secret, account) VALUES (%8, a.id) RETURNING id INTO "
            "made;\n"
            "    PERFORM torvane_tie(made);\n"
            "    answer := 'accepted';\n"
            "    account_role := a.role;\n"
            "EXCEPTION WHEN lock_not_available THEN\n"
            "    answer := 'wait';\n"
            "    wait_ms := %6;\n"
            "    account_role := NULL;\n"
            "    desk_secret := NULL;\n"
            "END\n$body$")
            .arg(schema,
                matches(QStringLiteral("account_password"), QStringLiteral("a.password_hash")),
                QString::number(loginLockKey), live, QString::number(heldNameWaitMs), crypto,
                hashed.arg(QStringLiteral("desk_secret"))),
        // Every change a manager makes: their own name and password first, then the change,
        // one at a time, so the last active manager stays one.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_account_change(acting text, acting_password "
            "text, what text, account_name text, new_role text, new_active boolean, new_password "
            "text) RETURNS text %2"
            "DECLARE\n"
            "    m accounts;\n"
            "    a accounts;\n"
            "BEGIN\n"
            "%3"
            "    SELECT * INTO a FROM accounts WHERE name = account_name;\n"
            "    IF what = 'add' THEN\n"
            "        IF a.id IS NOT NULL THEN\n            RETURN 'taken';\n        END IF;\n"
            "        INSERT INTO accounts (name, role, password_hash) VALUES (account_name, "
            "new_role, %4)\n"
            "            RETURNING * INTO a;\n"
            "        %5"
            "        RETURN '';\n"
            "    END IF;\n"
            "    IF a.id IS NULL THEN\n        RETURN 'missing';\n    END IF;\n"
            "    IF a.role = 'Manager' AND a.active AND ((what = 'role' AND new_role <> "
            "'Manager')\n"
            "            OR (what = 'active' AND NOT new_active))\n"
            "            AND (SELECT count(*) FROM accounts WHERE role = 'Manager' AND active) <= "
            "1 "
            "THEN\n"
            "        RETURN 'last';\n"
            "    END IF;\n"
            "    IF what = 'password' THEN\n"
            "        UPDATE accounts SET password_hash = %4, password_set = now() WHERE id = "
            "a.id;\n"
            "        %6"
            "    ELSIF what = 'role' THEN\n"
            "        UPDATE accounts SET role = new_role WHERE id = a.id;\n"
            "        %7"
            "    ELSIF what = 'active' THEN\n"
            "        UPDATE accounts SET active = new_active WHERE id = a.id;\n"
            "        %8"
            "    END IF;\n"
            "    RETURN '';\n"
            "END\n$body$")
            .arg(schema, header, checkManager, newHash.arg(crypto, QStringLiteral("new_password")),
                record.arg(QStringLiteral("acting"), QStringLiteral("a.id"),
                    QStringLiteral("'insert'"), QStringLiteral("NULL"),
                    QStringLiteral("jsonb_build_object('Name', a.name, 'Role', a.role, 'Active', "
                                   "'yes', 'Password set', a.password_set::text)")),
                record.arg(QStringLiteral("acting"), QStringLiteral("a.id"),
                    QStringLiteral("'update'"),
                    QStringLiteral("jsonb_build_object('Password set', a.password_set::text)"),
                    QStringLiteral("jsonb_build_object('Password set', now()::text)")),
                record.arg(QStringLiteral("acting"), QStringLiteral("a.id"),
                    QStringLiteral("'update'"),
                    QStringLiteral("jsonb_build_object('Role', a.role)"),
                    QStringLiteral("jsonb_build_object('Role', new_role)")))
            .arg(record.arg(QStringLiteral("acting"), QStringLiteral("a.id"),
                QStringLiteral("'update'"),
                QStringLiteral("jsonb_build_object('Active', CASE WHEN a.active THEN 'yes' ELSE "
                               "'no' END)"),
                QStringLiteral("jsonb_build_object('Active', CASE WHEN new_active THEN 'yes' ELSE "
                               "'no' END)"))),
        // The command line's: only the tables' owner may run it.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_account_password(account_name text, "
            "new_password text) RETURNS text %2"
            "DECLARE\n"
            "    a accounts;\n"
            "BEGIN\n"
            "    PERFORM pg_advisory_xact_lock(%6);\n"
            "    IF NOT EXISTS (SELECT 1 FROM accounts) THEN\n"
            "        INSERT INTO accounts (name, role, password_hash) VALUES (account_name, "
            "'Manager', %3)\n"
            "            RETURNING * INTO a;\n"
            "        %4"
            "        RETURN '';\n"
            "    END IF;\n"
            "    SELECT * INTO a FROM accounts WHERE name = account_name;\n"
            "    IF a.id IS NULL THEN\n        RETURN 'missing';\n    END IF;\n"
            "    UPDATE accounts SET password_hash = %3, password_set = now() WHERE id = a.id;\n"
            "    %5"
            "    RETURN '';\n"
            "END\n$body$")
            .arg(schema, header, newHash.arg(crypto, QStringLiteral("new_password")),
                record.arg(QStringLiteral("session_user"), QStringLiteral("a.id"),
                    QStringLiteral("'insert'"), QStringLiteral("NULL"),
                    QStringLiteral("jsonb_build_object('Name', a.name, 'Role', a.role, 'Active', "
                                   "'yes', 'Password set', a.password_set::text)")),
                record.arg(QStringLiteral("session_user"), QStringLiteral("a.id"),
                    QStringLiteral("'update'"),
                    QStringLiteral("jsonb_build_object('Password set', a.password_set::text)"),
                    QStringLiteral("jsonb_build_object('Password set', now()::text)")),
                QString::number(accountsLockKey)),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.torvane_account_password(text, text) FROM "
                       "PUBLIC")
            .arg(schema),
        // The rights the server checks on the record tables' own triggers: only a manager's
        // session (or the owner's) deletes, and nobody empties a table past its history.
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_manager_only() RETURNS trigger %2"
                       "BEGIN\n"
                       "    IF NOT torvane_manager_session() THEN\n"
                       "        %3"
                       "    END IF;\n"
                       "    RETURN NULL;\n"
                       "END\n$body$")
            .arg(schema, header, refuse.arg(managersOnlyCode, sqlText(onlyManagersDelete))),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_no_truncate() RETURNS trigger "
                       "LANGUAGE plpgsql AS $body$\n"
                       "BEGIN\n"
                       "    RAISE EXCEPTION '%2', TG_TABLE_NAME;\n"
                       "END\n$body$")
            .arg(schema, sqlText(noTruncate)),
    };
}

// What follows serves the copies between engines, apart from the keeper.

AccountCopyStatements serverAccountCopy()
{
    const QString utc
        = QStringLiteral("to_char(%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
    return {
        QStringLiteral("SELECT id, name, role, active, password_hash, %1, coalesce(%2, '') "
                       "FROM accounts ORDER BY id")
            .arg(utc.arg(QStringLiteral("password_set")), utc.arg(QStringLiteral("last_login"))),
        QStringLiteral("INSERT INTO accounts (id, name, role, active, password_hash, password_set, "
                       "last_login) OVERRIDING SYSTEM VALUE VALUES (?, ?, ?, ?, coalesce(?, ''), "
                       "?::timestamptz, nullif(?, '')::timestamptz)"),
        QStringLiteral("SELECT setval(pg_get_serial_sequence('accounts', 'id'), coalesce(max(id), "
                       "1), max(id) IS NOT NULL) FROM accounts"),
        QStringLiteral("SELECT pg_catalog.pg_has_role(relowner, 'USAGE') FROM pg_catalog.pg_class "
                       "WHERE oid = 'accounts'::regclass")};
}

void enableWithFirstPassword(Connection &connection, const QString &name)
{
    runOn(connection, accountsWriteFailure,
        QStringLiteral(
            "WITH enabled AS (UPDATE accounts SET active = true WHERE name = ? AND password_hash "
            "= '' AND NOT active RETURNING id) INSERT INTO history (login, desk, table_name, "
            "row_key, action, old_values, new_values) SELECT session_user, "
            "coalesce(nullif(current_setting('torvane.desk', true), ''), "
            "nullif(current_setting('application_name'), ''), host(inet_client_addr())), "
            "'accounts', id, 'update', '{\"Active\": \"no\"}', '{\"Active\": \"yes\"}' FROM "
            "enabled"),
        {name});
}

} // namespace torvane::data
