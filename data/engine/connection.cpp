#include "data/engine/connection.h"

#include "core/error.h"
#include "core/log.h"
#include "data/history.h"
#include "data/waiting.h"

#include <QSqlDriver>

#include <atomic>
#include <mutex>
#include <set>

namespace torvane::data {

namespace {
QString nextConnectionName()
{
    static std::atomic<quint64> counter {0};
    return QStringLiteral("torvane-%1").arg(++counter);
}

// Every connection alive in this process, so that the program's end can close them all.
struct Live
{
    std::mutex mutex;
    std::set<Connection *> all;
};

Live &live()
{
    static Live connections;
    return connections;
}
} // namespace

Connection::Connection(const Location &location)
    : m_backend(Backend::forLocation(location))
    , m_location(location)
    , m_name(nextConnectionName())
{
    const Waiting waiting;
    ensureConnected();
    const std::lock_guard lock(live().mutex);
    live().all.insert(this);
}

Connection::~Connection()
{
    {
        const std::lock_guard lock(live().mutex);
        live().all.erase(this);
    }
    close();
}

void Connection::close()
{
    dropLink(m_connected && m_backend->lost(m_db));
}

QList<Location> Connection::closeAll()
{
    const std::lock_guard lock(live().mutex);
    QList<Location> locations;
    for (Connection *connection : live().all) {
        if (connection->m_thread != std::this_thread::get_id())
            continue;
        connection->close();
        locations << connection->m_location;
    }
    return locations;
}

void Connection::ensureConnected()
{
    if (m_connected)
        return;
    // Every database a screen opens or is refused passes here, so the log sees each one. A
    // refusal is said by whoever shows the error; here it is a detail for those who ask.
    try {
        m_db = m_backend->connect(m_name);
    } catch (const Error &error) {
        qCInfo(dataLog).noquote() << "refused a database:" << error.message();
        throw;
    }
    qCInfo(dataLog) << "opened the database" << m_backend->shown();
    m_connected = true;
}

// A lost link goes first, so its statements are not freed one by one on a dead connection;
// a live one keeps the order SQLite needs, statements before the connection.
void Connection::dropLink(bool gone)
{
    if (gone) {
        m_control.reset();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_statements.clear();
    m_control.reset();
    if (!gone && m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_connected = false;
}

const QSqlDatabase &Connection::settled()
{
    if (m_control)
        m_control->finish();
    for (const auto &query : std::as_const(m_statements)) {
        if (query->isActive() && query->isSelect())
            throw Error(QStringLiteral("Torvane left a read open on the connection to \"%1\"; "
                                       "nothing was sent.")
                            .arg(m_backend->shown()));
    }
    return m_db;
}

QSqlQuery &Connection::statement(const QString &sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return **found;
    auto query = std::make_shared<QSqlQuery>(m_db);
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        if (m_backend->lost(m_db, query->lastError()))
            throw ConnectionLost {query->lastError()};
        throw Error(QStringLiteral("The database at \"%1\" cannot be used: %2.")
                        .arg(m_backend->shown(), m_backend->describe(query->lastError())));
    }
    return **m_statements.insert(sql, std::move(query));
}

void Connection::exec(QSqlQuery &query, const QString &failure)
{
    if (!query.exec())
        fail(query, failure);
}

bool Connection::next(QSqlQuery &query, const QString &failure)
{
    if (query.next())
        return true;
    if (query.lastError().isValid())
        fail(query, failure);
    return false;
}

void Connection::fail(const QSqlQuery &query, const QString &failure)
{
    fail(query.lastError(), failure);
}

void Connection::fail(const QSqlError &error, const QString &failure)
{
    if (m_backend->lost(m_db, error))
        throw ConnectionLost {error};
    const QString refused = m_backend->refusal(error);
    throw Error(refused.isEmpty() ? failure.arg(m_backend->describe(error)) : refused);
}

// A server prepares no transaction statements, so they run as they are. It sends a SELECT's
// rows as it makes them: one that fails part way (a function run for each row, say) tells so
// only when its rows are read.
bool Connection::control(const QString &sql)
{
    if (!m_control) {
        m_control = std::make_unique<QSqlQuery>(m_db);
        m_control->setForwardOnly(true);
    }
    if (!m_control->exec(sql))
        return false;
    while (m_control->next()) { }
    return !m_control->lastError().isValid();
}

void Connection::run(const QString &sql, const QString &failure)
{
    if (control(sql))
        return;
    fail(m_control->lastError(), failure);
}

void Connection::beginWrite(const QString &failure)
{
    run(m_backend->beginWrite(), failure);
    orRollback([&] {
        QSqlQuery &identify = statement(m_backend->identify());
        identify.bindValue(0, operatorName());
        identify.bindValue(1, deskName());
        exec(identify, failure);
        identify.finish();
    });
}

void Connection::rollback()
{
    if (m_connected && !m_backend->lost(m_db))
        control(QStringLiteral("ROLLBACK"));
}

void Connection::finish(const QString &failure, const QString &unconfirmed)
{
    const QString forget = m_backend->forget();
    if (!forget.isEmpty())
        orRollback([&] { exec(statement(forget), failure); });
    if (control(QStringLiteral("COMMIT")))
        return;
    QSqlQuery &commit = *m_control;
    if (m_backend->lost(m_db, commit.lastError())) {
        dropLink(true);
        throw Error(unconfirmed);
    }
    const QSqlError error = commit.lastError();
    rollback();
    throw Error(failure.arg(m_backend->describe(error)));
}

Error Connection::linkLost() const
{
    return Error(QStringLiteral("The connection to the database at \"%1\" was lost and could not "
                                "be made again; try again.")
                     .arg(m_backend->shown()));
}

} // namespace torvane::data
