// The staff accounts on a server: its own functions, running as the tables' owner, check every
// login and make every change, so a desk's database role never reads a hash nor changes an
// account by itself. The hashes are pgcrypto's bcrypt; the tries are counted per name typed,
// and the wait after five wrong ones is kept by the server's clock.

#include "data/engine/accounts.h"

#include "data/engine/postgres/postgres.h"
#include "data/history.h"

#include <QSqlQuery>

namespace torvane::data {

namespace {

constexpr qint32 loginLockKey = 0x6c6f676e; // "logn"

// What the server's change functions answer: empty, or what was wrong.
void checkAnswer(const QString &answer, const QString &name)
{
    if (answer == QLatin1String("manager"))
        throw Error(wrongManagerPassword());
    if (answer == QLatin1String("taken"))
        throw Error(nameTaken(name));
    if (answer == QLatin1String("last"))
        throw Error(lastManager(name));
    if (answer == QLatin1String("missing"))
        throw Error(noSuchAccount(name));
    if (!answer.isEmpty())
        throw Error(accountsWriteFailure.arg(answer));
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

    bool makeFirst(
        Connection &connection, const QString &name, const QString &password) const override
    {
        bool made = false;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            runOn(connection, accountsWriteFailure,
                QStringLiteral("SELECT torvane_first_account(?, ?)"), {name, password},
                [&](const QSqlQuery &query) { made = query.value(0).toBool(); });
        });
        return made;
    }

