// The PostgreSQL engine: a server that several desks share, reached by a libpq connection URI.
// The password comes from libpq's own means (~/.pgpass, a service file, PGPASSWORD) or from the
// URI; it is handed to libpq and never kept elsewhere, logged or shown.

#include "data/engine/backend.h"

#include "core/error.h"
#include "core/log.h"
#include "core/money.h"
#include "data/engine/accounts.h"
#include "data/engine/layouts.h"
#include "data/engine/postgres/libpq.h"
#include "data/engine/postgres/postgres.h"
#include "data/history.h"
#include "data/names.h"
#include "data/store.h"

#include <QDate>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QUrl>

namespace torvane::data {

namespace {

const QString driverName = QStringLiteral("QPSQL");

// Taken by every desk that readies the tables, so two desks starting at once do not both
// create them.
constexpr qint64 schemaLockKey = 0x746f7276616e65; // "torvane"
// With a member ID's bucket, the lock under which its cover is made again. A transaction holds
// every lock it takes until it ends, and the server's lock table has room for a few thousand:
// a bulk insert or the covers made from scratch touch a million IDs in one transaction, so IDs
// share a few buckets (two desks paying for different members of one bucket only take turns).
constexpr qint32 coverLockKey = 0x636f7672; // "covr"
constexpr int coverLockBuckets = 256;
const QString namesTrigger = QStringLiteral("names");
const QString dailyBackupTable = QStringLiteral("torvane_daily_backup");

// The server's layout that brought the history: a server numbered with it or a later one had one.
constexpr int serverHistorySince = 3;

// libpq's own waits, unless the address sets them: connecting, and noticing a network that
// stopped answering.
const QList<std::pair<QString, QString>> defaultOptions {
    {QStringLiteral("connect_timeout"), QStringLiteral("5")},
    {QStringLiteral("keepalives_idle"), QStringLiteral("3")},
    {QStringLiteral("keepalives_interval"), QStringLiteral("1")},
    {QStringLiteral("keepalives_count"), QStringLiteral("3")},
    {QStringLiteral("tcp_user_timeout"), QStringLiteral("6000")},
    {QStringLiteral("application_name"), QStringLiteral("torvane")},
};

// A value in libpq's key='value' notation.
QString optionValue(QString value)
{
    value.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return u'\'' + value + u'\'';
}

// libpq's message without its severity and hint lines.
QString firstLine(const QString &message)
{
    QString line = message.section(u'\n', 0, 0).trimmed();
    for (const char *prefix : {"ERROR:", "FATAL:"}) {
        if (line.startsWith(QLatin1String(prefix)))
            line = line.mid(qstrlen(prefix)).trimmed();
    }
    return line;
}

class PostgresBackend;

// A server inside the transaction that readies it, as the upgrade steps see it.
class ServerUpgrade final : public Upgrading
{
public:
    ServerUpgrade(const PostgresBackend &backend, const QSqlDatabase &db)
        : m_backend(backend)
        , m_db(db)
    { }

    const QSqlDatabase &db() const override { return m_db; }
    void run(const QString &sql) const override;
    QStringList columnsOf(const QString &table) const override;
    void recordChangesOf(const QString &table) const override;

    // Runs each of statements the backend makes for this server.
    void runAll(QStringList (PostgresBackend::*statements)(const QSqlDatabase &) const) const;

private:
    const PostgresBackend &m_backend;
    const QSqlDatabase &m_db;
};

class PostgresBackend final : public Backend
{
    friend class ServerUpgrade;
    friend Layouts torvane::data::serverLayouts();

public:
    explicit PostgresBackend(const Location &server)
        : m_shown(server.shown())
    {
        const ServerAddress address = parsedServerAddress(server.text());
        if (!address.problem.isEmpty())
            throw Error(QStringLiteral("The database location \"%1\" is not a valid PostgreSQL "
                                       "address (%2). Write it like "
                                       "postgresql://desk@club-db/torvane.")
                            .arg(m_shown, address.problem));
        QStringList given;
        for (const auto &[key, value] : address.options) {
            given << key;
            if (key == QLatin1String("password")) {
                m_password = value;
                continue;
            }
            // Qt's driver reads ';' as a separator between options.
            if (value.contains(u';'))
                throw Error(QStringLiteral("The database location \"%1\" cannot be used: the "
                                           "value of \"%2\" holds a ';'.")
                                .arg(m_shown, key));
            m_options << key + u'=' + optionValue(value);
        }
        for (const auto &[key, value] : defaultOptions) {
            if (!given.contains(key))
                m_options << key + u'=' + optionValue(value);
        }
    }

    QString shown() const override { return m_shown; }

    QSqlDatabase connect(const QString &connectionName) const override
    {
        return readiedConnection(driverName, connectionName, [&](QSqlDatabase &db) {
            if (!db.isValid())
                throw Error(QStringLiteral("Torvane cannot use the database server at \"%1\": "
                                           "the PostgreSQL driver for Qt is not installed.")
                                .arg(m_shown));
            db.setPassword(m_password);
            db.setConnectOptions(m_options.join(u' '));
            if (!db.open())
                throw connectError(db.lastError());
            // Money comes back as its exact text, not as a binary floating point number.
            db.setNumericalPrecisionPolicy(QSql::HighPrecision);
            run(db,
                QStringLiteral("SELECT set_config('statement_timeout', '%1', false), "
                               "set_config('lock_timeout', '%1', false), "
                               "set_config('idle_in_transaction_session_timeout', '60000', false), "
                               "set_config('client_min_messages', 'warning', false)")
                    .arg(lockWaitMilliseconds));
            readyTables(db);
            // Ties this connection to the account logged in at this desk, for the history and
            // the rights the server checks. The secret goes as a protocol parameter, never in
            // the statement's text, which every session of the desks' role can read.
            if (const QString secret = deskSecret(); !secret.isEmpty()) {
                const ApartResult tie
                    = runApart(db, QStringLiteral("SELECT torvane_session_open($1)"), {secret});
                if (!tie.ok)
                    throw statementError(db, tie.error);
                if (tie.rows.value(0).value(0) != u't')
                    throw Error(loginEnded);
            }
        });
    }

    QString beginWrite() const override { return QStringLiteral("BEGIN"); }

    // Read by the history's trigger; gone with the transaction.
    QString identify() const override
    {
        return QStringLiteral(
            "SELECT set_config('torvane.login', ?, true), set_config('torvane.desk', ?, true)");
    }

    QString forget() const override { return {}; }

