/*
 * Runs a private PostgreSQL server for one test process, in a temporary folder that holds its
 * data, logs, password file and socket. The first call of instance() builds it: stale folders go,
 * initdb makes the data folder, the access rules are written, the server starts, and the test
 * roles and their password file follow. That order matters, since the rules must lie in place
 * before the start and the roles need a server that answers. Later work goes through admin(),
 * which opens a superuser connection for each call. Setup that fails ends the process through
 * giveUp().
 */
#include "tests/support/pgcluster.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <libpq-fe.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvane::testing {

namespace {

const char *const superuser = "torvane_admin";
// The constructor builds the folder's name from this and removeStale() takes it apart again, so
// both depend on the process number following it directly.
const char *const prefix = "torvane-pg-";

[[noreturn]] void giveUp(const QString &why)
{
    // A test that needs the server must fail without it, never skip.
    std::fprintf(stderr, "FAIL: the throwaway PostgreSQL server: %s\n", qPrintable(why));
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers, so the folder stays behind until a later run's
    // removeStale() clears it.
    std::_Exit(1);
}

// The newest installed server's programs.
QString serverBin()
{
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted as numbers, since as text "9" would come ahead of "16". A name that is no number
    // counts as 0 and goes last.
    std::sort(found.begin(), found.end(),
        [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        // A version's folder can exist without the server in it, so with 16 lacking initdb and 15
        // having it, 15 is taken.
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    giveUp(QStringLiteral("no PostgreSQL server is installed (run scripts/setup.sh)"));
}

// Who runs the server: the postgres system user when the tests run as root.
struct Account
{
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// PostgreSQL refuses to run as root, hence the other account. For anyone else change stays false
// and uid and gid mean nothing.
Account serverAccount()
{
    Account account;
    if (geteuid() != 0)
        return account;
    const passwd *user = getpwnam("postgres");
    if (!user)
        giveUp(QStringLiteral("the tests run as root and there is no postgres system user"));
    account.change = true;
    account.uid = user->pw_uid;
    account.gid = user->pw_gid;
    return account;
}

// Starts argv as the server's account with its output in log. Between fork and exec only
// async-signal-safe calls.
pid_t spawn(const std::vector<std::string> &arguments, const std::string &log, bool dieWithUs)
{
    const Account account = serverAccount();
    // Built before the fork because allocating memory in the child is not async-signal-safe. The
    // pointers reach into arguments, which outlives their use.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // Taken before the fork so that the child can tell whether its parent died before the death
    // signal was set; no signal would come for that.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(out);
    }
    // Groups go first, as after setuid the process may no longer change them. All of this must
    // precede the prctl below, because Linux clears the parent-death signal when the effective
    // user changes.
    if (account.change
        && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))
        _exit(126);
    // The server goes when this process goes, even when it crashes.
    if (dieWithUs && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent))
        _exit(125);
    // Returns only when it fails. The child then leaves by _exit, so it neither flushes the
    // parent's copied buffers nor runs its atexit handlers.
    execv(argv[0], argv.data());
    _exit(127);
}

// Gives the raw wait status, to be read with WIFEXITED and WEXITSTATUS. A signal that interrupts
// the wait only starts it again.
int waitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

// The last 2000 bytes are enough for a failure message; a log that cannot be opened gives a null
// string.
QString logOf(const QString &file)
{
    QFile log(file);
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000))
                                         : QString();
}

// Folders of runs that ended without removing theirs (a crash, a kill).
void removeStale()
{
    const QDir temp(QDir::tempPath());
    const QStringList names = temp.entryList({QLatin1String(prefix) + u'*'}, QDir::Dirs);
    for (const QString &name : names) {
        // From "torvane-pg-4711-AbC123" this takes "4711". A name without a number gives 0, which
        // must not reach kill(), where 0 means the whole process group.
        const pid_t owner = pid_t(name.mid(qstrlen(prefix)).section(u'-', 0, 0).toInt());
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it
        // gone: EPERM means it runs under another user, and its folder is kept.
        if (owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(temp.filePath(name).toStdString(), ignored);
        }
    }
}

void write(const QString &path, const QByteArray &text, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        giveUp(QStringLiteral("cannot write %1").arg(path));
    file.close();
    file.setPermissions(permissions);
}

std::unique_ptr<PgCluster> &theCluster()
{
    static std::unique_ptr<PgCluster> cluster;
    return cluster;
}

} // namespace

