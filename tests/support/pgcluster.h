#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace torvane::testing {

/// A throwaway PostgreSQL server for one executable: initdb in a fresh folder under the
/// temporary folder, listening only on a socket in that folder, run as the postgres system user
/// when the tests run as root (the server refuses root). Started on first use; stopped and its
/// folder removed when the executable ends, and killed with it when it crashes (folders that a
/// crashed run left behind are removed by the next one).
///
/// Roles: the superuser "torvane_admin" (trusted on the socket), "desk" (owns the databases
/// newDatabase() makes) and "clerk" (may only connect); both log in with passwords that a
/// password file named by PGPASSFILE supplies, as a desk's ~/.pgpass would.
class PgCluster
{
public:
    /// The running cluster; ends the executable with a message when it cannot be started,
    /// so a test that needs it fails rather than passing without it. The first call decides
    /// whether the server writes as a club's would (durable, for benchmarks) or skips waiting
    /// for the disk (tests).
    static PgCluster &instance(bool durable = false);

    /// A new empty database owned by owner; returns its name.
    QString newDatabase(const QString &owner = QStringLiteral("desk"));

    /// The connection URI of database for user, without a password.
    QString uri(const QString &database, const QString &user = QStringLiteral("desk")) const;

    /// Runs sql on database as the superuser; each row of the result as its columns joined by
    /// '|'. Fails the test (QFAIL-style message in the result) when the statement fails.
    QStringList admin(const QString &database, const QString &sql, bool *ok = nullptr) const;

    /// Gives "clerk" on database the rights the README gives the desks' role.
    void grantDeskRights(const QString &database) const;

    /// Stops the server (fast shutdown) and starts it again on the same files.
    void stop();
    void start();

    QString socketDir() const { return m_dir; }
    static constexpr int port = 5432;
    static constexpr const char *deskPassword = "desk's secret";
    static constexpr const char *clerkPassword = "clerk's secret";

    ~PgCluster();

private:
    explicit PgCluster(bool durable);
    bool waitUntilReady(int milliseconds) const;

    QString m_dir;
    pid_t m_server = 0;
    int m_databases = 0;
    bool m_durable = false;
};

} // namespace torvane::testing