    QString historyTime() const override
    {
        return QStringLiteral(
            "to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
    }

    QString claimDailyBackup() const override
    {
        return QStringLiteral("SELECT torvane_daily_backup_claim()");
    }

    QString endDailyBackup() const override
    {
        return QStringLiteral("SELECT torvane_daily_backup_done(?)");
    }

    bool writesHistory(const QSqlDatabase &db) const override
    {
        QSqlQuery owner = run(db,
            QStringLiteral("SELECT pg_catalog.pg_has_role(relowner, 'USAGE') FROM "
                           "pg_catalog.pg_class WHERE oid = %1::regclass")
                .arg(literal(db, quoted(db, historyTable))));
        return owner.next() && owner.value(0).toBool();
    }

    // The covers' triggers rest too, and the covers are made again from the rows at the end:
    // in one transaction of a whole club, a trigger per row would update the same few rows of
    // fee_months and cover_days over and over, each update walking every version before it.
    QStringList pauseHistory(const QSqlDatabase &db) const override
    {
        return switchHistory(db, QStringLiteral("DISABLE"))
            + switchCovers(db, QStringLiteral("DISABLE"));
    }

    // Making the covers reads every row, a minute or more at a large club: past the few seconds
    // a desk's statement may take otherwise, until the copy's transaction ends.
    QStringList resumeHistory(const QSqlDatabase &db) const override
    {
        QStringList statements = switchHistory(db, QStringLiteral("ENABLE"))
            + switchCovers(db, QStringLiteral("ENABLE"));
        statements << QStringLiteral("SET LOCAL statement_timeout = 0");
        return statements + coverFillStatements(db);
    }

    QStringList switchCovers(const QSqlDatabase &db, const QString &how) const
    {
        QStringList statements;
        for (const auto &[trigger, table] : coverTriggers())
            statements << QStringLiteral("ALTER TABLE %1 %2 TRIGGER %3")
                              .arg(quoted(db, table), how, quoted(db, trigger));
        return statements;
    }

    QString historyInsert(const QSqlDatabase &db) const override
    {
        return historyInsertWith(db, QStringLiteral("?::timestamptz"), QStringLiteral("?::jsonb"));
    }

    // As the trigger writes them: every value as its text.
    QString historyValues(const TableLayout &table, const QVariantMap &stored) const override
    {
        return jsonValues(table, stored, [&](const Column &column, const QVariant &value) {
            return jsonString(column.type == ColumnType::Real
                    ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                    : bound(column, value).toString());
        });
    }

    QString historyReads(const QSqlDatabase &) const override
    {
        return QStringLiteral(
            "id, to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), "
            "login, desk, table_name, row_key, action, old_values::text, "
            "new_values::text");
    }

    QString beginRead() const override
    {
        return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }

    QString describe(const QSqlError &error) const override
    {
        const QString code = error.nativeErrorCode();
        if (code == QLatin1String("57014"))
            return QStringLiteral("the server did not answer in time; try again");
        if (code == QLatin1String("55P03") || code == QLatin1String("40001")
            || code == QLatin1String("40P01"))
            return QStringLiteral("the record is in use at another desk; try again");
        if (code == QLatin1String("42501"))
            return QStringLiteral("this desk's database user does not have the right to do this");
        if (code == QLatin1String("53100"))
            return QStringLiteral("the server's disk is full");
        if (code.startsWith(QLatin1String("53")))
            return QStringLiteral("the server is overloaded; try again");
        if (code.startsWith(QLatin1String("57P")))
            return QStringLiteral("the server is shutting down or starting; try again");
        if (code == QLatin1String("25006"))
            return QStringLiteral("the server accepts no changes (it is read-only)");
        if (code == QLatin1String("22021") || code == QLatin1String("22P05"))
            return QStringLiteral("the text holds a character the server cannot store");
        if (code == QLatin1String("22003"))
            return QStringLiteral("a number is too large for the server");
        if (code.startsWith(QLatin1String("08")) || code.isEmpty())
            return QStringLiteral("the connection to the server was lost");
        const QString text = firstLine(error.databaseText());
        return text.isEmpty() ? error.driverText() : text;
    }

    QString refusal(const QSqlError &error) const override
    {
        const QString code = error.nativeErrorCode();
        if (code == managersOnlyCode || code == loginEndedCode)
            return firstLine(error.databaseText());
        return {};
    }

    // The club's day, in the zone the server's owner recorded, whatever zone a desk is in.
    QString today() const override
    {
        return QStringLiteral("to_char(torvane_today(), 'YYYY-MM-DD')");
    }

    QString incomeMonths() const override
    {
        return QStringLiteral("SELECT month, period, amount, payments FROM torvane_fee_months(?)");
    }

    // Summed from cover_days, the covers counted by standing (kind 0 dated, 1 date unknown, 2
    // never paid) and day paid until: a few thousand rows, not a million.
    QString coverCounts() const override
    {
        const auto sum = [](const QString &what) {
            return QStringLiteral("CAST(coalesce(sum(%1), 0) AS BIGINT)").arg(what);
        };
        const auto members = [&](const QString &condition) {
            return sum(QStringLiteral("CASE WHEN %1 THEN members ELSE 0 END").arg(condition));
        };
        return QStringLiteral("SELECT total - unlisted, dated - soon - overdue, soon, overdue, "
                              "unknown, never, unlisted FROM (SELECT %1 AS total, %2 AS dated, %3 "
                              "AS soon, %4 AS overdue, %5 AS unknown, %6 AS never, %7 AS "
                              "unlisted FROM cover_days) AS c")
            .arg(sum(QStringLiteral("members")), members(QStringLiteral("kind = 0")),
                members(QStringLiteral("kind = 0 AND day >= ? AND day < ?")),
                members(QStringLiteral("kind = 0 AND day < ?")),
                members(QStringLiteral("kind = 1")), members(QStringLiteral("kind = 2")),
                sum(QStringLiteral("unlisted")));
    }

    QString dayOf(const QString &time) const override
    {
        return QStringLiteral("to_char((%1)::date, 'YYYY-MM-DD')").arg(time);
    }

    QString valueIn(const QString &values, const QString &column) const override
    {
        return QStringLiteral("(%1 ->> '%2')").arg(values, column);
    }

    // A server that shuts down tells its sessions so before it closes them.
    bool lost(const QSqlDatabase &db, const QSqlError &error) const override
    {
        const QString code = error.nativeErrorCode();
        if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")))
            return true;
        PGconn *connection = connectionOf(db);
        return !connection || libpq().status(connection) != CONNECTION_OK;
    }

    QVariant bound(const Column &column, const QVariant &stored) const override
    {
        if (stored.isNull())
            return stored;
        switch (column.type) {
        case ColumnType::Money: // the server's NUMERIC reads the exact decimal text
            return Money(stored.toLongLong()).toString();
        case ColumnType::Date:
            return stored.toString();
        case ColumnType::Text:
        case ColumnType::Integer:
        case ColumnType::Real:
            break;
        }
        return stored;
    }

    QVariant loaded(const Column &column, const QVariant &value) const override
    {
        if (value.isNull())
            return {};
        switch (column.type) {
        case ColumnType::Integer:
            return value.toLongLong();
        case ColumnType::Real:
            return value.toDouble();
        case ColumnType::Money: {
            // NUMERIC's text; one beyond an amount's range reads as no value.
            const Money::Parsed read = Money::parse(value.toString(), QLocale::c());
            return read.problem == Money::Problem::None ? QVariant(read.money.hundredths())
                                                        : QVariant();
        }
        case ColumnType::Date:
            return value.toDate().toString(Qt::ISODate);
        case ColumnType::Text:
            break;
        }
        const QString text = value.toString();
        return text.isNull() ? QStringLiteral("") : text;
    }

    // The server's index of names finds the candidates (every row when the server cannot
    // fold words).
    QString nameCandidates(
        const QSqlDatabase &db, const TableLayout &table, int second) const override
    {
        const auto column = [&](int ordinal) { return quoted(db, table.columns.at(ordinal).name); };
        return QStringLiteral("SELECT id, %1, %2, %3 FROM %4 WHERE id IN (SELECT %5(?))")
            .arg(column(keyColumn), column(table.nameColumn), column(second),
                quoted(db, table.name), quoted(db, nameIndexOf(table) + QStringLiteral("_rows")));
    }

    QVariantList nameCandidateValues(const QString &typed) const override { return {typed}; }

    void afterExplicitIds(const QSqlDatabase &db, const TableLayout &table) const override
    {
        // Never lower than it was: a key handed out before, its row since deleted, would be
        // handed out again to a new row that a desk still showing the old one could overwrite.
        const QString name = quoted(db, table.name);
        QSqlQuery sequence = run(
            db, QStringLiteral("SELECT pg_get_serial_sequence(%1, 'id')").arg(literal(db, name)));
        const QString sequenceName = sequence.next() ? sequence.value(0).toString() : QString();
        sequence.finish();
        if (sequenceName.isEmpty())
            throw Error(QStringLiteral("The table \"%1\" on the server at \"%2\" has no key "
                                       "sequence.")
                            .arg(table.name, m_shown));
        run(db,
            QStringLiteral(
                "SELECT setval(%1, GREATEST(given, 1), given > 0) FROM (SELECT "
                "GREATEST(COALESCE((SELECT MAX(id) FROM %2), 0), (SELECT CASE WHEN "
                "is_called THEN last_value ELSE last_value - 1 END FROM %3)) AS given) AS g")
                .arg(literal(db, sequenceName), name, sequenceName));
    }

private:
    static QString literal(const QSqlDatabase &db, const QString &text)
    {
        QSqlField field(QString(), QMetaType(QMetaType::QString));
        field.setValue(text);
        return db.driver()->formatValue(field);
    }

    QSqlQuery run(const QSqlDatabase &db, const QString &sql) const
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(sql))
            throw statementError(db, query.lastError());
        return query;
    }

    Error statementError(const QSqlDatabase &db, const QSqlError &error) const
    {
        if (error.nativeErrorCode() == QLatin1String("42501"))
            return Error(QStringLiteral("The database user may not create Torvane's tables on "
                                        "the server at \"%1\". Ask the server's administrator "
                                        "to create them, or connect once as the database's "
                                        "owner.")
                             .arg(m_shown));
        if (lost(db, error))
            return Error(QStringLiteral("The connection to the database server at \"%1\" was "
                                        "lost; try again.")
                             .arg(m_shown));
        return Error(QStringLiteral("The database on the server at \"%1\" cannot be used: %2.")
                         .arg(m_shown, describe(error)));
    }

    Error connectError(const QSqlError &error) const
    {
        const QString text = error.databaseText();
        const auto says = [&](const char *words) {
            return text.contains(QLatin1String(words), Qt::CaseInsensitive);
        };
        QString why;
        if (says("password authentication failed") || says("authentication failed"))
            why = QStringLiteral("it did not accept the user name or password");
        else if (says("no password supplied"))
            why = QStringLiteral("it asks for a password and none was found (keep it in the "
                                 "desk's ~/.pgpass file)");
        else if (says("database \"") && says("does not exist"))
            why = QStringLiteral("the database named there does not exist on the server");
        else if (says("role \"") && says("does not exist"))
            why = QStringLiteral("the user named there does not exist on the server");
        else if (says("no pg_hba.conf entry"))
            why = QStringLiteral("the server does not let this desk in (pg_hba.conf has no "
                                 "entry for it)");
        else if (says("timeout expired"))
            why = QStringLiteral("the server did not answer in time");
        else if (says("connection refused") || says("no such file or directory")
            || says("could not translate host name") || says("network is unreachable")
            || says("no route to host") || says("could not connect"))
            why = QStringLiteral("the server cannot be reached; check that it is running and "
                                 "that the address is right");
        else if (says("ssl") || says("certificate"))
            why = QStringLiteral("the secure connection could not be set up (%1)")
                      .arg(withoutQuotedValues(firstLine(text)));
        else
            why = withoutQuotedValues(firstLine(text));
        return Error(QStringLiteral("Torvane cannot connect to the database server at "
                                    "\"%1\": %2.")
                         .arg(m_shown, why));
    }