// durable counts only in the call that creates the cluster; later calls get the same server
// whatever they pass.
PgCluster &PgCluster::instance(bool durable)
{
    auto &cluster = theCluster();
    if (!cluster) {
        cluster.reset(new PgCluster(durable));
        // Registered after the static pointer was constructed, so it runs before that pointer's
        // own destructor, which then finds nothing left to delete.
        std::atexit([] { theCluster().reset(); });
    }
    return *cluster;
}

PgCluster::PgCluster(bool durable)
    : m_durable(durable)
{
    removeStale();
    const QByteArray pattern = QFile::encodeName(QDir::temp().filePath(
        QStringLiteral("%1%2-XXXXXX").arg(QLatin1String(prefix)).arg(getpid())));
    std::string folder = pattern.toStdString();
    // mkdtemp writes the final name over the X's in folder and makes the folder open to its owner
    // alone, so the server's account needs the chown below to get in.
    if (!mkdtemp(folder.data()))
        giveUp(QStringLiteral("cannot make a folder under %1").arg(QDir::tempPath()));
    m_dir = QFile::decodeName(folder.c_str());
    const Account account = serverAccount();
    if (account.change && chown(folder.c_str(), account.uid, account.gid) != 0)
        giveUp(QStringLiteral("cannot hand %1 to the postgres user").arg(m_dir));

    const QString bin = serverBin();
    const std::string data = (m_dir + QStringLiteral("/data")).toStdString();
    const std::string log = (m_dir + QStringLiteral("/initdb.log")).toStdString();
    const pid_t initdb
        = spawn({(bin + QStringLiteral("/initdb")).toStdString(), "-D", data, "-U", superuser, "-A",
                    "trust", "-E", "UTF8", "--no-locale", "--no-sync"},
            log, true);
    const int status = waitFor(initdb);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        giveUp(QStringLiteral("initdb failed: %1").arg(logOf(QString::fromStdString(log))));
    // Only the superuser is trusted; every desk gives its password, as on a club's server.
    write(m_dir + QStringLiteral("/data/pg_hba.conf"),
        QByteArray("local all ") + superuser + " trust\nlocal all all scram-sha-256\n",
        QFile::ReadOwner | QFile::WriteOwner);
    start();

    bool ok = true;
    // Quotes in the passwords are doubled for SQL, so a'b goes in as a''b.
    admin(QStringLiteral("postgres"),
        QStringLiteral(
            "CREATE ROLE desk LOGIN PASSWORD '%1'; CREATE ROLE clerk LOGIN PASSWORD '%2'")
            .arg(QString::fromLatin1(deskPassword).replace(u'\'', QLatin1String("''")),
                QString::fromLatin1(clerkPassword).replace(u'\'', QLatin1String("''"))),
        &ok);
    if (!ok)
        giveUp(QStringLiteral("cannot make the test roles"));
    const QString passwords = m_dir + QStringLiteral("/pgpass");
    // The fields are host, port, database, user and password. libpq ignores a password file that
    // group or others can read, hence the permissions.
    write(passwords,
        QByteArray("*:*:*:desk:") + deskPassword + "\n*:*:*:clerk:" + clerkPassword + "\n",
        QFile::ReadOwner | QFile::WriteOwner);
    // Every later libpq connection of this process finds the passwords here, so uri() can leave
    // them out.
    qputenv("PGPASSFILE", QFile::encodeName(passwords));
}

PgCluster::~PgCluster()
{
    // The server must be down before its data folder is removed under it.
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir.toStdString(), ignored);
}

