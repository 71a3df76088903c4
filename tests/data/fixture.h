#pragma once

// The databases earlier builds made (tests/data/fixtures), ready to be opened, and what the
// reports keep ready read back, for tests that carry a database from one layout to the next.

#include "tests/data/rawdb.h"
#include "tests/support/pgcluster.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace torvane::testing {

/// A fixture placed to be opened: a file copied into dir, or a new database of the throwaway
/// server holding the SQL the build made there, owned by the desks' user as a club's tables are
/// by their owner.
inline QString placedFixture(const QString &fixture, const QTemporaryDir &dir)
{
    const QString source = QStringLiteral(TORVANE_FIXTURES "/") + fixture;
    if (fixture.endsWith(QLatin1String(".sql"))) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(source));
        QStringList lines {QStringLiteral("SET ROLE desk;")};
        // psql's own commands (\restrict) are for psql, not the server.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (!line.startsWith(u'\\'))
                lines << line;
        }
        PgCluster &cluster = PgCluster::instance();
        const QString database = cluster.newDatabase();
        bool ok = false;
        cluster.admin(database, lines.join(u'\n'), &ok);
        if (!ok)
            qFatal("cannot load %s", qPrintable(source));
        return cluster.uri(database);
    }
    const QString path = dir.filePath(fixture);
    QFile::remove(path);
    if (!QFile::copy(source, path)
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
        qFatal("cannot copy %s", qPrintable(source));
    return path;
}

/// What the reports read, kept by the database's triggers, row by row (and a server's covers
/// counted by day).
inline QStringList keptCovers(const RawDb &raw)
{
    QStringList kept = raw.rows(QStringLiteral("SELECT member_id, listed, name, fee_rows, "
                                               "last_fee, paid_until FROM member_cover ORDER BY "
                                               "member_id"))
        + raw.rows(QStringLiteral(
            "SELECT month, period, amount, payments FROM fee_months ORDER BY month, period"));
    if (raw.isServer())
        kept += raw.rows(QStringLiteral("SELECT kind, day, members, unlisted FROM cover_days "
                                        "WHERE members <> 0 OR unlisted <> 0 ORDER BY kind, day"));
    return kept;
}

} // namespace torvane::testing