    QHash<QString, QStringList> columnsOfOurTables(const QSqlDatabase &db) const
    {
        QStringList names;
        for (const TableLayout *table : allTables()) {
            names << table->name;
            if (table->nameColumn >= 0)
                names << nameIndexOf(*table);
        }
        return columnsOfTables(db,
            names << historyTable << dailyBackupTable << layoutTable
                  << QStringLiteral("member_cover") << QStringLiteral("fee_months")
                  << QStringLiteral("cover_days") << QStringLiteral("accounts")
                  << QStringLiteral("login_attempts") << QStringLiteral("login_secrets")
                  << QStringLiteral("login_backends"));
    }

    // The columns of each of tables that is in the current schema, in order.
    QHash<QString, QStringList> columnsOfTables(
        const QSqlDatabase &db, const QStringList &tables) const
    {
        QStringList names;
        for (const QString &table : tables)
            names << literal(db, table);
        QSqlQuery query = run(db,
            QStringLiteral("SELECT c.relname, a.attname FROM pg_catalog.pg_class c "
                           "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                           "AND a.attnum > 0 AND NOT a.attisdropped "
                           "WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace "
                           "WHERE nspname = current_schema()) "
                           "AND c.relkind IN ('r', 'p') AND c.relname IN (%1) "
                           "ORDER BY c.relname, a.attnum")
                .arg(names.join(QStringLiteral(", "))));
        QHash<QString, QStringList> columns;
        while (query.next())
            columns[query.value(0).toString()] << query.value(1).toString();
        return columns;
    }

    QString sqlType(const Column &column) const
    {
        switch (column.type) {
        case ColumnType::Integer:
            return QStringLiteral("BIGINT");
        case ColumnType::Real:
            return QStringLiteral("DOUBLE PRECISION");
        case ColumnType::Money:
            return QStringLiteral("NUMERIC(19, 2)");
        case ColumnType::Date:
            // A date the server sets is the server's own day.
            return column.setByDatabase ? QStringLiteral("DATE DEFAULT current_date")
                                        : QStringLiteral("DATE");
        case ColumnType::Text:
            break;
        }
        return QStringLiteral("TEXT");
    }

    // What readying the tables found on the server.
    struct Found
    {
        QHash<QString, QStringList> columns; // of our tables that are there, by name
        int number = 0; // the server's layout number, 0 for none
        int layout = 0; // its number, or what its shape says; 0 when it holds none of our tables
        bool complete = false; // everything this build's layout has is there
        QList<bool> historyParts; // its table, its triggers (some, all), its function
    };

    // Reads what the server holds, writing nothing; throws when its layout is newer than this
    // build knows, or a table of a server from before the numbers is not ours.
    Found inspect(const QSqlDatabase &db) const
    {
        Found found;
        found.columns = columnsOfOurTables(db);
        if (found.columns.contains(layoutTable)) {
            QSqlQuery number = run(db,
                QStringLiteral("SELECT number FROM %1 WHERE id = 1").arg(quoted(db, layoutTable)));
            found.number = number.next() ? std::max(number.value(0).toInt(), 0) : 0;
        }
        const int newest = newestLayout(Engine::Server);
        if (found.number > newest)
            throw newerLayout(found.number, newest);
        const qsizetype historyTriggers = historyTriggersInPlace(db);
        found.historyParts = {found.columns.contains(historyTable), historyTriggers > 0,
            historyTriggers == allTables().size() + 1,
            hasFunctions(db, {QStringLiteral("torvane_history")})};
        bool tables = true;
        for (const TableLayout *table : allTables())
            tables = tables && found.columns.contains(table->name);
        found.complete = tables && !found.historyParts.contains(false)
            && triggersInPlace(db) == ourTriggers().size()
            && found.columns.contains(dailyBackupTable) && nameIndexInPlace(db, found.columns)
            && found.columns.contains(QStringLiteral("member_cover"))
            && found.columns.contains(QStringLiteral("fee_months"))
            && found.columns.contains(QStringLiteral("cover_days"))
            && found.columns.contains(QStringLiteral("accounts"))
            && found.columns.contains(QStringLiteral("login_attempts"))
            && found.columns.contains(QStringLiteral("login_secrets"))
            && found.columns.contains(QStringLiteral("login_backends"))
            && triggersInPlace(db, coverTriggers() + guardTriggers())
                == coverTriggers().size() + guardTriggers().size()
            && hasFunctions(db,
                {QStringLiteral("torvane_acting"), QStringLiteral("torvane_session_open"),
                    QStringLiteral("torvane_club_zone"), QStringLiteral("torvane_today"),
                    QStringLiteral("torvane_fee_months")});
        QString foreign;
        if (found.number == newest
            && !numberedLayoutProblem(
                [&](const QString &table) { return found.columns.value(table); }, false, &foreign)
                    .isEmpty())
            throw notOurs(foreign);
        found.layout = found.number > 0 ? found.number : recognised(db, found);
        return found;
    }

    // The layout of a server from before the numbers, by the shape of what it holds; 0 when it
    // holds none of our tables.
    int recognised(const QSqlDatabase &db, const Found &found) const
    {
        const QStringList history = found.columns.value(historyTable);
        if (!history.isEmpty() && history != unnumberedHistoryColumns())
            throw notOurs(historyTable);
        const UnnumberedTables ours
            = unnumberedTables([&](const QString &table) { return found.columns.value(table); },
                [&](const QString &table) { return notOurs(table); });
        if (!ours.any)
            return 0;
        if (ours.withoutVersion)
            return 1;
        if (history.isEmpty())
            return 2;
        if (!nameIndexInPlace(db, found.columns))
            return 3;
        return found.columns.contains(dailyBackupTable) ? 5 : 4;
    }

    Error notOurs(const QString &table) const
    {
        return Error(QStringLiteral("The table \"%1\" on the server at \"%2\" is not a Torvane "
                                    "table: its columns differ.")
                         .arg(table, m_shown));
    }

    // The index of names of every table with names, as this build keeps it: the table, its
    // triggers, and the functions that keep it and look names up.
    bool nameIndexInPlace(const QSqlDatabase &db, const QHash<QString, QStringList> &columns) const
    {
        QStringList functions;
        for (const TableLayout *table : allTables()) {
            if (table->nameColumn < 0)
                continue;
            if (!columns.contains(nameIndexOf(*table)))
                return false;
            functions << nameIndexOf(*table) + QStringLiteral("_keep")
                      << nameIndexOf(*table) + QStringLiteral("_rows");
        }
        return hasFunctions(db, functions);
    }

    // Whether db's user owns our tables, and so may change them.
    bool owns(const QSqlDatabase &db) const
    {
        QSqlQuery owner = run(db,
            QStringLiteral("SELECT pg_catalog.pg_has_role(relowner, 'USAGE') FROM "
                           "pg_catalog.pg_class WHERE oid = %1::regclass")
                .arg(literal(db, quoted(db, memberTable().name))));
        return owner.next() && owner.value(0).toBool();
    }

    // Nothing to write: the server is at this build's layout with everything in place. A server
    // from before the numbers that has all of it is given its number by the owner; a desk
    // without the owner's rights works on meanwhile.
    bool readyAsItIs(const QSqlDatabase &db, const Found &found) const
    {
        const int newest = newestLayout(Engine::Server);
        return found.layout == newest && found.complete && (found.number == newest || !owns(db));
    }

    // A desk whose tables are in place writes nothing here, so its user needs no right to
    // create tables. Otherwise one transaction, under a lock every desk takes first, runs the
    // steps the server lacks, makes what is missing and writes its number.
    void readyTables(const QSqlDatabase &db) const
    {
        if (readyAsItIs(db, inspect(db)))
            return;
        run(db, QStringLiteral("BEGIN"));
        try {
            run(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(schemaLockKey));
            // A step or the covers made from scratch read every row: a minute or more at a large
            // club, past the few seconds a desk's statement may take otherwise.
            run(db, QStringLiteral("SET LOCAL statement_timeout = 0"));
            // Another desk may have readied them while this one waited for the lock.
            const Found found = inspect(db);
            if (readyAsItIs(db, found)) {
                run(db, QStringLiteral("COMMIT"));
                return;
            }
            // A history someone removed, whole or in part, leaves changes unrecorded: it is
            // begun again and says so. A server from before the history has none of its parts.
            const bool begunAgain = found.historyParts.contains(true)
                ? found.historyParts.contains(false)
                : found.number >= serverHistorySince;
            const int newest = newestLayout(Engine::Server);
            if (found.layout > 0 && found.layout < newest)
                upgrade(db, found.layout);
            makeWhatIsMissing(db, begunAgain);
            const QString layout = currentSchema(db) + u'.' + quoted(db, layoutTable);
            run(db,
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY CHECK (id = "
                               "1), number INTEGER NOT NULL)")
                    .arg(layout));
            // Every desk reads the number; only the owner changes it.
            run(db, QStringLiteral("GRANT SELECT ON %1 TO PUBLIC").arg(layout));
            run(db,
                QStringLiteral("INSERT INTO %1 (id, number) VALUES (1, %2) ON CONFLICT (id) DO "
                               "UPDATE SET number = excluded.number")
                    .arg(layout)
                    .arg(newest));
            run(db, QStringLiteral("COMMIT"));
        } catch (...) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }

