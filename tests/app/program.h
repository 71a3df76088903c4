#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

namespace torvane::testing {

struct Run
{
    int exitCode = -1;
    QString output; // what it wrote to stdout and stderr
};

/// The program's environment: its settings and data kept in home, and no display at all, so
/// that Qt's X11 platform cannot start unless platform is given.
inline QProcessEnvironment programEnvironment(
    const QTemporaryDir &home, const QString &platform = QStringLiteral("xcb"))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return environment;
}

/// Starts the program with arguments and input on stdin in program; fails loudly when it cannot.
inline void startProgram(QProcess &program, const QStringList &arguments, const QByteArray &input,
    const QProcessEnvironment &environment)
{
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TORVANE_PROGRAM), arguments);
    if (!program.waitForStarted(10000))
        qFatal("cannot start %s", TORVANE_PROGRAM);
    program.write(input);
    program.closeWriteChannel();
}

/// Runs the program to its end with arguments and input on stdin, in home (see
/// programEnvironment()).
inline Run runProgram(const QStringList &arguments, const QByteArray &input,
    const QTemporaryDir &home, const QString &platform = QStringLiteral("xcb"))
{
    QProcess program;
    startProgram(program, arguments, input, programEnvironment(home, platform));
    if (!program.waitForFinished(300000))
        qFatal("%s did not end", TORVANE_PROGRAM);
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
        QString::fromLocal8Bit(program.readAll())};
}

/// Each row of sql on the database file at path, read without writing, its columns joined by
/// '|'; one row saying why when it cannot be read.
inline QStringList rowsIn(const QString &path, const QString &sql)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (!db.open() || !query.exec(sql))
            rows << QStringLiteral("cannot read: ") + query.lastError().text();
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            rows << columns.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(path);
    return rows;
}

} // namespace torvane::testing