    LoginAnswer attempt(Connection &connection, const QString &name, const QString &password,
        const QDateTime &) const override
    {
        LoginAnswer answer;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            runOn(connection, accountsWriteFailure,
                QStringLiteral("SELECT * FROM torvane_login(?, ?)"), {name, password},
                [&](const QSqlQuery &query) {
                    const QString kind = query.value(0).toString();
                    answer.kind = kind == QLatin1String("accepted") ? LoginAnswer::Kind::Accepted
                        : kind == QLatin1String("wait")             ? LoginAnswer::Kind::Wait
                                                                    : LoginAnswer::Kind::Refused;
                    answer.role = roleNamed(query.value(1).toString());
                    answer.wait = std::chrono::milliseconds(query.value(2).toLongLong());
                    answer.token = query.value(3).toString();
                });
        });
        return answer;
    }

    QList<Account> list(Connection &connection) const override
    {
        QList<Account> accounts;
        connection.read([&] {
            accounts.clear();
            runOn(connection, accountsReadFailure,
                QStringLiteral("SELECT name, role, active, to_char(last_login AT TIME ZONE "
                               "'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') FROM torvane_staff()"),
                {}, [&](const QSqlQuery &query) {
                    Account account;
                    account.name = query.value(0).toString();
                    account.role = roleNamed(query.value(1).toString());
                    account.active = query.value(2).toBool();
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
        QString answer;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            runOn(connection, accountsWriteFailure,
                QStringLiteral("SELECT torvane_account_change(?, ?, ?, ?, ?, ?, ?)"),
                {acting.name, acting.password, whats.value(change.what), change.name,
                    roleText(change.role), change.active, change.password},
                [&](const QSqlQuery &query) { answer = query.value(0).toString(); });
            checkAnswer(answer, change.name);
        });
    }

    void setPasswordAsOwner(
        Connection &connection, const QString &name, const QString &password) const override
    {
        QString answer;
        connection.write(accountsWriteFailure, accountsUnconfirmed, [&] {
            enableWithFirstPassword(connection, name);
            runOn(connection, accountsWriteFailure,
                QStringLiteral("SELECT torvane_account_password(?, ?)"), {name, password},
                [&](const QSqlQuery &query) { answer = query.value(0).toString(); });
            checkAnswer(answer, name);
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
    const QString checkManager = QStringLiteral(
        "    SELECT * INTO m FROM accounts WHERE name = acting;\n"
        "    IF m.id IS NULL OR NOT m.active OR m.role <> 'Manager'\n"
        "            OR %1.crypt(acting_password, m.password_hash) <> m.password_hash THEN\n"
        "        RETURN 'manager';\n"
        "    END IF;\n")
                                     .arg(crypto);
    const QString header = QStringLiteral(
        "LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n")
                               .arg(schema);
    const QString newHash = QStringLiteral("%1.crypt(%2, %1.gen_salt('bf', 12))");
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
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.login_tokens (token BYTEA PRIMARY KEY, "
                       "account BIGINT NOT NULL REFERENCES %1.accounts ON DELETE CASCADE, made "
                       "TIMESTAMPTZ NOT NULL DEFAULT now())")
            .arg(schema),
        QStringLiteral("REVOKE ALL ON %1.accounts, %1.login_attempts, %1.login_tokens FROM PUBLIC")
            .arg(schema),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_accounts_any() RETURNS boolean %2"
                       "BEGIN\n    RETURN EXISTS (SELECT 1 FROM accounts);\nEND\n$body$")
            .arg(schema, header),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_staff() RETURNS TABLE (name text, role text, "
            "active boolean, last_login timestamptz) %2"
            "BEGIN\n"
            "    RETURN QUERY SELECT a.name, a.role, a.active, a.last_login FROM accounts AS a "
            "ORDER BY a.name;\n"
            "END\n$body$")
            .arg(schema, header),
        // The desk has checked the login its settings hold; the first account is made from it
        // once, whichever desk comes first.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_first_account(account_name text, "
            "account_password text) RETURNS boolean %2"
            "DECLARE\n    made bigint;\n"
            "BEGIN\n"
            "    LOCK TABLE accounts IN SHARE ROW EXCLUSIVE MODE;\n"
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
                                   "'Active', 'yes', 'Password set', now()::text)"))),
        // One try: after five wrong ones in a row for a name, the next is heard only once the
        // wait since the last has passed (1 s doubling to 60 s); until then the answer is how
        // long is left. A name without an account is answered as slowly and alike.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.torvane_login(account_name text, account_password "
            "text, OUT answer text, OUT account_role text, OUT wait_ms bigint, OUT session_token "
            "text) %2"
            "DECLARE\n"
            "    a accounts;\n"
            "    f login_attempts;\n"
            "    delay interval;\n"
            "BEGIN\n"
            "    PERFORM pg_advisory_xact_lock(%4, hashtext(account_name));\n"
            "    SELECT * INTO f FROM login_attempts WHERE name = account_name;\n"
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
            "    IF a.id IS NULL OR NOT a.active\n"
            "            OR %3.crypt(account_password, coalesce(a.password_hash, %3.gen_salt('bf', "
            "12))) IS DISTINCT FROM a.password_hash THEN\n"
            "        INSERT INTO login_attempts (name, failures, last_failure) VALUES "
            "(account_name, 1, clock_timestamp())\n"
            "            ON CONFLICT (name) DO UPDATE SET failures = login_attempts.failures + 1,\n"
            "                last_failure = excluded.last_failure;\n"
            "        answer := 'refused';\n"
            "        RETURN;\n"
            "    END IF;\n"
            "    DELETE FROM login_attempts WHERE name = account_name;\n"
            "    UPDATE accounts SET last_login = clock_timestamp() WHERE id = a.id;\n"
            "    DELETE FROM login_tokens WHERE made < now() - interval '30 days';\n"
            "    session_token := encode(%3.gen_random_bytes(32), 'hex');\n"
            "    INSERT INTO login_tokens (token, account) VALUES "
            "(sha256(convert_to(session_token, "
            "'UTF8')), a.id);\n"
            "    answer := 'accepted';\n"
            "    account_role := a.role;\n"
            "END\n$body$")
            .arg(schema, header, crypto, QString::number(loginLockKey)),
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
            "    LOCK TABLE accounts IN SHARE ROW EXCLUSIVE MODE;\n"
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
            "    LOCK TABLE accounts IN SHARE ROW EXCLUSIVE MODE;\n"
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
                    QStringLiteral("jsonb_build_object('Password set', now()::text)"))),
        QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.torvane_account_password(text, text) FROM "
                       "PUBLIC")
            .arg(schema),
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