    // Runs the steps from layout from on, each inside the open transaction.
    void upgrade(const QSqlDatabase &db, int from) const
    {
        const ServerUpgrade server(*this, db);
        for (const LayoutStep &step : layoutsOf(Engine::Server)) {
            if (step.number <= from)
                continue;
            try {
                step.apply(server);
            } catch (const Error &error) {
                throw Error(QStringLiteral("The database on the server at \"%1\" was left as it "
                                           "was: bringing it from layout %2 to layout %3 (%4) "
                                           "failed. %5")
                                .arg(m_shown, QString::number(step.number - 1),
                                    QString::number(step.number), step.what, error.message()));
            }
            qCInfo(dataLog).noquote()
                << "brought" << m_shown << "to layout" << step.number << "(" << step.what << ")";
        }
    }

    // What this build's layout has and the server lacks: tables that are missing (a new
    // database, or one someone removed), and what someone removed of the history, the index of
    // names or the daily backup's claim; the history says it was begun again when begunAgain.
    void makeWhatIsMissing(const QSqlDatabase &db, bool begunAgain) const
    {
        const QHash<QString, QStringList> columns = columnsOfOurTables(db);
        for (const TableLayout *table : allTables()) {
            if (columns.contains(table->name))
                continue;
            QStringList definitions {
                QStringLiteral("id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")};
            for (const Column &column : table->columns) {
                if (!column.setByDatabase)
                    definitions << quoted(db, column.name) + u' ' + sqlType(column);
            }
            // Where a step that adds one puts it: after the version.
            definitions << quoted(db, versionColumn) + QStringLiteral(" BIGINT NOT NULL DEFAULT 1");
            for (const Column &column : table->columns) {
                if (column.setByDatabase)
                    definitions << quoted(db, column.name) + u' ' + sqlType(column);
            }
            run(db,
                QStringLiteral("CREATE TABLE %1 (%2)")
                    .arg(quoted(db, table->name), definitions.join(QStringLiteral(", "))));
        }
        for (const QString &statement : clubDayStatements(db))
            run(db, statement);
        // The accounts before the history, whose function reads them.
        for (const QString &statement : accountStatements(db))
            run(db, statement);
        QStringList statements = historyStatements(db);
        if (!nameIndexInPlace(db, columns) || triggersInPlace(db) != ourTriggers().size())
            statements << nameIndexStatements(db);
        for (const QString &statement : statements + dailyBackupStatements(db))
            run(db, statement);
        // What the reports read, made again from the rows when any part of it is missing.
        const bool coversWhole = columns.contains(QStringLiteral("member_cover"))
            && columns.contains(QStringLiteral("fee_months"))
            && columns.contains(QStringLiteral("cover_days"))
            && triggersInPlace(db, coverTriggers()) == coverTriggers().size();
        for (const QString &statement : coverStatements(db))
            run(db, statement);
        if (!coversWhole) {
            for (const QString &statement : coverFillStatements(db))
                run(db, statement);
        }
        for (const QString &statement : guardStatements(db))
            run(db, statement);
        if (begunAgain) {
            QSqlQuery begun(db);
            begun.prepare(QStringLiteral("INSERT INTO %1 (login, desk, table_name, row_key, "
                                         "action) VALUES (coalesce(nullif(?, ''), "
                                         "session_user), nullif(?, ''), %2, 0, %3)")
                              .arg(quoted(db, historyTable), literal(db, historyTable),
                                  literal(db, historyBegun)));
            begun.addBindValue(operatorName());
            begun.addBindValue(deskName());
            if (!begun.exec())
                throw statementError(db, begun.lastError());
        }
        // Find looks rows up by their first column and takes the last.
        for (const TableLayout *table : {&memberTable(), &trainerTable(), &feesTable()})
            run(db,
                QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3, id)")
                    .arg(quoted(db, table->name + QStringLiteral("_key")), quoted(db, table->name),
                        quoted(db, table->columns.at(0).name)));
    }

    // The triggers that keep what the reports read, each with its table.
    QList<std::pair<QString, QString>> coverTriggers() const
    {
        return {{QStringLiteral("torvane_cover"), feesTable().name},
            {QStringLiteral("torvane_cover"), memberTable().name},
            {QStringLiteral("torvane_cover_days"), QStringLiteral("member_cover")}};
    }

