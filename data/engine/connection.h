#pragma once

// Internal to data/: one connection to where the records live, for one cursor or one piece of
// upkeep work. It keeps its prepared statements, and when the link to a server is gone (the
// server restarted) it connects again by itself on the next operation.

#include "core/error.h"
#include "data/engine/backend.h"
#include "data/location.h"
#include "data/waiting.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>

namespace torvane::data {

class Connection
{
public:
    /// Connects to location; throws Error when that fails.
    explicit Connection(const Location &location);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const Backend &backend() const { return *m_backend; }
    const Location &location() const { return m_location; }

    /// Closes the link now, with its statements; the next operation connects again.
    void close();

    /// Closes every connection of this thread that is still open; returns their locations.
    /// Another thread's connections are left to it, as they may be in use.
    static QList<Location> closeAll();
    const QSqlDatabase &db() const { return m_db; }

    /// db, once no statement of this connection is left open: the last transaction statement
    /// is finished, and a read still under way throws Error (a fault of the program). For a
    /// call past Qt's driver, which would cut short a read the driver is still streaming.
    const QSqlDatabase &settled();

    /// sql prepared on the current link, once.
    QSqlQuery &statement(const QString &sql);

    /// Runs query. Throws ConnectionLost when the link is gone, else Error with failure, whose
    /// %1 becomes the reason.
    void exec(QSqlQuery &query, const QString &failure);

    /// Moves query to its next row; false at its end. Throws as exec() does when the rows end
    /// on an error instead, as a server's may part way through, so no read passes for whole
    /// that is not.
    bool next(QSqlQuery &query, const QString &failure);

    /// Runs body, which reads; when the link was lost, connects again and runs it once more.
    template<class Body>
    auto read(Body body) -> decltype(body())
    {
        const Waiting waiting;
        for (int attempt = 0;; ++attempt) {
            try {
                ensureConnected();
                return body();
            } catch (const ConnectionLost &) {
                dropLink(true);
                if (attempt > 0)
                    throw linkLost();
            }
        }
    }

    /// Runs body in one write transaction: all of it is written or nothing. When the link was
    /// lost before the commit, nothing was written, so it connects again and runs body once
    /// more. When the link is lost during the commit, nobody can tell whether it was written:
    /// throws Error with unconfirmed.
    template<class Body>
    void write(const QString &failure, const QString &unconfirmed, Body body)
    {
        const Waiting waiting;
        for (int attempt = 0;; ++attempt) {
            try {
                ensureConnected();
                beginWrite(failure);
                orRollback(body);
                finish(failure, unconfirmed);
                return;
            } catch (const ConnectionLost &) {
                dropLink(true);
                if (attempt > 0)
                    throw linkLost();
            }
        }
    }

    /// Starts a write transaction and tells the database who writes (the operator and this
    /// desk), for the history of changes. Throws as exec() does.
    void beginWrite(const QString &failure);

    /// Throws for error, which a statement met, as exec() does.
    [[noreturn]] void fail(const QSqlError &error, const QString &failure);

    /// Runs a statement that cannot be prepared (BEGIN and the like), as exec() does.
    void run(const QString &sql, const QString &failure);

    /// Commits the open write transaction (forgetting who wrote first); throws Error with
    /// unconfirmed when the link was lost on the way, and with failure when the commit failed (then
    /// nothing was written).
    void finish(const QString &failure, const QString &unconfirmed);

    /// Ends the open transaction without writing; does nothing on a lost link.
    void rollback();

private:
    // Runs body inside the open write transaction; when it fails, ends the transaction without
    // writing, unless the link is gone (the caller connects again).
    template<class Body>
    void orRollback(Body body)
    {
        try {
            body();
        } catch (const ConnectionLost &) {
            throw;
        } catch (...) {
            rollback();
            throw;
        }
    }

    void ensureConnected();
    bool control(const QString &sql);
    [[noreturn]] void fail(const QSqlQuery &query, const QString &failure);
    /// Closes the connection; gone says that its link is already lost.
    void dropLink(bool gone);
    Error linkLost() const;

    std::unique_ptr<Backend> m_backend;
    const Location m_location;
    const QString m_name;
    const std::thread::id m_thread = std::this_thread::get_id();
    QSqlDatabase m_db;
    bool m_connected = false;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    std::unique_ptr<QSqlQuery> m_control; // BEGIN, COMMIT, ROLLBACK
};

} // namespace torvane::data