// Does nothing while a server runs. After stop() it starts again on the same data folder, so
// databases and rows are still there.
void PgCluster::start()
{
    if (m_server)
        return;
    const std::string data = (m_dir + QStringLiteral("/data")).toStdString();
    const std::string log = (m_dir + QStringLiteral("/server.log")).toStdString();
    // An empty listen_addresses turns TCP off; clients reach the server only through the socket in
    // m_dir, and the port merely forms part of that socket's name.
    std::vector<std::string> arguments {(serverBin() + QStringLiteral("/postgres")).toStdString(),
        "-D", data, "-k", m_dir.toStdString(), "-p", std::to_string(port), "-c",
        "listen_addresses=", "-c", "max_connections=200"};
    // Durability is not under test in the tests; a clean stop keeps every row all the same.
    if (!m_durable) {
        for (const char *setting : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"})
            arguments.insert(arguments.end(), {"-c", setting});
    }
    m_server = spawn(arguments, log, true);
    if (!waitUntilReady(60000))
        giveUp(
            QStringLiteral("the server did not start: %1").arg(logOf(QString::fromStdString(log))));
}

void PgCluster::stop()
{
    if (!m_server)
        return;
    kill(m_server, SIGINT); // fast shutdown: ends the sessions, keeps every committed row
    // Waiting for the exit lets a following start() or the folder's removal find the data files no
    // longer in use.
    waitFor(m_server);
    m_server = 0;
}

bool PgCluster::waitUntilReady(int milliseconds) const
{
    const std::string conninfo = QStringLiteral("host='%1' port=%2 dbname=postgres user=%3 "
                                                "connect_timeout=2")
                                     .arg(m_dir)
                                     .arg(port)
                                     .arg(QLatin1String(superuser))
                                     .toStdString();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        // PQping needs no valid login; it reports OK only once the server accepts connections, not
        // while it is still starting up.
        if (PQping(conninfo.c_str()) == PQPING_OK)
            return true;
        int status = 0;
        // Gives 0 while the server lives and its process number once it has exited, so a failed
        // start is reported at once instead of after the full time.
        if (waitpid(m_server, &status, WNOHANG) == m_server)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Names run t1, t2 and so on, never repeated within a cluster. owner goes into the SQL unquoted,
// so it must be a plain role name such as desk.
QString PgCluster::newDatabase(const QString &owner)
{
    const QString name = QStringLiteral("t%1").arg(++m_databases);
    bool ok = true;
    admin(QStringLiteral("postgres"),
        QStringLiteral("CREATE DATABASE %1 OWNER %2 STRATEGY FILE_COPY").arg(name, owner), &ok);
    if (!ok)
        giveUp(QStringLiteral("cannot make a database"));
    return name;
}

// The host part stays empty and the socket folder goes in as a parameter, its slashes escaped:
// /tmp/x becomes %2Ftmp%2Fx.
QString PgCluster::uri(const QString &database, const QString &user) const
{
    // One arg() call: the folder's escapes hold '%' followed by digits.
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(user, database, QString::fromLatin1(QUrl::toPercentEncoding(m_dir)),
            QString::number(port));
}

// The tables must exist already. PQexec runs the whole string as one transaction, so one missing
// table undoes every grant. The clerk can read history but not change it.
void PgCluster::grantDeskRights(const QString &database) const
{
    admin(database,
        QStringLiteral("GRANT CONNECT ON DATABASE %1 TO clerk; GRANT USAGE ON SCHEMA public TO "
                       "clerk; GRANT SELECT, INSERT, UPDATE, DELETE ON trainner, member, fees, "
                       "equipment TO clerk; GRANT SELECT ON history TO clerk")
            .arg(database));
}

// Each row comes back as its columns joined by '|', so SELECT 1, 'x' gives "1|x"; NULL looks like
// an empty string. On failure the one row starts with "failed:". Passing ok also prints the error;
// without it the caller has to look at the rows.
QStringList PgCluster::admin(const QString &database, const QString &sql, bool *ok) const
{
    const QByteArray host = QFile::encodeName(m_dir);
    const QByteArray portText = QByteArray::number(port);
    const QByteArray name = database.toUtf8();
    const char *keys[] = {"host", "port", "dbname", "user", nullptr};
    const char *values[]
        = {host.constData(), portText.constData(), name.constData(), superuser, nullptr};
    // The 0 keeps libpq from reading the database name as a connection string.
    PGconn *connection = PQconnectdbParams(keys, values, 0);
    QStringList rows;
    bool good = PQstatus(connection) == CONNECTION_OK;
    if (good) {
        // With several statements in sql, only the last one's result comes back, and the first
        // error stops the rest.
        PGresult *result = PQexec(connection, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        good = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        for (int row = 0; good && row < PQntuples(result); ++row) {
            QStringList columns;
            for (int column = 0; column < PQnfields(result); ++column)
                columns << QString::fromUtf8(PQgetvalue(result, row, column));
            rows << columns.join(u'|');
        }
        PQclear(result);
    }
    if (!good) {
        // The message belongs to the connection, so it is copied before PQfinish, which is due
        // even when connecting failed.
        rows = QStringList {
            QStringLiteral("failed: %1").arg(QString::fromUtf8(PQerrorMessage(connection)))};
        if (ok)
            std::fprintf(stderr, "admin statement failed: %s\n%s\n", qPrintable(sql),
                qPrintable(rows.front()));
    }
    if (ok)
        *ok = good;
    PQfinish(connection);
    return rows;
}

} // namespace torvane::testing