    // What the reports read, kept by the server's own triggers as any desk or program writes
    // member and fee rows: each member ID's cover (member_cover) and the fees taken per month
    // and period (fee_months, '' for rows without a date). The functions run as the tables'
    // owner, so a desk's role needs no right to write these tables, only to read them. Each
    // member ID's cover is made again under a lock of its own, so two desks paying for one
    // member at once take turns and the second sees the first's row.
    QStringList coverStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        const TableLayout &fees = feesTable();
        const TableLayout &member = memberTable();
        const auto c = [&](const TableLayout &table, int ordinal) {
            return quoted(db, table.columns.at(ordinal).name);
        };
        const auto monthOf = [&](const QString &row) { return feeMonthOf(db, row); };
        const auto periodOf = [&](const QString &row) { return feePeriodOf(db, row); };
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1.member_cover (member_id BIGINT PRIMARY "
                           "KEY, listed BIGINT NOT NULL, name TEXT, fee_rows BIGINT NOT NULL, "
                           "last_fee BIGINT, paid_until DATE)")
                .arg(schema),
            QStringLiteral("CREATE INDEX IF NOT EXISTS member_cover_until ON %1.member_cover "
                           "(paid_until, member_id) WHERE paid_until IS NOT NULL")
                .arg(schema),
            QStringLiteral("CREATE INDEX IF NOT EXISTS member_cover_unknown ON %1.member_cover "
                           "(member_id) WHERE paid_until IS NULL AND fee_rows > 0")
                .arg(schema),
            QStringLiteral("CREATE INDEX IF NOT EXISTS member_cover_never ON %1.member_cover "
                           "(member_id) WHERE fee_rows = 0")
                .arg(schema),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1.fee_months (month TEXT NOT NULL, "
                           "period TEXT NOT NULL, amount NUMERIC NOT NULL, payments BIGINT NOT "
                           "NULL, PRIMARY KEY (month, period))")
                .arg(schema),
            // member_cover's rows counted by standing (0 dated, 1 date unknown, 2 never paid)
            // and day paid until, so the fees-due counts sum a few thousand rows, not a million.
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1.cover_days (kind SMALLINT NOT NULL, day "
                           "TEXT NOT NULL, members BIGINT NOT NULL, unlisted BIGINT NOT NULL, "
                           "PRIMARY KEY (kind, day))")
                .arg(schema),
            // The fees-due list is every desk's; the income a manager's, read through
            // torvane_fee_months().
            QStringLiteral("GRANT SELECT ON %1.member_cover, %1.cover_days TO PUBLIC").arg(schema),
            QStringLiteral("REVOKE ALL ON %1.fee_months FROM PUBLIC").arg(schema),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.torvane_fee_months(since text) RETURNS TABLE "
                "(month text, period text, amount numeric, payments bigint) LANGUAGE plpgsql "
                "SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n"
                "BEGIN\n"
                "    IF NOT torvane_manager_session() THEN\n"
                "        RAISE EXCEPTION USING ERRCODE = '%2', MESSAGE = %3;\n"
                "    END IF;\n"
                "    RETURN QUERY SELECT f.month, f.period, f.amount, f.payments FROM fee_months "
                "AS f\n"
                "        WHERE f.month >= since OR f.month = '';\n"
                "END\n"
                "$body$")
                .arg(schema, managersOnlyCode, literal(db, onlyManagersSeeIncome)),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.torvane_cover(x bigint) RETURNS void LANGUAGE "
                "plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n"
                "DECLARE\n"
                "    r record;\n"
                "    ending date;\n"
                "    listed bigint;\n"
                "    paid bigint;\n"
                "BEGIN\n"
                "    IF x IS NULL THEN\n"
                "        RETURN;\n"
                "    END IF;\n"
                "    PERFORM pg_advisory_xact_lock(%2, (x % %11)::integer);\n"
                "    DELETE FROM member_cover WHERE member_id = x;\n"
                "    SELECT count(*) INTO listed FROM %3 WHERE %4 = x;\n"
                "    SELECT count(*) INTO paid FROM %5 WHERE %6 = x;\n"
                "    IF listed = 0 AND paid = 0 THEN\n"
                "        RETURN;\n"
                "    END IF;\n"
                "    FOR r IN SELECT %7 AS d, %8 AS p FROM %5 WHERE %6 = x AND %7 IS NOT NULL\n"
                "            AND %8 IN ('Monthly', 'Yearly') ORDER BY %7, id LOOP\n"
                "        ending := (greatest(r.d, coalesce(ending, r.d)) + CASE r.p WHEN "
                "'Monthly'\n"
                "            THEN interval '1 month' ELSE interval '1 year' END)::date;\n"
                "    END LOOP;\n"
                "    INSERT INTO member_cover (member_id, listed, name, fee_rows, last_fee, "
                "paid_until)\n"
                "        VALUES (x, listed, coalesce((SELECT %9 FROM %3 WHERE %4 = x ORDER BY id "
                "DESC LIMIT 1),\n"
                "            (SELECT %10 FROM %5 WHERE %6 = x ORDER BY id DESC LIMIT 1)), paid,\n"
                "            (SELECT id FROM %5 WHERE %6 = x ORDER BY %7 IS NULL, %7 DESC, id DESC "
                "LIMIT 1),\n"
                "            ending);\n"
                "END\n"
                "$body$")
                .arg(schema, QString::number(coverLockKey), quoted(db, member.name),
                    c(member, member::Id), quoted(db, fees.name), c(fees, fee::MemberId),
                    c(fees, fee::PaidOn), c(fees, fee::Period), c(member, member::Name))
                .arg(c(fees, fee::MemberName), QString::number(coverLockBuckets)),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.torvane_fee_cover() RETURNS trigger LANGUAGE "
                "plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n"
                "BEGIN\n"
                "    IF TG_OP <> 'INSERT' THEN\n"
                "        UPDATE fee_months SET amount = amount - coalesce(OLD.%2, 0), payments = "
                "payments - 1\n"
                "            WHERE month = %3 AND period = %4;\n"
                "        DELETE FROM fee_months WHERE payments = 0;\n"
                "        PERFORM torvane_cover(OLD.%5);\n"
                "    END IF;\n"
                "    IF TG_OP <> 'DELETE' THEN\n"
                "        INSERT INTO fee_months (month, period, amount, payments)\n"
                "            VALUES (%6, %7, coalesce(NEW.%2, 0), 1) ON CONFLICT (month, period)\n"
                "            DO UPDATE SET amount = fee_months.amount + excluded.amount,\n"
                "                payments = fee_months.payments + 1;\n"
                // A payment that comes last in the member's order, by date and then by row
                // (every save from the fee screen), extends the kept cover where it is; any
                // other makes it again from the member's rows. Two desks paying for one member
                // at once may take the lock in the other order than their rows' keys.
                "        IF TG_OP = 'INSERT' AND NEW.%5 IS NOT NULL AND NEW.%8 IS NOT NULL THEN\n"
                "            PERFORM pg_advisory_xact_lock(%11, (NEW.%5 % %12)::integer);\n"
                "            UPDATE member_cover AS c SET fee_rows = fee_rows + 1, last_fee = "
                "NEW.id,\n"
                "                name = CASE WHEN listed = 0 THEN NEW.%10 ELSE name END,\n"
                "                paid_until = CASE NEW.%9\n"
                "                    WHEN 'Monthly' THEN (greatest(NEW.%8, coalesce(paid_until, "
                "NEW.%8))\n"
                "                        + interval '1 month')::date\n"
                "                    WHEN 'Yearly' THEN (greatest(NEW.%8, coalesce(paid_until, "
                "NEW.%8))\n"
                "                        + interval '1 year')::date\n"
                "                    ELSE paid_until END\n"
                "                WHERE member_id = NEW.%5 AND NOT EXISTS (SELECT 1 FROM fees AS f\n"
                "                    WHERE f.id = c.last_fee AND (f.%8 > NEW.%8 OR (f.%8 = NEW.%8 "
                "AND f.id > NEW.id)));\n"
                "            IF NOT FOUND THEN\n"
                "                PERFORM torvane_cover(NEW.%5);\n"
                "            END IF;\n"
                "        ELSIF TG_OP = 'INSERT' OR NEW.%5 IS DISTINCT FROM OLD.%5 THEN\n"
                "            PERFORM torvane_cover(NEW.%5);\n"
                "        END IF;\n"
                "    END IF;\n"
                "    RETURN NULL;\n"
                "END\n"
                "$body$")
                .arg(schema, c(fees, fee::Amount), monthOf(QStringLiteral("OLD")),
                    periodOf(QStringLiteral("OLD")), c(fees, fee::MemberId),
                    monthOf(QStringLiteral("NEW")), periodOf(QStringLiteral("NEW")),
                    c(fees, fee::PaidOn), c(fees, fee::Period))
                .arg(c(fees, fee::MemberName), QString::number(coverLockKey),
                    QString::number(coverLockBuckets)),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.torvane_member_cover() RETURNS trigger LANGUAGE "
                "plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n"
                "BEGIN\n"
                "    IF TG_OP <> 'INSERT' THEN\n"
                "        PERFORM torvane_cover(OLD.%2);\n"
                "    END IF;\n"
                "    IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.%2 IS DISTINCT FROM OLD.%2) "
                "THEN\n"
                "        PERFORM torvane_cover(NEW.%2);\n"
                "    END IF;\n"
                "    RETURN NULL;\n"
                "END\n"
                "$body$")
                .arg(schema, c(member, member::Id)),
            // Both days in one statement, in key order: two desks moving members between the
            // same two days take their row locks in the same order and never wait in a circle.
            // Only the owner writes member_cover (the functions above run as the owner), so this
            // one runs as the owner without being made to switch the user and the search path
            // for each row it counts.
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.torvane_cover_days() RETURNS trigger LANGUAGE "
                "plpgsql AS $body$\n"
                "DECLARE\n"
                "    ok smallint;\n"
                "    od text;\n"
                "    nk smallint;\n"
                "    nd text;\n"
                "BEGIN\n"
                "    IF TG_OP <> 'INSERT' THEN\n"
                "        ok := %2;\n"
                "        od := %3;\n"
                "    END IF;\n"
                "    IF TG_OP <> 'DELETE' THEN\n"
                "        nk := %4;\n"
                "        nd := %5;\n"
                "        IF TG_OP = 'UPDATE' AND ok = nk AND od = nd AND (OLD.listed = 0) = "
                "(NEW.listed = 0) THEN\n"
                "            RETURN NULL;\n"
                "        END IF;\n"
                "    END IF;\n"
                "    INSERT INTO %1.cover_days (kind, day, members, unlisted)\n"
                "        SELECT k, d, sum(m), sum(u) FROM (VALUES (ok, od, -1, -(OLD.listed = "
                "0)::int),\n"
                "            (nk, nd, 1, (NEW.listed = 0)::int)) AS v(k, d, m, u)\n"
                "        WHERE k IS NOT NULL GROUP BY k, d ORDER BY k, d\n"
                "        ON CONFLICT (kind, day) DO UPDATE SET members = cover_days.members + "
                "excluded.members,\n"
                "            unlisted = cover_days.unlisted + excluded.unlisted;\n"
                "    RETURN NULL;\n"
                "END\n"
                "$body$")
                .arg(schema, coverKind(QStringLiteral("OLD.")), coverDay(QStringLiteral("OLD.")),
                    coverKind(QStringLiteral("NEW.")), coverDay(QStringLiteral("NEW."))),
            QStringLiteral("CREATE OR REPLACE TRIGGER torvane_cover_days AFTER INSERT OR UPDATE OR "
                           "DELETE ON %1.member_cover FOR EACH ROW EXECUTE FUNCTION "
                           "%1.torvane_cover_days()")
                .arg(schema),
            QStringLiteral(
                "CREATE OR REPLACE TRIGGER torvane_cover AFTER INSERT OR UPDATE OR DELETE ON %1.%2 "
                "FOR EACH ROW EXECUTE FUNCTION %1.torvane_fee_cover()")
                .arg(schema, quoted(db, fees.name)),
            QStringLiteral(
                "CREATE OR REPLACE TRIGGER torvane_cover AFTER INSERT OR UPDATE OR DELETE ON %1.%2 "
                "FOR EACH ROW EXECUTE FUNCTION %1.torvane_member_cover()")
                .arg(schema, quoted(db, member.name)),
        };
    }

    // cover_days's key of a member_cover row (at row, "OLD.", "NEW." or none): its standing
    // (0 dated, 1 date unknown, 2 never paid) and its day paid until ('' without one).
    static QString coverKind(const QString &row)
    {
        return QStringLiteral(
            "CASE WHEN %1paid_until IS NOT NULL THEN 0 WHEN %1fee_rows > 0 THEN 1 ELSE 2 END")
            .arg(row);
    }

    static QString coverDay(const QString &row)
    {
        return QStringLiteral("coalesce(to_char(%1paid_until, 'YYYY-MM-DD'), '')").arg(row);
    }

    // fee_months's key of a fee row (OLD, NEW or an alias): its month ('' without a date) and
    // its period ('' for another).
    QString feeMonthOf(const QSqlDatabase &db, const QString &row) const
    {
        return QStringLiteral("coalesce(to_char(%1.%2, 'YYYY-MM') || '-01', '')")
            .arg(row, quoted(db, feesTable().columns.at(fee::PaidOn).name));
    }

    QString feePeriodOf(const QSqlDatabase &db, const QString &row) const
    {
        return QStringLiteral(
            "CASE %1.%2 WHEN 'Monthly' THEN 'Monthly' WHEN 'Yearly' THEN 'Yearly' ELSE '' END")
            .arg(row, quoted(db, feesTable().columns.at(fee::Period).name));
    }

    // The covers of the member IDs with two or more fee rows dated the same day, made again;
    // none where the covers are missing a part, to be made again from the rows anyway.
    QStringList sameDayCoverRemakes(const QSqlDatabase &db) const
    {
        if (!hasFunctions(db, {QStringLiteral("torvane_cover")}))
            return {};
        const QString schema = currentSchema(db);
        const TableLayout &fees = feesTable();
        const auto c = [&](int ordinal) { return quoted(db, fees.columns.at(ordinal).name); };
        return {QStringLiteral("SELECT %1.torvane_cover(x) FROM (SELECT DISTINCT x FROM (SELECT %2 "
                               "AS x FROM %1.%3 WHERE %2 IS NOT NULL AND %4 IS NOT NULL GROUP BY "
                               "%2, %4 HAVING count(*) > 1) AS s) AS d")
                    .arg(schema, c(fee::MemberId), quoted(db, fees.name), c(fee::PaidOn))};
    }

    // What the reports read, filled afresh from the rows.
    QStringList coverFillStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        const TableLayout &fees = feesTable();
        const auto c = [&](int ordinal) { return quoted(db, fees.columns.at(ordinal).name); };
        return {
            QStringLiteral("DELETE FROM %1.fee_months").arg(schema),
            QStringLiteral("INSERT INTO %1.fee_months (month, period, amount, payments) SELECT "
                           "%2, %3, coalesce(sum(f.%4), 0), count(*) FROM %1.%5 AS f GROUP BY 1, 2")
                .arg(schema, feeMonthOf(db, QStringLiteral("f")),
                    feePeriodOf(db, QStringLiteral("f")), c(fee::Amount), quoted(db, fees.name)),
            // Counted once the covers are in, not one cover at a time: a million updates of the
            // few rows of cover_days in one transaction would each walk all the row's versions
            // before it.
            QStringLiteral("ALTER TABLE %1.member_cover DISABLE TRIGGER torvane_cover_days")
                .arg(schema),
            QStringLiteral("DELETE FROM %1.member_cover").arg(schema),
            QStringLiteral("DELETE FROM %1.cover_days").arg(schema),
            QStringLiteral("SELECT %1.torvane_cover(x) FROM (SELECT %2 AS x FROM %1.%3 UNION "
                           "SELECT %4 FROM %1.%5) AS ids WHERE x IS NOT NULL")
                .arg(schema, quoted(db, memberTable().columns.at(member::Id).name),
                    quoted(db, memberTable().name), c(fee::MemberId), quoted(db, fees.name)),
            QStringLiteral(
                "INSERT INTO %1.cover_days (kind, day, members, unlisted) SELECT %2, %3, "
                "count(*), count(*) FILTER (WHERE listed = 0) FROM %1.member_cover "
                "GROUP BY 1, 2")
                .arg(schema, coverKind({}), coverDay({})),
            QStringLiteral("ALTER TABLE %1.member_cover ENABLE TRIGGER torvane_cover_days")
                .arg(schema),
        };
    }

    // Every trigger of ours, each with its table: the history's on each table and one that
    // keeps the history as it is, the index of names' two on each table with names.
    QList<std::pair<QString, QString>> ourTriggers() const
    {
        QList<std::pair<QString, QString>> triggers {
            {historyTable + QStringLiteral("_kept"), historyTable}};
        for (const TableLayout *table : allTables()) {
            triggers.append({historyTable, table->name});
            if (table->nameColumn >= 0) {
                triggers.append({namesTrigger, table->name});
                triggers.append({namesTrigger + QStringLiteral("_update"), table->name});
            }
        }
        return triggers;
    }

    // The history's trigger on each table, turned off or on (owner only, inside a transaction).
    QStringList switchHistory(const QSqlDatabase &db, const QString &how) const
    {
        QStringList statements;
        for (const TableLayout *table : allTables())
            statements << QStringLiteral("ALTER TABLE %1 %2 TRIGGER %3")
                              .arg(quoted(db, table->name), how, quoted(db, historyTable));
        return statements;
    }

    // Whether every one of functions is in the current schema.
    bool hasFunctions(const QSqlDatabase &db, const QStringList &functions) const
    {
        QStringList names;
        for (const QString &function : functions)
            names << literal(db, function);
        QSqlQuery query = run(db,
            QStringLiteral("SELECT count(DISTINCT proname) FROM pg_catalog.pg_proc WHERE proname "
                           "IN (%1) AND pronamespace = (SELECT oid FROM pg_catalog.pg_namespace "
                           "WHERE nspname = current_schema())")
                .arg(names.join(QStringLiteral(", "))));
        return query.next() && query.value(0).toLongLong() == functions.size();
    }

    // The history's triggers: the one that keeps it and the one on each table.
    qsizetype historyTriggersInPlace(const QSqlDatabase &db) const
    {
        QList<std::pair<QString, QString>> triggers = ourTriggers();
        triggers.removeIf(
            [](const auto &trigger) { return !trigger.first.startsWith(historyTable); });
        return triggersInPlace(db, triggers);
    }

    qsizetype triggersInPlace(const QSqlDatabase &db) const
    {
        return triggersInPlace(db, ourTriggers());
    }

    qsizetype triggersInPlace(
        const QSqlDatabase &db, const QList<std::pair<QString, QString>> &triggers) const
    {
        QStringList pairs;
        for (const auto &[trigger, table] : triggers)
            pairs << QStringLiteral("(%1, %2)").arg(literal(db, trigger), literal(db, table));
        QSqlQuery query = run(db,
            QStringLiteral("SELECT count(*) FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class "
                           "c ON c.oid = t.tgrelid WHERE c.relnamespace = (SELECT oid FROM "
                           "pg_catalog.pg_namespace WHERE nspname = current_schema()) AND NOT "
                           "t.tgisinternal AND (t.tgname::text, c.relname::text) IN (VALUES %1)")
                .arg(pairs.join(QStringLiteral(", "))));
        return query.next() ? query.value(0).toLongLong() : 0;
    }

    // The staff accounts' tables and functions, with pgcrypto where the database has it, else
    // in our schema (a trusted extension: the database's owner may add it).
    QStringList accountStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        run(db,
            QStringLiteral("CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA %1").arg(schema));
        QSqlQuery crypto = run(db,
            QStringLiteral("SELECT n.nspname FROM pg_extension AS e JOIN pg_namespace AS n ON "
                           "n.oid = e.extnamespace WHERE e.extname = 'pgcrypto'"));
        return data::accountStatements(
            schema, quoted(db, crypto.next() ? crypto.value(0).toString() : QString()));
    }

    QString currentSchema(const QSqlDatabase &db) const
    {
        QSqlQuery query = run(db, QStringLiteral("SELECT current_schema()"));
        return quoted(db, query.next() ? query.value(0).toString() : QString());
    }

    // An index of the words of every name, folded as the desks' search folds them: the marks
    // it drops removed after decomposing, lower case by ICU, and the few letters that ICU
    // lowers apart where case folding makes them one made alike. Triggers that run as the
    // tables' owner keep it, so a row any program writes is found and a desk needs no right
    // on it. A search calls <index>_rows, also as the owner, which looks up one typed word as
    // the start of a word; the desk then compares each candidate exactly. A server
    // that cannot fold every script (no ICU, or not UTF-8) has every row read instead.
    QStringList nameIndexStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        QSqlQuery canFold = run(db,
            QStringLiteral("SELECT current_setting('server_encoding') = 'UTF8' AND EXISTS "
                           "(SELECT FROM pg_catalog.pg_collation WHERE collname = 'und-x-icu')"));
        const bool folds = canFold.next() && canFold.value(0).toBool();
        const QString words = folds
            ? QStringLiteral("SELECT DISTINCT w FROM regexp_split_to_table(translate(lower("
                             "regexp_replace(normalize(name, NFKD), '[%1]+', '', 'g') COLLATE "
                             "\"und-x-icu\"), %2, %3) COLLATE \"und-x-icu\", '[^[:alnum:]]+') "
                             "AS w WHERE w <> ''")
                  .arg(droppedMarksClass(),
                      literal(db,
                          QString::fromUtf8("\u03c2\u1c80\u1c81\u1c82\u1c83\u1c84\u1c85\u1c86"
                                            "\u1c87\u1c88")),
                      literal(db,
                          QString::fromUtf8("\u03c3\u0432\u0434\u043e\u0441\u0442\u0442\u044a"
                                            "\u0463\ua64b")))
            : QStringLiteral("SELECT NULL::text WHERE false");
        QStringList statements {
            QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_name_words(name text) RETURNS "
                           "SETOF text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ %2 $body$")
                .arg(schema, words),
        };
        for (const TableLayout *table : allTables()) {
            if (table->nameColumn < 0)
                continue;
            const QString index = quoted(db, nameIndexOf(*table));
            const QString rows = quoted(db, table->name);
            const QString name = quoted(db, table->columns.at(table->nameColumn).name);
            const QString keep = quoted(db, nameIndexOf(*table) + QStringLiteral("_keep"));
            // The word typed that starts the fewest words (counted up to 1,000) is looked up,
            // planned for that word each time.
            const QString starting = QStringLiteral(
                "FROM %1 AS n WHERE n.word >= %2 COLLATE \"C\" AND n.word < %2 || chr(1114111) "
                "COLLATE \"C\"")
                                         .arg(index);
            const QString lookUp = folds
                ? QStringLiteral("DECLARE best text;\n"
                                 "BEGIN\n"
                                 "    SELECT w INTO best FROM torvane_name_words(typed) AS w ORDER "
                                 "BY (SELECT count(*) FROM (SELECT %1 LIMIT 1000) AS f), "
                                 "length(w) DESC LIMIT 1;\n"
                                 "    IF best IS NULL THEN\n"
                                 "        RETURN QUERY SELECT id FROM %3;\n"
                                 "    ELSE\n"
                                 "        RETURN QUERY SELECT n.id %2;\n"
                                 "    END IF;\n"
                                 "END")
                      .arg(starting.arg(QStringLiteral("w")), starting.arg(QStringLiteral("best")),
                          rows)
                : QStringLiteral("BEGIN RETURN QUERY SELECT id FROM %1; END").arg(rows);
            statements
                << QStringLiteral("DROP TABLE IF EXISTS %1.%2").arg(schema, index)
                << QStringLiteral("CREATE TABLE %1.%2 (word TEXT COLLATE \"C\" NOT NULL, id BIGINT "
                                  "NOT NULL, PRIMARY KEY (word, id))")
                       .arg(schema, index)
                << QStringLiteral("CREATE INDEX %1 ON %2.%3 (id)")
                       .arg(quoted(db, nameIndexOf(*table) + QStringLiteral("_id")), schema, index)
                << QStringLiteral("INSERT INTO %1.%2 (word, id) SELECT w, r.id FROM %1.%3 AS r, "
                                  "%1.torvane_name_words(r.%4) AS w")
                       .arg(schema, index, rows, name)
                << QStringLiteral("CREATE OR REPLACE FUNCTION %1.%2() RETURNS trigger LANGUAGE "
                                  "plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS "
                                  "$body$\n"
                                  "BEGIN\n"
                                  "    IF TG_OP <> 'INSERT' THEN\n"
                                  "        DELETE FROM %3 WHERE id = OLD.id;\n"
                                  "    END IF;\n"
                                  "    IF TG_OP <> 'DELETE' THEN\n"
                                  "        INSERT INTO %3 (word, id) SELECT w, NEW.id FROM "
                                  "torvane_name_words(NEW.%4) AS w;\n"
                                  "    END IF;\n"
                                  "    RETURN NULL;\n"
                                  "END\n"
                                  "$body$")
                       .arg(schema, keep, index, name)
                << QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER INSERT OR DELETE ON %2.%3 "
                                  "FOR EACH ROW EXECUTE FUNCTION %2.%4()")
                       .arg(quoted(db, namesTrigger), schema, rows, keep)
                << QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER UPDATE ON %2.%3 FOR EACH ROW "
                                  "WHEN (OLD.id <> NEW.id OR OLD.%4 IS DISTINCT FROM NEW.%4) "
                                  "EXECUTE FUNCTION %2.%5()")
                       .arg(quoted(db, namesTrigger + QStringLiteral("_update")), schema, rows,
                           name, keep)
                << QStringLiteral(
                       "CREATE OR REPLACE FUNCTION %1.%2(typed text) RETURNS SETOF "
                       "bigint LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = "
                       "%1, pg_temp SET plan_cache_mode = force_custom_plan SET "
                       "enable_bitmapscan = off SET jit = off AS $body$\n%3\n$body$")
                       .arg(schema, quoted(db, nameIndexOf(*table) + QStringLiteral("_rows")),
                           lookUp);
        }
        return statements;
    }

    // When the server's records were last backed up by a desk, so that on each of the server's
    // days only the first desk to start makes the daily backup. Desks change it only through
    // these functions, which run as the owner: a claim the first desk takes (row-locked, so two
    // desks starting at once cannot both win; a claim older than an hour is a desk that died
    // on the way), and the end of its backup.
    QStringList dailyBackupStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        const QString table = quoted(db, dailyBackupTable);
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1.%2 (id INTEGER PRIMARY KEY CHECK (id = "
                           "1), made TIMESTAMPTZ, claimed TIMESTAMPTZ)")
                .arg(schema, table),
            QStringLiteral("INSERT INTO %1.%2 (id) VALUES (1) ON CONFLICT DO NOTHING")
                .arg(schema, table),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.torvane_daily_backup_claim() RETURNS "
                "boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, "
                "pg_temp AS $body$\n"
                "DECLARE previous %2;\n"
                "BEGIN\n"
                "    SELECT * INTO previous FROM %2 WHERE id = 1 FOR UPDATE;\n"
                "    IF previous.made IS NOT NULL\n"
                "            AND (previous.made AT TIME ZONE torvane_club_zone())::date >= "
                "torvane_today() THEN\n"
                "        RETURN false;\n"
                "    END IF;\n"
                "    IF previous.claimed IS NOT NULL AND previous.claimed > now() - interval "
                "'1 hour' THEN\n"
                "        RETURN false;\n"
                "    END IF;\n"
                "    UPDATE %2 SET claimed = now() WHERE id = 1;\n"
                "    RETURN true;\n"
                "END\n"
                "$body$")
                .arg(schema, table),
            QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_daily_backup_done(made boolean) "
                           "RETURNS void LANGUAGE sql SECURITY DEFINER SET search_path = %1, "
                           "pg_temp AS $body$ UPDATE %2 SET made = CASE WHEN $1 THEN now() ELSE "
                           "made END, claimed = NULL WHERE id = 1 $body$")
                .arg(schema, table),
        };
    }

    // The history of changes, kept by one trigger function for every table so that a change
    // any program makes is recorded. It runs as the tables' owner, so a desk needs no right
    // on the history and cannot change it; the operator and desk are what this program set
    // in its transaction, else the database user and the connecting program's name. An
    // update records only the visible columns it changed; values are kept as their text, so
    // money stays exact.
    QStringList historyStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        const QString history = quoted(db, historyTable);
        const QString hidden
            = QStringLiteral("(%1, %2)").arg(literal(db, idColumn), literal(db, versionColumn));
        // Who made a change: the account whose login the server itself checked and tied to
        // this backend, never a name a desk merely states; else the database user.
        const QString login = hasFunctions(db, {QStringLiteral("torvane_acting")})
            ? QStringLiteral("coalesce((SELECT account_name FROM torvane_acting()), session_user)")
            : QStringLiteral("session_user");
        QStringList statements {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id BIGINT GENERATED ALWAYS AS "
                           "IDENTITY PRIMARY KEY, at TIMESTAMPTZ NOT NULL DEFAULT now(), login "
                           "TEXT, desk TEXT, table_name TEXT NOT NULL, row_key BIGINT NOT NULL, "
                           "action TEXT NOT NULL, old_values JSONB, new_values JSONB)")
                .arg(history),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.torvane_history() RETURNS trigger LANGUAGE "
                "plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $body$\n"
                "DECLARE\n"
                "    old_json jsonb;\n"
                "    new_json jsonb;\n"
                "    changed bigint;\n"
                "BEGIN\n"
                "    IF TG_OP = 'INSERT' THEN\n"
                "        changed := NEW.id;\n"
                "        SELECT jsonb_object_agg(key, value) INTO new_json\n"
                "            FROM jsonb_each_text(to_jsonb(NEW)) WHERE key NOT IN %2;\n"
                "    ELSIF TG_OP = 'DELETE' THEN\n"
                "        changed := OLD.id;\n"
                "        SELECT jsonb_object_agg(key, value) INTO old_json\n"
                "            FROM jsonb_each_text(to_jsonb(OLD)) WHERE key NOT IN %2;\n"
                "    ELSE\n"
                "        changed := NEW.id;\n"
                "        SELECT coalesce(jsonb_object_agg(o.key, o.value), '{}'),\n"
                "                coalesce(jsonb_object_agg(o.key, n.value), '{}')\n"
                "            INTO old_json, new_json\n"
                "            FROM jsonb_each_text(to_jsonb(OLD)) o\n"
                "            JOIN jsonb_each_text(to_jsonb(NEW)) n ON n.key = o.key\n"
                "            WHERE o.key NOT IN %2 AND o.value IS DISTINCT FROM n.value;\n"
                "    END IF;\n"
                "    INSERT INTO %3 (login, desk, table_name, row_key, action, old_values, "
                "new_values)\n"
                "        VALUES (%4,\n"
                "            coalesce(nullif(current_setting('torvane.desk', true), ''),\n"
                "                nullif(current_setting('application_name'), ''), "
                "host(inet_client_addr())),\n"
                "            TG_TABLE_NAME, changed, lower(TG_OP), old_json, new_json);\n"
                "    RETURN NULL;\n"
                "END\n"
                "$body$")
                .arg(schema, hidden, history, login),
            QStringLiteral("CREATE OR REPLACE FUNCTION %1.torvane_history_kept() RETURNS trigger "
                           "LANGUAGE plpgsql AS $body$ BEGIN RAISE EXCEPTION 'the history of "
                           "changes is kept as it is'; END $body$")
                .arg(schema),
            QStringLiteral("CREATE OR REPLACE TRIGGER %1 BEFORE UPDATE OR DELETE OR TRUNCATE ON "
                           "%2 FOR EACH STATEMENT EXECUTE FUNCTION %3.torvane_history_kept()")
                .arg(quoted(db, historyTable + QStringLiteral("_kept")), history, schema),
        };
        for (const TableLayout *table : allTables())
            statements << recordingStatement(db, table->name);
        return statements;
    }

    // The trigger that records every change of table in the history. Its function reads
    // whatever columns the row has, so a column added later is recorded as it is.
    QString recordingStatement(const QSqlDatabase &db, const QString &table) const
    {
        return QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON "
                              "%2 FOR EACH ROW EXECUTE FUNCTION %3.torvane_history()")
            .arg(quoted(db, historyTable), quoted(db, table), currentSchema(db));
    }

    // The rights the server keeps on the tables themselves, whoever writes them: only a
    // manager's session (or the owner's) deletes a record, and no table of ours is emptied
    // with TRUNCATE, which no row trigger sees.
    QList<std::pair<QString, QString>> guardTriggers() const
    {
        QList<std::pair<QString, QString>> triggers;
        for (const TableLayout *table : allTables())
            triggers.append({QStringLiteral("torvane_manager_only"), table->name});
        for (const TableLayout *table : allTables())
            triggers.append({QStringLiteral("torvane_no_truncate"), table->name});
        for (const char *table : {"accounts", "member_cover", "fee_months", "cover_days"})
            triggers.append({QStringLiteral("torvane_no_truncate"), QLatin1String(table)});
        return triggers;
    }

    // The guards of the tables that are there (a step of an older server's upgrade comes before
    // the covers are made).
    QStringList guardStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        QStringList tables;
        for (const auto &[trigger, table] : guardTriggers())
            tables << table;
        const QHash<QString, QStringList> there = columnsOfTables(db, tables);
        QStringList statements;
        for (const auto &[trigger, table] : guardTriggers()) {
            if (!there.contains(table))
                continue;
            statements << QStringLiteral("CREATE OR REPLACE TRIGGER %1 BEFORE %2 ON %3.%4 FOR EACH "
                                         "STATEMENT EXECUTE FUNCTION %3.%1()")
                              .arg(trigger,
                                  trigger == QLatin1String("torvane_no_truncate")
                                      ? QStringLiteral("TRUNCATE")
                                      : QStringLiteral("DELETE"),
                                  schema, quoted(db, table));
        }
        return statements;
    }

    // The club's day is the day in the club's zone, recorded once, when the owner first
    // readies this layout (the zone of the owner's session); a desk's own zone never moves
    // it. The owner changes it with ALTER FUNCTION torvane_club_zone() SET TimeZone = '…'.
    QStringList clubDayStatements(const QSqlDatabase &db) const
    {
        const QString schema = currentSchema(db);
        QStringList statements;
        if (!hasFunctions(db, {QStringLiteral("torvane_club_zone")}))
            statements << QStringLiteral("CREATE FUNCTION %1.torvane_club_zone() RETURNS text "
                                         "LANGUAGE sql STABLE SET TimeZone FROM CURRENT AS $body$ "
                                         "SELECT current_setting('TimeZone') $body$")
                              .arg(schema);
        return statements << QStringLiteral(
                   "CREATE OR REPLACE FUNCTION %1.torvane_today() RETURNS date LANGUAGE "
                   "sql STABLE AS $body$ SELECT (now() AT TIME ZONE "
                   "%1.torvane_club_zone())::date $body$")
                                 .arg(schema)
                          << QStringLiteral(
                                 "ALTER TABLE %1.%2 ALTER COLUMN %3 SET DEFAULT %1.torvane_today()")
                                 .arg(schema, quoted(db, feesTable().name),
                                     quoted(db, feesTable().columns.at(fee::PaidOn).name));
    }

    QString m_shown;
    QString m_password;
    QStringList m_options;
};

void ServerUpgrade::run(const QString &sql) const
{
    m_backend.run(m_db, sql);
}

QStringList ServerUpgrade::columnsOf(const QString &table) const
{
    return m_backend.columnsOfTables(m_db, {table}).value(table);
}

void ServerUpgrade::recordChangesOf(const QString &table) const
{
    run(m_backend.recordingStatement(m_db, table));
}

void ServerUpgrade::runAll(
    QStringList (PostgresBackend::*statements)(const QSqlDatabase &) const) const
{
    for (const QString &statement : (m_backend.*statements)(m_db))
        run(statement);
}

const ServerUpgrade &serverOf(const Upgrading &upgrading)
{
    // A server's own steps are only ever run on a server.
    return static_cast<const ServerUpgrade &>(upgrading);
}

} // namespace

// Each step finds what it makes where a server recognised by its shape already has it. No
// server was ever made without versions; a table someone made so gains them as a file's do.
Layouts serverLayouts()
{
    return {
        {2, QStringLiteral("a version in every row"),
            [](const Upgrading &server) {
                for (const TableLayout *table : allTables()) {
                    if (shapeOf(table->name, server.columnsOf(table->name))
                        == Shape::WithoutVersion)
                        server.run(
                            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 BIGINT NOT NULL DEFAULT 1")
                                .arg(quoted(server.db(), table->name),
                                    quoted(server.db(), versionColumn)));
                }
            }},
        {3, QStringLiteral("the history of changes"),
            [](const Upgrading &server) {
                serverOf(server).runAll(&PostgresBackend::historyStatements);
            }},
        {4, QStringLiteral("the index of names"),
            [](const Upgrading &server) {
                serverOf(server).runAll(&PostgresBackend::nameIndexStatements);
                // Earlier builds kept it with one function for every table.
                server.run(QStringLiteral("DROP FUNCTION IF EXISTS torvane_names()"));
            }},
        {5, QStringLiteral("the daily backup's claim"),
            [](const Upgrading &server) {
                serverOf(server).runAll(&PostgresBackend::dailyBackupStatements);
            }},
        {6, QStringLiteral("a payment date on fee rows"),
            [](const Upgrading &server) {
                const QSqlDatabase &db = server.db();
                const QString fees = quoted(db, feesTable().name);
                const QString paidOn = quoted(db, feesTable().columns.at(fee::PaidOn).name);
                if (server.columnsOf(feesTable().name)
                        .contains(feesTable().columns.at(fee::PaidOn).name))
                    return;
                // Without a default first: the rows already there were not paid today.
                server.run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 DATE").arg(fees, paidOn));
                server.run(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET DEFAULT current_date")
                               .arg(fees, paidOn));
                // They take the day of their insert from the history, where it has one; that is
                // no change of the rows' own, so the history does not record it.
                if (!server.columnsOf(historyTable).isEmpty()) {
                    server.run(QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER %2")
                                   .arg(fees, quoted(db, historyTable)));
                    server.run(QStringLiteral("UPDATE %1 SET %2 = h.d FROM (SELECT row_key, "
                                              "max(at)::date AS d FROM %3 WHERE table_name = %4 "
                                              "AND action = 'insert' GROUP BY row_key) AS h "
                                              "WHERE h.row_key = %1.id")
                                   .arg(fees, paidOn, quoted(db, historyTable),
                                       PostgresBackend::literal(db, feesTable().name)));
                    server.run(QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER %2")
                                   .arg(fees, quoted(db, historyTable)));
                }
            }},
        {7, QStringLiteral("staff accounts"),
            [](const Upgrading &server) {
                serverOf(server).runAll(&PostgresBackend::accountStatements);
                // The history now names the account the server's login check gave a session.
                serverOf(server).runAll(&PostgresBackend::historyStatements);
            }},
        {8, QStringLiteral("the covers without the indexes nothing reads"), dropUnreadCoverIndexes},
        // A payment dated the same day as the member's latest extended the cover even when its
        // row key was the smaller (two desks paying for one member at once, another program
        // writing keys of its own): those covers are made again, as on a file.
        {9, QStringLiteral("a payment's cover extended only when it comes last"),
            [](const Upgrading &server) {
                if (!server.columnsOf(QStringLiteral("member_cover")).isEmpty())
                    serverOf(server).runAll(&PostgresBackend::sameDayCoverRemakes);
            }},
        // A login's token travelled in statements' text, where every desk could read it; the
        // desks' role could delete records and read the income itself; a desk's zone moved
        // the club's day.
        {10, QStringLiteral("rights the server checks itself, and the club's day"),
            [](const Upgrading &server) {
                server.run(QStringLiteral("DROP FUNCTION IF EXISTS torvane_login(text, text)"));
                server.run(QStringLiteral("DROP TABLE IF EXISTS login_tokens"));
                serverOf(server).runAll(&PostgresBackend::clubDayStatements);
                serverOf(server).runAll(&PostgresBackend::accountStatements);
                serverOf(server).runAll(&PostgresBackend::historyStatements);
                serverOf(server).runAll(&PostgresBackend::guardStatements);
                serverOf(server).runAll(&PostgresBackend::dailyBackupStatements);
                if (!server.columnsOf(QStringLiteral("fee_months")).isEmpty())
                    serverOf(server).runAll(&PostgresBackend::coverStatements);
            }},
    };
}

std::unique_ptr<Backend> postgresBackend(const Location &server)
{
    return std::make_unique<PostgresBackend>(server);
}

} // namespace torvane::data
